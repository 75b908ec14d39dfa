// cmd/driver_test.cc - feed address completion, built-in help and the run sequence.
#include "cmd/driver.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

// Checks the feed address by table, the help text in full, and the run sequence with fake passes
// in place of the network. The fakes append to calls_ and open real report files in a scratch
// directory, where an inotify watch reports each closing; the two records show the order of the
// passes and the order of closing. A confine function that writes to the same list shows its place
// among the passes. Table rows share one fixture, so the list is cleared before each row.
TEST(CompleteFeedAddress, Table) {
  struct Case {
    std::string_view url;
    bool r, c, all;
    std::string_view want;
  };
  // -r or -all decides before -c is looked at, so -c with either one still gives the releases
  // address. An address that already ends in a feed name comes back as it is, even when the option
  // asks for the other feed. "releases.atom" alone lacks the slash and is extended;
  // "/commits.atom" is a whole suffix and is kept; "/" loses its slash and becomes the suffix
  // itself.
  static constexpr Case kCases[] = {
      // -u                                       -r     -c     -all   // feed address
      {"https://github.com/o/p", false, false, false, "https://github.com/o/p"},
      {"https://github.com/o/p", true, false, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/", true, false, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p//", true, false, false, "https://github.com/o/p//releases.atom"},
      {"https://github.com/o/p", false, true, false, "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p/", false, true, false, "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p", false, false, true, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p", true, true, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p", false, true, true, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/releases.atom", false, false, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/releases.atom", true, false, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/releases.atom", false, true, false, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/releases.atom", false, false, true, "https://github.com/o/p/releases.atom"},
      {"https://github.com/o/p/commits.atom", false, false, false, "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p/commits.atom", true, false, false, "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p/commits.atom", false, true, false, "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p/commits.atom", false, false, true, "https://github.com/o/p/commits.atom"},
      // A trailing slash hides the suffix; the test is case-sensitive and needs the slash.
      {"https://github.com/o/p/releases.atom/", true, false, false,
       "https://github.com/o/p/releases.atom/releases.atom"},
      {"https://github.com/o/p/Releases.atom", true, false, false,
       "https://github.com/o/p/Releases.atom/releases.atom"},
      {"https://github.com/o/preleases.atom", true, false, false,
       "https://github.com/o/preleases.atom/releases.atom"},
      // Shorter than the suffixes themselves.
      {"releases.atom", false, true, false, "releases.atom/commits.atom"},
      {"/commits.atom", true, false, false, "/commits.atom"},
      {"/", true, false, false, "/releases.atom"},
      {"x", false, true, false, "x/commits.atom"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.url << " r=" << c.r << " c=" << c.c << " all=" << c.all);
    EXPECT_EQ(c.want, CompleteFeedAddress(c.url, c.r, c.c, c.all));
  }
}

TEST(PrintHelp, SevenLinesOnStdout) {
  testing::internal::CaptureStdout();
  PrintHelp();
  // Spelled out instead of taken from HelpText(), so that a change to the text there fails here.
  EXPECT_EQ(
      "使用说明：\n"
      "  -u    指定 GitHub 仓库链接（必填项）\n"
      "  -r    解析版本记录 releases.atom\n"
      "  -c    解析提交记录 commits.atom\n"
      "  -all  同时解析 releases.atom 和 commits.atom\n"
      "  -n    指定检查的数量，默认为 1\n"
      "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n",
      testing::internal::GetCapturedStdout());
}

// A scratch directory with an inotify watch that sees every report file closed.
class RunSequenceTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char tmpl[] = "/tmp/driver_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    // Non-blocking, so that the read in Closed() returns once no event is left instead of waiting
    // for the next one.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch_, 0);
    // Watching the directory makes each event carry the file's name and lets the watch stand
    // before a pass creates its file.
    ASSERT_GE(inotify_add_watch(watch_, dir_.c_str(), IN_CLOSE_WRITE), 0);
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp ended it early, so the descriptor may still be
    // -1.
    if (watch_ >= 0) close(watch_);
    std::filesystem::remove_all(dir_);
  }

  // Names of the files closed after writing, in the order they were closed.
  std::vector<std::string> Closed() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(watch_, buf, sizeof buf);
      // An empty queue gives -1 here. Reading takes the events out, so each call reports only the
      // closings since the one before.
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        if (ev->len > 0) names.emplace_back(ev->name);
        // Records vary in length: a fixed header, then len bytes of name with its zero padding.
        // With a 16-byte header and a 16-byte name field, the next record starts 32 bytes on.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return names;
  }

  struct Call {
    // Owned strings, because a pass receives views that need not outlive its call.
    std::string pass, feed_address, output_dir;
    int32_t count;
  };

  // A pass that records its call and, when it is to succeed, opens its file the way
  // a real pass does.
  PassFunction Fake(std::string pass, bool succeed) {
    return [this, pass, succeed](std::string_view feed_address, int32_t count, std::string_view output_dir) {
      calls_.push_back(Call{pass, std::string(feed_address), std::string(output_dir), count});
      // Left without a file, this outcome counts as a failed pass in RunSequence.
      PassOutcome outcome;
      if (succeed) {
        // Opened in the watched directory, not in the output_dir received, which is only recorded.
        Result<ReportFile> file = ReportFile::Open(dir_ + "/" + pass + ".atom");
        EXPECT_TRUE(file.Ok()) << file.error.message;
        // The open file leaves with the outcome, so closing it falls to RunSequence, whose order
        // is under test.
        if (file.Ok()) outcome.file = std::move(*file);
      }
      return outcome;
    };
  }

  Options Opts(std::string url, bool r, bool c, bool all) {
    Options o;
    o.RepoURL = std::move(url);
    o.Releases = r;
    o.Commits = c;
    o.All = all;
    o.Count = 7;
    o.OutputDir = "some/dir";
    return o;
  }

  std::string dir_;
  int watch_ = -1;
  std::vector<Call> calls_;
};

