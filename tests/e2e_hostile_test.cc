// tests/e2e_hostile_test.cc - the binary against hostile answers, report paths and limits.
// Report paths that are no file (FIFO, socket) and devices, memory running out under an
// address-space limit, and feed text that tries to drive the terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::steady_clock;

constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out += p;
  return out;
}

// One Atom entry; `content` goes in as character data, so it must hold no markup.
std::string AtomFeed(std::string_view title, std::string_view content) {
  return Cat({R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" href="https://github.com/o/p/releases/tag/v1"/>
    <title>)",
              title, "</title>\n    <content type=\"text\">", content, "</content>\n  </entry>\n</feed>\n"});
}

std::string ReleaseBlock(std::string_view title, std::string_view content) {
  return Cat({"发布版本：", title, "\n发布时间：2024-01-31 08:05:09\n发布说明：", content,
              "\n版本链接：https://github.com/o/p/releases/tag/v1\n\n"});
}

constexpr std::string_view kCommitsFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <updated>2024-02-29T16:00:00Z</updated>
    <link rel="alternate" href="https://github.com/o/p/commit/abc"/>
    <title>Fix it</title>
  </entry>
</feed>
)";
constexpr std::string_view kCommitBlock =
    "提交说明：Fix it\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";

ScriptedResponse Answer(std::string body, std::string type = "application/atom+xml") {
  ScriptedResponse r;
  r.headers = {{"Content-Type", std::move(type)}};
  r.body = std::move(body);
  return r;
}

ProcessResult RunIn(const TempDir& cwd, const std::vector<std::string>& args,
                    size_t address_space_limit = 0) {
  ProcessOptions run;
  run.argv.push_back(RepofeedBinary());
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = cwd.path();
  run.timeout = std::chrono::seconds(20);
  run.address_space_limit = address_space_limit;
  return RunProcess(run);
}

// A listening Unix socket at `path`, closed with the object.
class UnixSocket {
 public:
  explicit UnixSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
    path.copy(addr.sun_path, path.size());
    ok_ = bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
  }
  ~UnixSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

mode_t TypeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class HostileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ("", server_.error()); }
  HttpServer server_;
};

// A block larger than any pipe buffer: written into a FIFO that only the run itself
// holds open, it would block the run for ever.
const std::string kBigContent(size_t{256} << 10, 'x');

struct PathCase {
  std::string name;
  std::function<void(const TempDir&)> setup;  // builds out/ and what stands in it
  std::vector<std::string> args;              // after -u
  std::string want_out;
  std::vector<std::pair<std::string, mode_t>>
      want_types;                            // under out/, and their type afterwards (0: absent)
  std::optional<std::string> want_releases;  // out/releases.atom, when a regular file
  std::optional<std::string> want_commits;   // out/commits.atom, when a regular file
};

