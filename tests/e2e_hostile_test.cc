// tests/e2e_hostile_test.cc - the binary against hostile answers, report paths and limits.
// Report paths that are no file (FIFO, socket) and devices, a TZ that names a FIFO, memory
// running out under an address-space limit, and feed text that tries to drive the terminal.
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

#include "tests/support/e2e.h"
#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::steady_clock;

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

// A block larger than any pipe buffer: written into a FIFO that only the run itself
// holds open, it would block the run for ever.
const std::string kBigContent(size_t{256} << 10, 'x');

TEST(Hostile, ReportPathsThatAreNoFile) {
  const std::string block = ReleaseBlock("v1", kBigContent);
  const std::vector<std::pair<std::string, ScriptedResponse>> routes = {
      {"/p/releases.atom", AtomResponse(AtomFeed("v1", kBigContent))},
      {"/p/commits.atom", AtomResponse(kCommitsFeed)},
  };
  const std::vector<std::string> all = {"-u", "{base}/p/releases.atom", "-all", "-o", "out"};
  const std::string open_failure = "创建或清空发布版本文件时出错: open out/releases.atom: ";
  const std::string written_before = Cat({kReleasesHeader, block});
  // A FIFO or a socket is left as it was: the runner checks every given path afterwards.
  const E2eCase kCases[] = {
      {.name = "FIFO at the releases path",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenFifo("out/releases.atom")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({kReleasesHeader, open_failure, "is a named pipe\n"}),
       .requests = Targets({"/p/releases.atom"})},
      {.name = "link to a FIFO",
       .routes = routes,
       .args = {"-u", "{base}/p/releases.atom", "-r", "-o", "out"},
       .given = {GivenDir("out"), GivenFifo("pipe"), GivenLink("out/releases.atom", "../pipe")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({kReleasesHeader, open_failure, "is a named pipe\n"})},
      {.name = "FIFO at the commits path after a good releases pass",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenFifo("out/commits.atom")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({written_before, kCommitsHeader,
                   "创建或清空提交记录文件时出错: open out/commits.atom: is a named pipe\n"}),
       .files = {{"out/releases.atom", block}},
       .requests = Targets({"/p/releases.atom", "/p/commits.atom"})},
      {.name = "socket at the releases path",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenSocket("out/releases.atom")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({kReleasesHeader, open_failure, "is a socket\n"})},
      {.name = "link to a socket",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenSocket("sock"), GivenLink("out/releases.atom", "../sock")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({kReleasesHeader, open_failure, "is a socket\n"})},
      {.name = "link to /dev/null is still a report path",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenLink("out/releases.atom", "/dev/null")},
       .timeout = std::chrono::seconds(20),
       .out = Cat({written_before, kCommitsHeader, kCommitBlock}),
       .files = {{"out/commits.atom", std::string(kCommitBlock)}}},
      {.name = "link to /dev/full still fails at the write",
       .routes = routes,
       .args = all,
       .given = {GivenDir("out"), GivenLink("out/releases.atom", "/dev/full")},
       .timeout = std::chrono::seconds(20),
       .out = Cat(
           {written_before, "写入发布版本文件时出错: write out/releases.atom: no space left on device\n"}),
       .requests = Targets({"/p/releases.atom"})},
  };
  RunE2eCases(kCases);
}

// A date with a zone abbreviation asks the local zone, which TZ names. A FIFO there is a file
// that cannot be read, so the zone is UTC; opening it must not wait for a writer that never comes.
TEST(Hostile, ATzThatIsAFifoDoesNotHoldTheRun) {
  const std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <updated>Wed, 31 Jan 2024 00:05:09 GMT</updated>
    <link rel="alternate" href="https://github.com/o/p/releases/tag/v1"/>
    <title>v1</title>
    <content type="text">notes</content>
  </entry>
</feed>
)";
  const std::string block = ReleaseBlock("v1", "notes");
  const auto row = [&](std::string name, std::string tz) {
    return E2eCase{.name = std::move(name),
                   .routes = {{"/p/releases.atom", AtomResponse(feed)}},
                   .args = {"-u", "{base}/p", "-r"},
                   .given = {GivenFifo("zone")},
                   .env = {{"TZ", std::move(tz)}},
                   .timeout = std::chrono::seconds(10),
                   .out = Cat({kReleasesHeader, block}),
                   .files = {{"releases.atom", block}}};
  };
  const E2eCase kCases[] = {row("TZ names a FIFO", "{dir}/zone"),
                            row("TZ names a FIFO as a file only", ":{dir}/zone")};
  RunE2eCases(kCases);
}

