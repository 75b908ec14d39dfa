// tests/support/e2e.cc - runs one end-to-end table row: serve, start, compare.
#include "tests/support/e2e.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

// The two authorities every TLS row shares: making keys is slow, and no row changes them.
struct Authorities {
  // Must stay the first member: members are built in order of declaration, and both authorities
  // below write into this directory. It is also destroyed last.
  TempDir dir;
  Result<TestCa> trusted = CreateTestCa(dir.path(), "trusted", "repofeed e2e test CA");
  // Signs the server's certificate in kHttpsStranger rows. The child is only ever given the trust
  // directory of `trusted`, so this authority stays unknown to it.
  Result<TestCa> stranger = CreateTestCa(dir.path(), "stranger", "repofeed unrelated CA");
};

// Built on the first call, so a program whose rows are all plain HTTP with system trust never pays
// for the keys. Callers must check both results before using them.
const Authorities& SharedAuthorities() {
  static const Authorities authorities;  // removed with its directory when the program ends
  return authorities;
}

// Fills in what a row cannot know when it is written, such as ports and the temporary directory.
// Only the names in values_ are replaced; other braces stay, so ${PIPESTATUS[0]} in a shell line
// passes through untouched.
class Expander {
 public:
  Expander(const HttpServer& server, const DeadPort& dead, const std::string& dir) {
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The closing brace is part of each name, which keeps {dead} from matching inside {dead_port}.
    values_ = {{"{base}", server.Url("")},
               {"{host}", host},
               {"{port}", std::to_string(server.port())},
               {"{dead}", "127.0.0.1:" + std::to_string(dead.port())},
               {"{dead_port}", std::to_string(dead.port())},
               {"{dir}", dir}};
  }
  // Set after construction because a row's program may itself hold placeholders such as {dir},
  // which need this object to expand. Until then {program} is left as written.
  void SetProgram(const std::string& program) { values_["{program}"] = program; }

  std::string operator()(std::string text) const {
    for (const auto& [name, value] : values_) {
      // The search goes on behind the inserted value, so a value that contained its own name could
      // not make this loop endless.
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }
  // Keeps nullopt apart from an empty text: for a file the first means "must not exist", the
  // second "must be empty".
  std::optional<std::string> operator()(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    return (*this)(*text);
  }

 private:
  std::map<std::string, std::string> values_;
};

// Works on a copy, so the row keeps its placeholders. Header names are not expanded, only their
// values.
ScriptedResponse Expand(const Expander& x, ScriptedResponse r) {
  r.status = x(r.status);
  for (auto& [name, value] : r.headers) value = x(value);
  r.body = x(r.body);
  r.raw = x(r.raw);
  return r;
}

// "12 ms" becomes "N ms" and "12 milliseconds" becomes "N milliseconds". Only whole digits are
// matched, so "1.5 ms" becomes "1.N ms". RunE2eCase applies this to the actual output alone; the
// expected text has to spell the N itself.
std::string WithoutElapsedTimes(const std::string& text) {
  static const std::regex kTime("[0-9]+ (ms|milliseconds)");
  return std::regex_replace(text, kTime, "N $1");
}

// Leaves a socket's file at `path`: binding creates it, closing keeps it.
bool BindSocketFile(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Using >= keeps one byte for the terminating NUL, which the zeroed address already supplies.
  if (path.size() >= sizeof addr.sun_path) return false;
  path.copy(addr.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return bound;
}

void Put(const E2eGiven& g, const Expander& x, const std::string& dir) {
  const fs::path path = fs::path(dir) / g.path;
  std::error_code ec;
  // Parents are made as needed, so a row may give out/releases.atom without giving "out". An error
  // here is not reported by itself; it shows when the entry below cannot be created.
  fs::create_directories(path.parent_path(), ec);
  switch (g.kind) {
    case E2eGiven::kFile:
      ASSERT_TRUE(WriteFile(path.string(), x(g.content))) << g.path;
      break;
    case E2eGiven::kDir:
      // create_directory returns false for a directory that already exists, so a row that gives
      // both "out" and files in it must list the directory first.
      ASSERT_TRUE(fs::create_directory(path, ec)) << g.path << ": " << ec.message();
      break;
    case E2eGiven::kLink:
      // The target need not exist and may lie outside the case's directory, as /dev/full does.
      fs::create_symlink(x(g.content), path, ec);
      ASSERT_FALSE(ec) << g.path << ": " << ec.message();
      break;
    case E2eGiven::kFifo:
      ASSERT_EQ(0, mkfifo(path.c_str(), 0666)) << g.path << ": " << std::strerror(errno);
      break;
    case E2eGiven::kSocket:
      ASSERT_TRUE(BindSocketFile(path.string())) << g.path << ": " << std::strerror(errno);
      break;
  }
}

// Every path below `dir`, relative to it, links not followed.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> paths;
  std::error_code ec;
  // The error_code overloads end the walk on a failure instead of throwing out of the test.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    paths.insert(it->path().lexically_relative(dir).string());
  }
  return paths;
}