TEST_F(RunSequenceTest, PassesRunAndFilesCloseInOrder) {
  struct Case {
    std::string_view name;
    Options options;
    bool releases_ok, commits_ok;
    std::vector<std::string> want_calls;   // "pass address" in call order
    std::vector<std::string> want_closed;  // files in closing order
  };
  const std::string a = "http://127.0.0.1:1/o/p";
  // Both passes receive the one completed address, so under -all the commits call also ends in
  // /releases.atom. A failed releases pass stops the run with no file to close; after a failed
  // commits pass the releases file must still be closed.
  const Case kCases[] = {
      {"no pass option: releases, address unchanged",
       Opts(a, false, false, false),
       true,
       true,
       {"releases " + a},
       {"releases.atom"}},
      {"-r",
       Opts(a, true, false, false),
       true,
       true,
       {"releases " + a + "/releases.atom"},
       {"releases.atom"}},
      {"-c", Opts(a, false, true, false), true, true, {"commits " + a + "/commits.atom"}, {"commits.atom"}},
      {"-all: commits file closed first",
       Opts(a, false, false, true),
       true,
       true,
       {"releases " + a + "/releases.atom", "commits " + a + "/releases.atom"},
       {"commits.atom", "releases.atom"}},
      {"-r -c like -all",
       Opts(a, true, true, false),
       true,
       true,
       {"releases " + a + "/releases.atom", "commits " + a + "/releases.atom"},
       {"commits.atom", "releases.atom"}},
      {"-all, releases fails: no commits pass",
       Opts(a, false, false, true),
       false,
       true,
       {"releases " + a + "/releases.atom"},
       {}},
      {"-all, commits fails: releases file still closed",
       Opts(a, false, false, true),
       true,
       false,
       {"releases " + a + "/releases.atom", "commits " + a + "/releases.atom"},
       {"releases.atom"}},
      {"-c fails", Opts(a, false, true, false), true, false, {"commits " + a + "/commits.atom"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Calls and pending events would otherwise carry over from the row before.
    calls_.clear();
    (void)Closed();
    RunSequence(c.options, PassRunners{Fake("releases", c.releases_ok), Fake("commits", c.commits_ok)});
    std::vector<std::string> got_calls;
    for (const Call& call : calls_) {
      got_calls.push_back(call.pass + " " + call.feed_address);
      EXPECT_EQ(7, call.count);
      EXPECT_EQ("some/dir", call.output_dir);
    }
    EXPECT_EQ(c.want_calls, got_calls);
    EXPECT_EQ(c.want_closed, Closed());  // each file once, in this order
  }
}

// The run is confined once, before its first pass, around the report files of the passes that
// run, named as the passes name them.
TEST_F(RunSequenceTest, ConfinesBeforeTheFirstPass) {
  // Recorded in the same list as the passes, so the expected calls show both that it ran once and
  // that it came first. Each path gets a leading space, as in "confine out/releases.atom
  // out/commits.atom".
  const ConfineFunction confine = [this](std::span<const std::string> paths) {
    std::string joined;
    for (const std::string& p : paths) joined += " " + p;
    calls_.push_back(Call{"confine" + joined, "", "", 0});
  };
  struct Case {
    std::string_view name;
    Options options;
    std::string output_dir;
    bool releases_ok;
    std::vector<std::string> want_calls;  // the passes, by name
  };
  const std::string a = "http://127.0.0.1:1/o/p";
  // The set of files is settled before a pass runs, so the row where releases fails still lists
  // the commits file. "nothere/../out" shortens to "out", and an empty directory gives a bare file
  // name, not one under "/".
  const Case kCases[] = {
      {"default pass", Opts(a, false, false, false), "out", true, {"confine out/releases.atom", "releases"}},
      {"-c", Opts(a, false, true, false), "out", true, {"confine out/commits.atom", "commits"}},
      {"-all",
       Opts(a, false, false, true),
       "out/",
       true,
       {"confine out/releases.atom out/commits.atom", "releases", "commits"}},
      {"-all, releases fails",
       Opts(a, false, false, true),
       "out",
       false,
       {"confine out/releases.atom out/commits.atom", "releases"}},
      {"cleaned as text",
       Opts(a, true, false, false),
       "nothere/../out",
       true,
       {"confine out/releases.atom", "releases"}},
      {"empty output directory",
       Opts(a, true, true, false),
       "",
       true,
       {"confine releases.atom commits.atom", "releases", "commits"}},
      {"no address: help alone", Opts("", true, true, true), "out", true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    Options options = c.options;
    options.OutputDir = c.output_dir;
    // The row without an address prints the help; capturing keeps it out of the test output.
    testing::internal::CaptureStdout();
    RunSequence(options, PassRunners{Fake("releases", c.releases_ok), Fake("commits", true), confine});
    (void)testing::internal::GetCapturedStdout();
    std::vector<std::string> got;
    for (const Call& call : calls_) got.push_back(call.pass);
    EXPECT_EQ(c.want_calls, got);
  }
}

TEST_F(RunSequenceTest, EmptyAddressPrintsHelpAndRunsNothing) {
  testing::internal::CaptureStdout();
  // Every pass option is set and both fakes would succeed, so only the empty address can keep them
  // from running.
  RunSequence(Opts("", true, true, true), PassRunners{Fake("releases", true), Fake("commits", true)});
  EXPECT_EQ(HelpText(), testing::internal::GetCapturedStdout());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