TEST_F(HostileTest, ReportPathsThatAreNoFile) {
  server_.Route("/p/releases.atom", Answer(AtomFeed("v1", kBigContent)));
  server_.Route("/p/commits.atom", Answer(std::string(kCommitsFeed)));
  const std::string feed = server_.Url("/p/releases.atom");
  const std::string block = ReleaseBlock("v1", kBigContent);
  std::vector<std::unique_ptr<UnixSocket>> sockets;
  const auto out_dir = [](const TempDir& d) {
    ASSERT_TRUE(std::filesystem::create_directory(d.Join("out")));
  };
  const auto fifo_at = [&](std::string name) {
    return [=](const TempDir& d) {
      out_dir(d);
      ASSERT_EQ(0, mkfifo(d.Join("out/" + name).c_str(), 0666));
    };
  };
  const auto link_to = [&](std::string name, std::string target) {
    return [=](const TempDir& d) {
      out_dir(d);
      ASSERT_EQ(0, symlink(target.c_str(), d.Join("out/" + name).c_str()));
    };
  };
  const auto socket_at = [&](const TempDir& d) {
    out_dir(d);
    sockets.push_back(std::make_unique<UnixSocket>(d.Join("out/releases.atom")));
    ASSERT_TRUE(sockets.back()->ok());
  };
  const auto fifo_behind_link = [&](const TempDir& d) {
    out_dir(d);
    ASSERT_EQ(0, mkfifo(d.Join("pipe").c_str(), 0666));
    ASSERT_EQ(0, symlink(d.Join("pipe").c_str(), d.Join("out/releases.atom").c_str()));
  };
  const std::string open_failure = "创建或清空发布版本文件时出错: open out/releases.atom: ";

  const PathCase kCases[] = {
      {"FIFO at the releases path",
       fifo_at("releases.atom"),
       {"-all", "-o", "out"},
       Cat({kReleasesHeader, open_failure, "is a named pipe\n"}),
       {{"releases.atom", S_IFIFO}, {"commits.atom", 0}},
       std::nullopt,
       std::nullopt},
      {"link to a FIFO",
       fifo_behind_link,
       {"-r", "-o", "out"},
       Cat({kReleasesHeader, open_failure, "is a named pipe\n"}),
       {{"releases.atom", S_IFLNK}, {"../pipe", S_IFIFO}},
       std::nullopt,
       std::nullopt},
      {"FIFO at the commits path after a good releases pass",
       fifo_at("commits.atom"),
       {"-all", "-o", "out"},
       Cat({kReleasesHeader, block, kCommitsHeader,
            "创建或清空提交记录文件时出错: open out/commits.atom: is a named pipe\n"}),
       {{"releases.atom", S_IFREG}, {"commits.atom", S_IFIFO}},
       block,
       std::nullopt},
      {"socket at the releases path",
       socket_at,
       {"-all", "-o", "out"},
       Cat({kReleasesHeader, open_failure, "is a socket\n"}),
       {{"releases.atom", S_IFSOCK}, {"commits.atom", 0}},
       std::nullopt,
       std::nullopt},
      {"link to /dev/null is still a report path",
       link_to("releases.atom", "/dev/null"),
       {"-all", "-o", "out"},
       Cat({kReleasesHeader, block, kCommitsHeader, kCommitBlock}),
       {{"releases.atom", S_IFLNK}, {"commits.atom", S_IFREG}},
       std::nullopt,
       std::string(kCommitBlock)},
      {"link to /dev/full still fails at the write",
       link_to("releases.atom", "/dev/full"),
       {"-all", "-o", "out"},
       Cat({kReleasesHeader, block,
            "写入发布版本文件时出错: write out/releases.atom: no space left on device\n"}),
       {{"releases.atom", S_IFLNK}, {"commits.atom", 0}},
       std::nullopt,
       std::nullopt},
  };
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir cwd;
    c.setup(cwd);
    std::vector<std::string> args = {"-u", feed};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = steady_clock::now();
    const ProcessResult got = RunIn(cwd, args);
    ASSERT_EQ("", got.error);
    EXPECT_FALSE(got.timed_out);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ("", got.err);
    EXPECT_EQ(0, got.exit_code);
    for (const auto& [name, type] : c.want_types) {
      SCOPED_TRACE(name);
      EXPECT_EQ(type, TypeOf(cwd.Join("out/" + name)));
    }
    // Read only what is a regular file: opening a FIFO to read it would block here.
    if (c.want_releases) {
      EXPECT_EQ(*c.want_releases, ReadFile(cwd.Join("out/releases.atom")));
    }
    if (c.want_commits) {
      EXPECT_EQ(*c.want_commits, ReadFile(cwd.Join("out/commits.atom")));
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The binary itself starts in about 24 MiB of address space. Under a 64 MiB limit a
// 48 MiB body cannot be held, whatever the program does with it afterwards.
constexpr size_t kAddressSpaceLimit = size_t{64} << 20;
const std::string kHugeContent(size_t{48} << 20, 'a');

TEST_F(HostileTest, OutOfMemoryIsACleanEnd) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  server_.Route("/small/p/releases.atom", Answer(AtomFeed("v1", "notes")));
  server_.Route("/small/p/commits.atom", Answer(AtomFeed("huge", kHugeContent)));
  server_.Route("/huge/p/releases.atom", Answer(AtomFeed("huge", kHugeContent)));
  struct Case {
    const char* name;
    std::string address;
    std::string want_out;
    std::string want_releases;  // out/releases.atom afterwards
  };
  const Case kCases[] = {
      {"in the first pass's fetch", server_.Url("/huge/p"), "", "previous releases\n"},
      {"in the second pass's fetch", server_.Url("/small/p"),
       Cat({kReleasesHeader, ReleaseBlock("v1", "notes")}), ReleaseBlock("v1", "notes")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir cwd;
    ASSERT_TRUE(std::filesystem::create_directory(cwd.Join("out")));
    ASSERT_TRUE(WriteFile(cwd.Join("out/releases.atom"), "previous releases\n"));
    ASSERT_TRUE(WriteFile(cwd.Join("out/commits.atom"), "previous commits\n"));
    const ProcessResult got = RunIn(cwd, {"-u", c.address, "-all", "-o", "out"}, kAddressSpaceLimit);
    ASSERT_EQ("", got.error);
    EXPECT_FALSE(got.timed_out);
    EXPECT_EQ(0, got.signal);
    EXPECT_EQ(1, got.exit_code);
    EXPECT_EQ("分配内存时出错: out of memory\n", got.err);
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ(c.want_releases, ReadFile(cwd.Join("out/releases.atom")));
    EXPECT_EQ("previous commits\n", ReadFile(cwd.Join("out/commits.atom")));
  }
  // The same run without the limit gets through: the limit, not the feed, is the cause.
  const TempDir cwd;
  const ProcessResult free_run = RunIn(cwd, {"-u", server_.Url("/huge/p"), "-r", "-n", "0"});
  EXPECT_EQ(0, free_run.exit_code);
  EXPECT_EQ(kReleasesHeader, free_run.out);
}

struct TerminalResult {
  std::string out;  // every byte the terminal received
  int exit_code = -1;
  bool timed_out = false;
  std::string error;
};

// Collects what the child writes to the terminal until it has closed it, for 20 s at most.
void ReadTerminal(int master, pid_t pid, TerminalResult* result) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      result->timed_out = true;
      return;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) < 0 && errno != EINTR) return;
    if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
    char buf[65536];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      result->out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;  // EIO: every holder of the terminal's other side has closed it
    }
  }
}