// A path and every directory above it, relative ones only.
void AddWithParents(std::set<std::string>& paths, const std::string& relative) {
  // "./out/releases.atom" adds "out/releases.atom" and then "out", where the parent becomes empty
  // and the loop ends. An absolute path would never end it, since the parent of "/" is "/".
  for (fs::path p = fs::path(relative).lexically_normal(); !p.empty(); p = p.parent_path()) {
    paths.insert(p.string());
  }
}

// Works in three steps: the row's listed files must match, given entries not listed must be
// unchanged, and whatever else lies in the directory is an error. A row therefore has to list each
// file it expects the run to create or change.
void ExpectFiles(const E2eCase& c, const Expander& x, const std::string& dir) {
  std::set<std::string> allowed;
  std::set<std::string> listed;
  for (const E2eFile& f : c.files) {
    SCOPED_TRACE("file " + f.path);
    // Normalized here and for the given entries, so "./out/a" in one list matches "out/a" in the
    // other.
    listed.insert(fs::path(f.path).lexically_normal().string());
    const std::string path = dir + "/" + f.path;
    if (!f.content) {
      // symlink_status looks at the entry itself, so a dangling link still counts as existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "must not exist";
      continue;
    }
    AddWithParents(allowed, f.path);
    bool ok = false;
    EXPECT_EQ(*x(f.content), ReadFile(path, &ok));
    // The text comparison alone may not tell an unreadable file from an expected empty one.
    EXPECT_TRUE(ok) << "cannot be read";
  }
  for (const E2eGiven& g : c.given) {
    AddWithParents(allowed, g.path);
    const std::string normal = fs::path(g.path).lexically_normal().string();
    // The listed expectation takes the place of "unchanged", as when a run overwrites a previous
    // report.
    if (listed.count(normal)) continue;
    SCOPED_TRACE("given " + g.path);
    const std::string path = dir + "/" + g.path;
    std::error_code ec;
    bool ok = false;
    switch (g.kind) {
      case E2eGiven::kFile:
        EXPECT_EQ(x(g.content), ReadFile(path, &ok)) << "changed";
        EXPECT_TRUE(ok) << "gone";
        break;
      case E2eGiven::kDir:
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << "gone";
        break;
      case E2eGiven::kLink:
        // Compares the link's own target. If the run replaced the link with a regular file,
        // read_symlink yields an empty path and the comparison fails.
        EXPECT_EQ(x(g.content), fs::read_symlink(path, ec).string()) << "changed";
        break;
      case E2eGiven::kFifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path))) << "no longer a FIFO";
        break;
      case E2eGiven::kSocket:
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(path))) << "no longer a socket";
        break;
    }
  }
  for (const std::string& path : Listing(dir)) {
    EXPECT_TRUE(allowed.count(path)) << "the run left " << path << " behind";
  }
}

