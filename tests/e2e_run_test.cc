// tests/e2e_run_test.cc - whole runs of the binary against a loopback feed server.
// Checks standard output, the report files and the requests the passes made, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Three entries; the middle one has no usable time and is dropped.
constexpr std::string_view kReleasesFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:lang="en-US">
  <id>tag:github.com,2008:https://github.com/o/p/releases</id>
  <link type="text/html" rel="alternate" href="https://github.com/o/p/releases"/>
  <title>Release notes from p</title>
  <updated>2024-01-31T00:05:09Z</updated>
  <entry>
    <id>tag:github.com,2008:Repository/1/v1.2.0</id>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v1.2.0"/>
    <title>v1.2.0</title>
    <content type="html">&lt;p&gt;Fixes&lt;/p&gt;
&lt;ul&gt;&lt;li&gt;one&lt;/li&gt;&lt;/ul&gt;</content>
  </entry>
  <entry>
    <id>tag:github.com,2008:Repository/1/nightly</id>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/nightly"/>
    <title>nightly</title>
    <content type="html">no time</content>
  </entry>
  <entry>
    <id>tag:github.com,2008:Repository/1/v1.1.0</id>
    <updated>2023-12-31T12:00:00-08:00</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v1.1.0"/>
    <title>v1.1.0</title>
    <summary>never used as content</summary>
  </entry>
</feed>
)";

constexpr std::string_view kCommitsFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <id>tag:github.com,2008:/o/p/commits/main</id>
  <title>Recent Commits to p:main</title>
  <updated>2024-02-29T16:00:00Z</updated>
  <entry>
    <id>tag:github.com,2008:Grit::Commit/abc</id>
    <link type="text/html" rel="alternate" href="https://github.com/o/p/commit/abc"/>
    <title>Fix &amp; tidy</title>
    <updated>2024-02-29T16:00:00Z</updated>
    <content type="html">&lt;pre&gt;Fix &amp;amp; tidy&lt;/pre&gt;</content>
  </entry>
  <entry>
    <id>tag:github.com,2008:Grit::Commit/def</id>
    <link type="text/html" rel="alternate" href="https://github.com/o/p/commit/def"/>
    <title>Start</title>
    <updated>2024-02-28T23:59:59+08:00</updated>
  </entry>
</feed>
)";

constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

constexpr std::string_view kRelease1 =
    "发布版本：v1.2.0\n"
    "发布时间：2024-01-31 08:05:09\n"
    "发布说明：<p>Fixes</p>\n<ul><li>one</li></ul>\n"
    "版本链接：https://github.com/o/p/releases/tag/v1.2.0\n"
    "\n";
constexpr std::string_view kRelease2 =
    "发布版本：v1.1.0\n"
    "发布时间：2024-01-01 04:00:00\n"
    "发布说明：\n"
    "版本链接：https://github.com/o/p/releases/tag/v1.1.0\n"
    "\n";
constexpr std::string_view kCommit1 =
    "提交说明：Fix & tidy\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";
constexpr std::string_view kCommit2 =
    "提交说明：Start\n"
    "提交时间：2024-02-28 23:59:59\n"
    "详细链接：https://github.com/o/p/commit/def\n"
    "\n";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out += p;
  return out;
}

ScriptedResponse Feed(std::string_view body) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "application/atom+xml; charset=utf-8"}};
  r.body = std::string(body);
  return r;
}

ScriptedResponse Status(std::string status) {
  ScriptedResponse r;
  r.status = std::move(status);
  r.body = "<html><body>nope</body></html>";
  return r;
}

class E2eRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", server_.error());
    // ok: both feeds. nocommits: the commits feed is missing. broken: the releases
    // feed answers 500. Paths without a route answer 404.
    server_.Route("/ok/p/releases.atom", Feed(kReleasesFeed));
    server_.Route("/ok/p/commits.atom", Feed(kCommitsFeed));
    server_.Route("/nocommits/p/releases.atom", Feed(kReleasesFeed));
    server_.Route("/nocommits/p/commits.atom", Status("404 Not Found"));
    server_.Route("/broken/p/releases.atom", Status("500 Internal Server Error"));
    server_.Route("/broken/p/commits.atom", Feed(kCommitsFeed));
  }

  HttpServer server_;
};

struct FileWant {
  std::string path;                    // relative to the run's working directory
  std::optional<std::string> content;  // nullopt: must not exist
};

