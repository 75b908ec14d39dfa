// tests/test_support_test.cc - the helpers every end-to-end test stands on: process runner,
// trust namespace and the scripted server's own framing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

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
  const std::string before = ReadFile("/etc/ssl/certs/ca-certificates.crt");
  ProcessOptions options;
  options.argv = {"/bin/cat", "/etc/ssl/certs/ca-certificates.crt"};
  options.trust_dir = ca->trust_dir;
  const ProcessResult r = RunProcess(options);
  EXPECT_EQ(0, r.exit_code) << r.error << r.err;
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
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string out;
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
  const std::string out = Exchange(server.port(),
                                   "GET /a?q=1 HTTP/1.1\r\nHost: x\r\nX-Order: 1\r\n\r\n"
                                   "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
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
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ("", Exchange(server.port(), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