void ExpectRequests(const E2eCase& c, const Expander& x, const HttpServer& server) {
  const std::vector<RecordedRequest> got = server.Requests();
  if (c.connections) {
    EXPECT_EQ(*c.connections, server.Connections()) << "connections";
  }
  // An unset list means the row makes no claim about requests; an empty list means that none may
  // arrive.
  if (!c.requests) return;
  std::vector<std::string> want_targets, got_targets;
  for (const E2eRequest& r : *c.requests) want_targets.push_back(x(r.target));
  for (const RecordedRequest& r : got) got_targets.push_back(r.target);
  EXPECT_EQ(want_targets, got_targets) << "request targets";
  // The checks above do not stop the function, so the counts may differ here and the loop keeps to
  // the requests both sides have.
  for (size_t i = 0; i < c.requests->size() && i < got.size(); ++i) {
    const E2eRequest& want = (*c.requests)[i];
    SCOPED_TRACE("request " + std::to_string(i + 1) + " " + got[i].target);
    // Only the headers named in the row are compared. Where header_lines is set, the full set of
    // lines must match, in whatever order they were sent.
    for (const auto& [name, value] : want.headers) EXPECT_EQ(x(value), got[i].Header(name)) << name;
    if (want.header_lines) {
      std::vector<std::string> want_lines, got_lines = got[i].header_lines;
      for (const std::string& line : *want.header_lines) want_lines.push_back(x(line));
      std::sort(want_lines.begin(), want_lines.end());
      std::sort(got_lines.begin(), got_lines.end());
      EXPECT_EQ(want_lines, got_lines);
    }
  }
}

// The server's options and the child's trust directory for the row; "" and false when it must
// be skipped, with the reason in *skip.
bool ArrangeTls(const E2eCase& c, HttpServerOptions* server, std::string* trust_dir, std::string* skip) {
  // Comes before SharedAuthorities() so that plain rows do not trigger the making of keys.
  if (c.serve == E2eServe::kHttp && c.trust == E2eTrust::kSystem) return true;
  const Authorities& a = SharedAuthorities();
  if (!a.trusted.Ok() || !a.stranger.Ok()) {
    // *skip stays empty, which makes RunE2eCase return with this failure recorded instead of
    // marking the row as skipped.
    ADD_FAILURE() << "test CA: " << (a.trusted.Ok() ? a.stranger : a.trusted).error.message;
    return false;
  }
  const TestCa& ca = c.serve == E2eServe::kHttpsStranger ? *a.stranger : *a.trusted;
  if (c.serve != E2eServe::kHttp) {
    server->cert_path = ca.server_cert_path;
    server->key_path = ca.server_key_path;
  }
  if (c.trust == E2eTrust::kSystem) return true;
  std::string why;
  // The trust directory can reach the child only where this namespace is available. Without it a
  // kTestCa row is skipped, while a row with another trust value still runs with trust_dir left
  // empty.
  if (TrustNamespaceAvailable(&why)) {
    *trust_dir = a.trusted->trust_dir;
  } else if (c.trust == E2eTrust::kTestCa) {
    *skip = why;
    return false;
  }
  return true;
}

// Whether the binary can be given an /etc/hosts and an /etc/nsswitch.conf of the case's own.
bool PrivateHostsAvailable(std::string* why) {
  if (!TrustNamespaceAvailable(why)) return false;
  for (const char* path : {"/etc/hosts", "/etc/nsswitch.conf"}) {
    if (!fs::is_regular_file(path)) {
      *why = std::string("no ") + path + " to stand in for";
      return false;
    }
  }
  return true;
}

ProcessOptions Command(const E2eCase& c, const Expander& x, const std::string& program) {
  ProcessOptions run;
  // bash -c takes the words after its script as $0, $1 and so on. The program pushed next becomes
  // $0 and the row's arguments become "$@", which is how the shell lines start the binary.
  if (!c.shell.empty()) run.argv = {"/bin/bash", "-c", x(c.shell)};
  run.argv.push_back(program);
  for (const std::string& a : c.args) run.argv.push_back(x(a));
  for (const auto& [name, value] : c.env) run.env.emplace_back(name, x(value));
  run.address_space_limit = c.address_space_limit;
  run.timeout = c.timeout;
  return run;
}

}  // namespace