struct RunCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> setup;  // may be empty
  std::string want_out;
  std::vector<FileWant> want_files;
  std::vector<std::string> want_targets;  // request targets, in order
};

TEST_F(E2eRunTest, Runs) {
  const std::string ok = server_.Url("/ok/p");
  const std::string nocommits = server_.Url("/nocommits/p");
  const std::string broken = server_.Url("/broken/p");
  const auto make_out = [](const TempDir& d) {
    ASSERT_TRUE(std::filesystem::create_directory(d.Join("out")));
  };
  const auto previous = [](const TempDir& d) {
    std::filesystem::create_directory(d.Join("out"));
    ASSERT_TRUE(WriteFile(d.Join("out/releases.atom"), "previous releases\n"));
    ASSERT_TRUE(WriteFile(d.Join("out/commits.atom"), "previous commits\n"));
  };
  const auto full = [](const TempDir& d) {
    std::filesystem::create_directory(d.Join("out"));
    ASSERT_EQ(0, symlink("/dev/full", d.Join("out/releases.atom").c_str()));
    ASSERT_TRUE(WriteFile(d.Join("out/commits.atom"), "previous commits\n"));
  };
  const std::string rel = "/ok/p/releases.atom";
  const std::string com = "/ok/p/commits.atom";

  const RunCase kCases[] = {
      {"-r -n 2 into an existing directory",
       {"-u", ok, "-r", "-n", "2", "-o", "out"},
       make_out,
       Cat({kReleasesHeader, kRelease1, kRelease2}),
       {{"out/releases.atom", Cat({kRelease1, kRelease2})}, {"out/commits.atom", std::nullopt}},
       {rel}},
      {"default pass, count 1, current directory",
       {"-u", ok + "/releases.atom"},
       nullptr,
       Cat({kReleasesHeader, kRelease1}),
       {{"releases.atom", std::string(kRelease1)}, {"commits.atom", std::nullopt}},
       {rel}},
      {"-c alone",
       {"-u", ok + "/", "-c", "-o", "out/"},
       make_out,
       Cat({kCommitsHeader, kCommit1}),
       {{"out/commits.atom", std::string(kCommit1)}, {"out/releases.atom", std::nullopt}},
       {com}},
      {"-all, -n larger than the feeds, files truncated",
       {"-u", ok, "-all", "-n", "50", "-o", "out"},
       previous,
       Cat({kReleasesHeader, kRelease1, kRelease2, kCommitsHeader, kCommit1, kCommit2}),
       {{"out/releases.atom", Cat({kRelease1, kRelease2})}, {"out/commits.atom", Cat({kCommit1, kCommit2})}},
       {rel, com}},
      {"-n 0 empties the files",
       {"--all", "-n=0", "-u", ok, "-o", "./out"},
       previous,
       Cat({kReleasesHeader, kCommitsHeader}),
       {{"out/releases.atom", ""}, {"out/commits.atom", ""}},
       {rel, com}},
      {"negative -n",
       {"-u", ok, "-c", "-n", "-3", "-o", "out"},
       previous,
       Cat({kCommitsHeader}),
       {{"out/commits.atom", ""}, {"out/releases.atom", "previous releases\n"}},
       {com}},
      {"missing output directory ends the run",
       {"-u", ok, "-all", "-o", "missing"},
       nullptr,
       Cat({kReleasesHeader,
            "创建或清空发布版本文件时出错: open missing/releases.atom: no such file or directory\n"}),
       {{"missing", std::nullopt}},
       {rel}},
      {"report path linked to /dev/full",
       {"-u", ok, "-all", "-n", "2", "-o", "out"},
       full,
       Cat({kReleasesHeader, kRelease1,
            "写入发布版本文件时出错: write out/releases.atom: no space left on device\n"}),
       {{"out/commits.atom", "previous commits\n"}},
       {rel}},
      {"failed commits pass after a good releases pass",
       {"-u", nocommits, "-all", "-o", "out"},
       previous,
       Cat({kReleasesHeader, kRelease1, "http error: 404 Not Found\n",
            "解析提交记录时出错: " + nocommits + "/releases.atom http error: 404 Not Found\n"}),
       {{"out/releases.atom", std::string(kRelease1)}, {"out/commits.atom", "previous commits\n"}},
       {"/nocommits/p/releases.atom", "/nocommits/p/commits.atom"}},
      {"failed fetch leaves the report file alone",
       {"-u", broken, "-all", "-o", "out"},
       previous,
       Cat({"http error: 500 Internal Server Error\n",
            "解析发布版本时出错: " + broken + "/releases.atom http error: 500 Internal Server Error\n"}),
       {{"out/releases.atom", "previous releases\n"}, {"out/commits.atom", "previous commits\n"}},
       {"/broken/p/releases.atom"}},
  };

  for (const RunCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir cwd;
    if (c.setup) c.setup(cwd);
    const size_t seen = server_.Requests().size();

    ProcessOptions run;
    run.argv.push_back(RepofeedBinary());
    run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
    run.cwd = cwd.path();
    run.timeout = std::chrono::seconds(20);
    const ProcessResult got = RunProcess(run);
    ASSERT_EQ("", got.error);
    EXPECT_FALSE(got.timed_out);
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ("", got.err);
    EXPECT_EQ(0, got.exit_code);

    for (const FileWant& f : c.want_files) {
      SCOPED_TRACE(f.path);
      const std::string path = cwd.Join(f.path);
      if (!f.content) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        continue;
      }
      bool read_ok = false;
      EXPECT_EQ(*f.content, ReadFile(path, &read_ok));
      EXPECT_TRUE(read_ok);
    }

    const std::vector<RecordedRequest> requests = server_.Requests();
    std::vector<std::string> targets;
    for (size_t i = seen; i < requests.size(); ++i) targets.push_back(requests[i].target);
    EXPECT_EQ(c.want_targets, targets);
  }
}