// The binary itself starts in about 24 MiB of address space. Under a 64 MiB limit a
// 48 MiB body cannot be held, whatever the program does with it afterwards.
constexpr rlim_t kAddressSpaceLimit = rlim_t{64} << 20;

TEST(Hostile, OutOfMemoryIsACleanEnd) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  const std::string huge = AtomFeed("huge", std::string(size_t{48} << 20, 'a'));
  const std::vector<E2eGiven> previous = {GivenDir("out"),
                                          GivenFile("out/releases.atom", "previous releases\n"),
                                          GivenFile("out/commits.atom", "previous commits\n")};
  const std::string kOutOfMemory = "分配内存时出错: out of memory\n";
  const E2eCase kCases[] = {
      {.name = "in the first pass's fetch",
       .routes = {{"/p/releases.atom", AtomResponse(huge)}},
       .args = {"-u", "{base}/p", "-all", "-o", "out"},
       .given = previous,
       .address_space_limit = kAddressSpaceLimit,
       .err = kOutOfMemory,
       .status = 1},
      {.name = "in the second pass's fetch: the first pass's file stays whole",
       .routes = {{"/p/releases.atom", AtomResponse(AtomFeed("v1", "notes"))},
                  {"/p/commits.atom", AtomResponse(huge)}},
       .args = {"-u", "{base}/p", "-all", "-o", "out"},
       .given = previous,
       .address_space_limit = kAddressSpaceLimit,
       .out = Cat({kReleasesHeader, ReleaseBlock("v1", "notes")}),
       .err = kOutOfMemory,
       .status = 1,
       .files = {{"out/releases.atom", ReleaseBlock("v1", "notes")}}},
      // Without the limit the same feed gets through: the limit, not the feed, is the cause.
      {.name = "no limit",
       .routes = {{"/p/releases.atom", AtomResponse(huge)}},
       .args = {"-u", "{base}/p", "-r", "-n", "0", "-o", "out"},
       .given = previous,
       .out = std::string(kReleasesHeader),
       .files = {{"out/releases.atom", ""}}},
  };
  RunE2eCases(kCases);
}

// Starts the binary with standard output on a pipe in a working directory of its own.
ProcessResult RunIn(const TempDir& cwd, const std::vector<std::string>& args) {
  ProcessOptions run;
  run.argv.push_back(RepofeedBinary());
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = cwd.path();
  run.timeout = std::chrono::seconds(20);
  return RunProcess(run);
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

TEST(Hostile, FeedTextDoesNotDriveTheTerminal) {
  HttpServer server;
  ASSERT_EQ("", server.error());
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

  ScriptedResponse json_feed;
  json_feed.headers = {{"Content-Type", "application/feed+json"}};
  json_feed.body = json;
  ScriptedResponse refused;
  refused.status = "404 Not\x1b]0;pwned\x07 Found";
  refused.body = "gone";
  const std::string refused_message = "http error: 404 Not\x1b]0;pwned\x07 Found";
  const std::string feed_path = "/p/releases.atom";

  const TerminalCase kCases[] = {
      {"title, notes and link",
       json_feed,
       Cat({kReleasesHeader, raw_block}),
       Cat({kReleasesHeader, shown_block}),
       raw_block,
       {"版本 ü", "ZXZpbA==", "[2J", "31m", "next\ttab", "owned"}},
      {"reason phrase of a refused answer", refused, "", "", "previous\n", {"404 Not", "pwned", "Found"}},
  };
  for (const TerminalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    server.Route(feed_path, c.answer);
    const std::string feed = server.Url(feed_path);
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