// Runs the binary with standard output on a pseudo-terminal in raw mode, so that the
// bytes read from the other side are exactly the bytes the program wrote.
TerminalResult RunOnTerminal(const TempDir& cwd, const std::vector<std::string>& args) {
  TerminalResult result;
  std::vector<std::string> strings = {RepofeedBinary()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.path();

  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    result.error = std::string("openpty: ") + std::strerror(errno);
    return result;
  }
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const pid_t pid = fork();
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    close(master);
    close(slave);
    return result;
  }
  if (pid == 0) {
    // Only system calls from here: the test servers' threads may hold locks.
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(slave, 1);
    dup2(null_fd, 2);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  ReadTerminal(master, pid, &result);
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Bytes that a terminal would act on rather than show: ESC, BEL and the other C0
// controls but line feed and tab, DEL, and the UTF-8 forms of the C1 controls.
std::vector<std::string> RawControls(std::string_view text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) found.push_back("byte " + std::to_string(b));
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) found.push_back("C1 " + std::to_string(n));
    }
  }
  return found;
}

struct TerminalCase {
  std::string name;
  ScriptedResponse answer;
  std::string want_piped;              // standard output on a pipe: the bytes as read
  std::string want_shown;              // standard output on a terminal
  std::string want_file;               // out/releases.atom; the file always gets the bytes as read
  std::vector<std::string> must_show;  // printable parts the terminal must still show
};

