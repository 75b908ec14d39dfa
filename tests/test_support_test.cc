// tests/test_support_test.cc - the helpers every end-to-end test stands on: process runner,
// trust namespace, the scripted server's own framing and the table-row runner.
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/e2e.h"
#include "tests/support/http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

// Checks the end-to-end test helpers against programs and sockets whose behaviour is known in
// advance. RunProcess is tried with small system programs, and the scripted server through
// Exchange, which shows its raw bytes without an HTTP library in between. For the case runner,
// BashClient builds a case that must pass; one test runs it as it is, and the other spoils one
// expectation at a time and demands a matching failure.
TEST(RunProcess, CapturesOutputStatusAndEnvironment) {
  TempDir dir;
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "printf 'out:%s:%s' \"$ADDED\" \"${REMOVED-unset}\"; pwd >&2; exit 7"};
  options.cwd = dir.path();
  options.env = {{"ADDED", "a b"}};
  options.unset_env = {"REMOVED"};
  setenv("REMOVED", "present", 1);
  const ProcessResult r = RunProcess(options);
  unsetenv("REMOVED");
  EXPECT_EQ("", r.error);
  EXPECT_EQ("out:a b:unset", r.out);
  EXPECT_EQ(dir.path() + "\n", r.err);
  EXPECT_EQ(7, r.exit_code);
  EXPECT_EQ(0, r.signal);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunProcess, ReportsWhatEndedIt) {
  struct Case {
    std::string_view name;
    std::vector<std::string> argv;
    std::chrono::milliseconds timeout;
    int exit_code, signal;
    bool timed_out;
    std::string_view error;
  };
  // An end by signal leaves exit_code at -1. The sleep outlasts its 200 ms limit by far, so it
  // ends by SIGKILL with timed_out set. A missing program still exits, with the 127 of the forked
  // child, and error names the step.
  const Case cases[] = {
      {"a signal", {"/bin/sh", "-c", "kill -TERM $$"}, std::chrono::seconds(10), -1, SIGTERM, false, ""},
      {"the time-out", {"/bin/sleep", "20"}, std::chrono::milliseconds(200), -1, SIGKILL, true, ""},
      {"no such program",
       {"/nonexistent/program"},
       std::chrono::seconds(10),
       127,
       0,
       false,
       "execve: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.argv = c.argv;
    options.timeout = c.timeout;
    const ProcessResult r = RunProcess(options);
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_EQ(c.signal, r.signal);
    EXPECT_EQ(c.timed_out, r.timed_out);
    EXPECT_EQ(c.error, r.error);
  }
}

TEST(RunProcess, TrustDirectoryIsSeenByTheChildAlone) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  TempDir dir;
  Result<TestCa> ca = CreateTestCa(dir.path(), "ca", "repofeed test CA");
  ASSERT_TRUE(ca.Ok()) << ca.error.message;
  // Read before and after the run to show that the mount stayed inside the child; if the machine
  // has no such file, both reads give "".
  const std::string before = ReadFile("/etc/ssl/certs/ca-certificates.crt");
  ProcessOptions options;
  options.argv = {"/bin/cat", "/etc/ssl/certs/ca-certificates.crt"};
  options.trust_dir = ca->trust_dir;
  const ProcessResult r = RunProcess(options);
  EXPECT_EQ(0, r.exit_code) << r.error << r.err;
  // The bundle and ca.pem are written from the same certificate, so the child's output must equal
  // ca.pem byte for byte.
  EXPECT_EQ(ReadFile(ca->ca_cert_path), r.out);
  EXPECT_EQ(before, ReadFile("/etc/ssl/certs/ca-certificates.crt"));
}

// A raw client: writes `request` on one connection and reads until the server closes it.
std::string Exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If the server keeps the connection open, recv gives up after five seconds without data, so a
  // test cannot hang here.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string out;
  // A failed connect or a short send returns "". MSG_NOSIGNAL turns a write to a closed connection
  // into an error instead of a SIGPIPE that would end the test program.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