// The report files are created with 0666 less the umask the program starts with.
TEST_F(E2eRunTest, FilesTakeTheUmask) {
  const TempDir cwd;
  const mode_t old = umask(022);
  ProcessOptions run;
  run.argv = {RepofeedBinary(), "-u", server_.Url("/ok/p"), "-all", "-n", "0"};
  run.cwd = cwd.path();
  const ProcessResult got = RunProcess(run);
  umask(old);
  ASSERT_EQ(0, got.exit_code);
  for (const char* name : {"releases.atom", "commits.atom"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(0, stat(cwd.Join(name).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
  }
}

// Standard output through bash, so that it can be a full device or a pipe nobody reads.
TEST_F(E2eRunTest, StandardOutputFailures) {
  struct Case {
    const char* name;
    const char* script;  // runs "$0" "$@", then prints how it ended
    std::string want_err;
    std::optional<std::string> want_releases;  // out/releases.atom afterwards
  };
  const Case kCases[] = {
      // Printing errors are ignored: the files are written and the status stays 0.
      {"standard output on /dev/full", R"("$0" "$@" >/dev/full; echo "status $?" >&2)", "status 0\n",
       Cat({kRelease1, kRelease2})},
      // No standard output at all: the report file must not take its place and
      // receive every block twice.
      {"standard output closed", R"("$0" "$@" >&-; echo "status $?" >&2)", "status 0\n",
       Cat({kRelease1, kRelease2})},
      // The reading end is gone before the run starts: the first print, the header,
      // ends the process by SIGPIPE before the report file is opened.
      {"closed pipe", R"(exec 3> >(true); wait $!; "$0" "$@" >&3; echo "status $?" >&2)", "status 141\n",
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir cwd;
    ASSERT_TRUE(std::filesystem::create_directory(cwd.Join("out")));
    ProcessOptions run;
    run.argv = {"/bin/bash", "-c", c.script, RepofeedBinary(), "-u", server_.Url("/ok/p"), "-all", "-n",
                "2",         "-o", "out"};
    run.cwd = cwd.path();
    run.timeout = std::chrono::seconds(20);
    const ProcessResult got = RunProcess(run);
    ASSERT_EQ("", got.error);
    EXPECT_EQ(c.want_err, got.err);
    EXPECT_EQ("", got.out);
    bool read_ok = false;
    const std::string releases = ReadFile(cwd.Join("out/releases.atom"), &read_ok);
    EXPECT_EQ(c.want_releases.has_value(), read_ok);
    if (c.want_releases) {
      EXPECT_EQ(*c.want_releases, releases);
      EXPECT_EQ(Cat({kCommit1, kCommit2}), ReadFile(cwd.Join("out/commits.atom")));
    }
  }
}

}  // namespace