TEST_F(HostileTest, FeedTextDoesNotDriveTheTerminal) {
  // A JSON Feed may carry any control character as an escape, in every text it has.
  const std::string title =
      "v1 \x1b]52;c;ZXZpbA==\x07 \x1b[2J版本 ü\xC2\x9B"
      "31m\x7f";
  const std::string notes =
      "line\r\nnext\ttab \x1b]0;owned\x1b\\ \xC2\x9D"
      "0;t\xC2\x9C";
  const std::string link = "https://h/o/p/\x1b[8m";
  const std::string json =
      R"({"version":"https://jsonfeed.org/version/1.1","items":[{"title":"v1 \u001b]52;c;ZXZpbA==\u0007 )"
      R"(\u001b[2J版本 ü\u009b31m\u007f","content_html":"line\r\nnext\ttab \u001b]0;owned\u001b\\ )"
      R"(\u009d0;t\u009c","url":"https://h/o/p/\u001b[8m","date_published":"2024-01-31T00:05:09Z"}]})";
  const std::string raw_block = Cat({"发布版本：", title, "\n发布时间：2024-01-31 08:05:09\n发布说明：",
                                     notes, "\n版本链接：", link, "\n\n"});
  const std::string shown_block =
      "发布版本：v1 \\x1b]52;c;ZXZpbA==\\x07 \\x1b[2J版本 ü\\u009b31m\\x7f\n"
      "发布时间：2024-01-31 08:05:09\n"
      "发布说明：line\\x0d\nnext\ttab \\x1b]0;owned\\x1b\\ \\u009d0;t\\u009c\n"
      "版本链接：https://h/o/p/\\x1b[8m\n\n";

  ScriptedResponse refused;
  refused.status = "404 Not\x1b]0;pwned\x07 Found";
  refused.body = "gone";
  const std::string refused_message = "http error: 404 Not\x1b]0;pwned\x07 Found";
  const std::string feed_path = "/p/releases.atom";

  const TerminalCase kCases[] = {
      {"title, notes and link",
       Answer(json, "application/feed+json"),
       Cat({kReleasesHeader, raw_block}),
       Cat({kReleasesHeader, shown_block}),
       raw_block,
       {"版本 ü", "ZXZpbA==", "[2J", "31m", "next\ttab", "owned"}},
      {"reason phrase of a refused answer", refused, "", "", "previous\n", {"404 Not", "pwned", "Found"}},
  };
  for (const TerminalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.Route(feed_path, c.answer);
    const std::string feed = server_.Url(feed_path);
    std::string want_piped = c.want_piped, want_shown = c.want_shown;
    if (want_piped.empty()) {
      // The refused answer: the message, then the pass's line that repeats it.
      want_piped = Cat({refused_message, "\n解析发布版本时出错: ", feed, " ", refused_message, "\n"});
      want_shown = Cat({"http error: 404 Not\\x1b]0;pwned\\x07 Found\n解析发布版本时出错: ", feed,
                        " http error: 404 Not\\x1b]0;pwned\\x07 Found\n"});
    }
    const std::vector<std::string> args = {"-u", feed, "-o", "out"};

    const TempDir piped_dir;
    ASSERT_TRUE(std::filesystem::create_directory(piped_dir.Join("out")));
    ASSERT_TRUE(WriteFile(piped_dir.Join("out/releases.atom"), "previous\n"));
    const ProcessResult piped = RunIn(piped_dir, args);
    ASSERT_EQ("", piped.error);
    EXPECT_EQ(want_piped, piped.out);
    EXPECT_EQ(0, piped.exit_code);
    EXPECT_EQ(c.want_file, ReadFile(piped_dir.Join("out/releases.atom")));

    const TempDir tty_dir;
    ASSERT_TRUE(std::filesystem::create_directory(tty_dir.Join("out")));
    ASSERT_TRUE(WriteFile(tty_dir.Join("out/releases.atom"), "previous\n"));
    const TerminalResult shown = RunOnTerminal(tty_dir, args);
    ASSERT_EQ("", shown.error);
    EXPECT_FALSE(shown.timed_out);
    EXPECT_EQ(0, shown.exit_code);
    EXPECT_EQ(std::vector<std::string>{}, RawControls(shown.out));
    EXPECT_EQ(want_shown, shown.out);
    for (const std::string& part : c.must_show) {
      EXPECT_NE(std::string::npos, shown.out.find(part)) << part;
    }
    // The terminal changes what is shown, never what is stored.
    EXPECT_EQ(c.want_file, ReadFile(tty_dir.Join("out/releases.atom")));
  }
}

}  // namespace