TEST(HttpServer, AnswersRequestsInTurnOnOneConnection) {
  HttpServer server;
  ScriptedResponse a;
  a.status = "299 Odd   Spacing";
  a.headers = {{"X-One", "1"}};
  a.body = "first";
  server.Route("/a", a);
  // Both requests leave in one send, so the server must split them and keep the connection open
  // after the first. "Connection: close" on the second lets Exchange return without waiting for
  // its time-out.
  const std::string out = Exchange(server.port(),
                                   "GET /a?q=1 HTTP/1.1\r\nHost: x\r\nX-Order: 1\r\n\r\n"
                                   "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The odd spacing must come through untouched, and "/a?q=1" must fall back to the route "/a".
  // The lengths are those of "first" (5) and "no route" plus a newline (9).
  EXPECT_EQ(
      "HTTP/1.1 299 Odd   Spacing\r\nX-One: 1\r\nContent-Length: 5\r\n\r\nfirst"
      "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno route\n",
      out);
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("GET /a?q=1 HTTP/1.1", requests[0].request_line);
  EXPECT_EQ("/a?q=1", requests[0].target);
  EXPECT_EQ((std::vector<std::string>{"Host: x", "X-Order: 1"}), requests[0].header_lines);
  EXPECT_EQ("/missing", requests[1].target);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST(HttpServer, StopsByItselfWhenItsLifetimeEnds) {
  HttpServerOptions options;
  options.lifetime = std::chrono::seconds(1);
  HttpServer server(options);
  server.Route("/a", ScriptedResponse{});
  // Leaves 300 ms beyond the one-second lifetime for the server to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  // "" covers both a refused connection and one closed without an answer; the next check shows
  // that no request was recorded.
  EXPECT_EQ("", Exchange(server.port(), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(server.Requests().empty());
}

// bash speaks HTTP through /dev/tcp, so the runner is tried on a program that is not ours.
E2eCase BashClient() {
  E2eCase c;
  c.name = "bash client";
  ScriptedResponse a;
  a.headers = {{"X-Where", "{base}/b"}};
  a.body = "body";
  c.routes = {{"/a", a}};
  c.program = "/bin/bash";
  c.args = {"-c",
            "exec 3<>/dev/tcp/127.0.0.1/${0##*:}; printf 'GET /a?q HTTP/1.1\\r\\nHost: {host}\\r\\n"
            "Connection: close\\r\\n\\r\\n' >&3; tr -d '\\r' <&3 >out/got; echo \"$PWD\" >&2; exit 3",
            "{host}"};
  // The redirection to out/got does not create directories, so out must exist beforehand. The
  // script leaves kept alone, which gives a row below something to spoil.
  c.given = {GivenDir("out"), GivenFile("kept", "as it was")};
  c.err = "{dir}\n";
  c.status = 3;
  c.files = {{"out/got", "HTTP/1.1 200 OK\nX-Where: {base}/b\nContent-Length: 4\n\nbody"},
             {"missing", std::nullopt}};
  // The query stays in the expected target although the route is "/a". The header lines are listed
  // alphabetically, while the script sends Host first.
  c.requests = {{{"/a?q",
                  {{"Host", "{host}"}, {"Referer", std::nullopt}},
                  std::vector<std::string>{"Connection: close", "Host: {host}"}}}};
  c.connections = 1;
  return c;
}

TEST(RunE2eCase, PassesWhenEverythingIsAsSaid) { RunE2eCase(BashClient()); }

// Each row spoils one expectation of the passing case; the runner must say so.
TEST(RunE2eCase, ReportsEachDifference) {
  struct Case {
    std::string_view name;
    std::function<void(E2eCase&)> spoil;
    std::string_view want;  // part of the failure message
  };
  // Most rows alter an expectation and leave the client as it is; the "kept" row instead puts a
  // command before the script, so a given file really changes. Erasing the entry for out/got turns
  // a file the client still writes into an unexpected leftover.
  const Case kCases[] = {
      {"standard error", [](E2eCase& c) { c.err = "elsewhere\n"; }, "standard error"},
      {"exit status", [](E2eCase& c) { c.status = 0; }, "exit status"},
      {"a file's content", [](E2eCase& c) { c.files[0].content = "other"; }, "file out/got"},
      {"a file left behind", [](E2eCase& c) { c.files.erase(c.files.begin()); }, "left out/got behind"},
      {"a given file changed", [](E2eCase& c) { c.args[1] = "echo >kept; " + c.args[1]; }, "given kept"},
      {"a request target", [](E2eCase& c) { (*c.requests)[0].target = "/a"; }, "request targets"},
      {"a header", [](E2eCase& c) { (*c.requests)[0].headers[1].second = "x"; }, "Referer"},
      {"the header lines", [](E2eCase& c) { (*c.requests)[0].header_lines->pop_back(); }, "request 1"},
      {"connections", [](E2eCase& c) { c.connections = 2; }, "connections"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh case for each row keeps one row's damage out of the next.
    E2eCase spoilt = BashClient();
    c.spoil(spoilt);
    // The macro wants exactly one non-fatal failure containing the text, so a spoilt case that
    // reports nothing, or two differences, fails this test. A new row must upset a single check.
    EXPECT_NONFATAL_FAILURE(RunE2eCase(spoilt), std::string(c.want));
  }
}

}  // namespace