E2eGiven GivenFile(std::string path, std::string content) {
  return {E2eGiven::kFile, std::move(path), std::move(content)};
}
E2eGiven GivenDir(std::string path) { return {E2eGiven::kDir, std::move(path), ""}; }
E2eGiven GivenLink(std::string path, std::string target) {
  return {E2eGiven::kLink, std::move(path), std::move(target)};
}
E2eGiven GivenFifo(std::string path) { return {E2eGiven::kFifo, std::move(path), ""}; }
E2eGiven GivenSocket(std::string path) { return {E2eGiven::kSocket, std::move(path), ""}; }

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out += p;
  return out;
}

ScriptedResponse AtomResponse(std::string_view body) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "application/atom+xml; charset=utf-8"}};
  r.body = std::string(body);
  return r;
}

// Names targets only, so ExpectRequests compares their order and number and leaves the headers
// alone.
std::vector<E2eRequest> Targets(std::initializer_list<std::string_view> targets) {
  std::vector<E2eRequest> out;
  for (const std::string_view t : targets) out.push_back({std::string(t)});
  return out;
}

// The order matters: the server must be up before the Expander can know its port, and routes and
// given files must be in place before the child starts. Files and requests are examined only after
// it has ended.
void RunE2eCase(const E2eCase& c) {
  HttpServerOptions server_options = c.server;
  std::string trust_dir, skip;
  if (!ArrangeTls(c, &server_options, &trust_dir, &skip)) {
    // GTEST_SKIP and the ASSERT macros return from this function only, so RunE2eCases still goes
    // on to the next row.
    if (!skip.empty()) GTEST_SKIP() << skip;
    return;
  }
  std::string why;
  if (!c.hosts.empty() && !PrivateHostsAvailable(&why)) GTEST_SKIP() << why;
  HttpServer server(server_options);
  ASSERT_EQ("", server.error());
  const DeadPort dead;
  const TempDir dir;
  Expander x(server, dead, dir.path());
  // Expanded before SetProgram, so c.program may use {dir} or {port} but not {program}.
  const std::string program = c.program.empty() ? RepofeedBinary() : x(c.program);
  x.SetProgram(program);
  for (const auto& [target, response] : c.routes) server.Route(x(target), Expand(x, response));
  for (const E2eGiven& g : c.given) Put(g, x, dir.path());

  ProcessOptions run = Command(c, x, program);
  run.cwd = dir.path();
  run.trust_dir = trust_dir;
  // Beside the working directory, whose every file the case accounts for.
  std::optional<TempDir> etc_dir;
  if (!c.hosts.empty()) {
    // A braced list is evaluated from left to right, so emplace() has created the directory before
    // the second element uses it.
    run.etc_files = {etc_dir.emplace().Join("hosts"), etc_dir->Join("nsswitch.conf")};
    ASSERT_TRUE(WriteFile(run.etc_files[0], x(c.hosts)));
    // Nothing but the file above: a name it lacks must not become a query beyond loopback.
    ASSERT_TRUE(WriteFile(run.etc_files[1], "hosts: files\n"));
  }
  const ProcessResult got = RunProcess(run);
  // Stops here when the process could not be run, since the comparisons below would only add
  // noise. From here on the checks are EXPECTs, so one run shows every difference.
  ASSERT_EQ("", got.error);
  EXPECT_FALSE(got.timed_out);
  const auto shown = [&c](const std::string& s) { return c.elapsed_as_n ? WithoutElapsedTimes(s) : s; };
  EXPECT_EQ(x(c.out), shown(got.out)) << "standard output";
  EXPECT_EQ(x(c.err), shown(got.err)) << "standard error";
  EXPECT_EQ(c.status, got.exit_code) << "exit status";
  EXPECT_EQ(c.signal, got.signal) << "signal";
  ExpectFiles(c, x, dir.path());
  ExpectRequests(c, x, server);
  // Runs last, while the server and the directory still exist; both are gone once this function
  // returns.
  if (c.check) c.check(E2eRun{got, server, dir.path()});
}

void RunE2eCases(std::span<const E2eCase> cases) {
  for (const E2eCase& c : cases) {
    // Names the row in each failure message, as many rows share one test.
    SCOPED_TRACE(c.name);
    RunE2eCase(c);
  }
}
