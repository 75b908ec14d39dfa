// tests/e2e_run_test.cc - whole runs of the binary against a loopback feed server.
// Checks standard output, the report files and the requests the passes made, byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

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

ScriptedResponse Status(std::string status) {
  ScriptedResponse r;
  r.status = std::move(status);
  r.body = "<html><body>nope</body></html>";
  return r;
}

// ok: both feeds. nocommits: the commits feed is missing. broken: the releases feed answers
// 500. Paths without a route answer 404.
std::vector<std::pair<std::string, ScriptedResponse>> Site() {
  return {{"/ok/p/releases.atom", AtomResponse(kReleasesFeed)},
          {"/ok/p/commits.atom", AtomResponse(kCommitsFeed)},
          {"/nocommits/p/releases.atom", AtomResponse(kReleasesFeed)},
          {"/nocommits/p/commits.atom", Status("404 Not Found")},
          {"/broken/p/releases.atom", Status("500 Internal Server Error")},
          {"/broken/p/commits.atom", AtomResponse(kCommitsFeed)}};
}

const std::vector<E2eGiven> kPrevious = {GivenFile("out/releases.atom", "previous releases\n"),
                                         GivenFile("out/commits.atom", "previous commits\n")};

TEST(E2eRun, Runs) {
  const std::string rel = "/ok/p/releases.atom";
  const std::string com = "/ok/p/commits.atom";
  const E2eCase kCases[] = {
      {.name = "-r -n 2 into an existing directory",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-r", "-n", "2", "-o", "out"},
       .given = {GivenDir("out")},
       .out = Cat({kReleasesHeader, kRelease1, kRelease2}),
       .files = {{"out/releases.atom", Cat({kRelease1, kRelease2})}, {"out/commits.atom", std::nullopt}},
       .requests = Targets({rel})},
      {.name = "default pass, count 1, current directory",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p/releases.atom"},
       .out = Cat({kReleasesHeader, kRelease1}),
       .files = {{"releases.atom", std::string(kRelease1)}},
       .requests = Targets({rel})},
      {.name = "-c alone",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p/", "-c", "-o", "out/"},
       .given = {GivenDir("out")},
       .out = Cat({kCommitsHeader, kCommit1}),
       .files = {{"out/commits.atom", std::string(kCommit1)}},
       .requests = Targets({com})},
      {.name = "-all, -n larger than the feeds, files truncated",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "50", "-o", "out"},
       .given = kPrevious,
       .out = Cat({kReleasesHeader, kRelease1, kRelease2, kCommitsHeader, kCommit1, kCommit2}),
       .files = {{"out/releases.atom", Cat({kRelease1, kRelease2})},
                 {"out/commits.atom", Cat({kCommit1, kCommit2})}},
       .requests = Targets({rel, com})},
      {.name = "-n 0 empties the files",
       .routes = Site(),
       .args = {"--all", "-n=0", "-u", "{base}/ok/p", "-o", "./out"},
       .given = kPrevious,
       .out = Cat({kReleasesHeader, kCommitsHeader}),
       .files = {{"out/releases.atom", ""}, {"out/commits.atom", ""}},
       .requests = Targets({rel, com})},
      {.name = "negative -n",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-c", "-n", "-3", "-o", "out"},
       .given = kPrevious,
       .out = Cat({kCommitsHeader}),
       .files = {{"out/commits.atom", ""}},
       .requests = Targets({com})},
      {.name = "missing output directory ends the run",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-o", "missing"},
       .out = Cat({kReleasesHeader,
                   "创建或清空发布版本文件时出错: open missing/releases.atom: no such file or directory\n"}),
       .files = {{"missing", std::nullopt}},
       .requests = Targets({rel})},
      {.name = "report path linked to /dev/full",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "2", "-o", "out"},
       .given = {GivenLink("out/releases.atom", "/dev/full"),
                 GivenFile("out/commits.atom", "previous commits\n")},
       .out = Cat({kReleasesHeader, kRelease1,
                   "写入发布版本文件时出错: write out/releases.atom: no space left on device\n"}),
       .requests = Targets({rel})},
      {.name = "failed commits pass after a good releases pass",
       .routes = Site(),
       .args = {"-u", "{base}/nocommits/p", "-all", "-o", "out"},
       .given = kPrevious,
       .out = Cat({kReleasesHeader, kRelease1, "http error: 404 Not Found\n",
                   "解析提交记录时出错: {base}/nocommits/p/releases.atom http error: 404 Not Found\n"}),
       .files = {{"out/releases.atom", std::string(kRelease1)}},
       .requests = Targets({"/nocommits/p/releases.atom", "/nocommits/p/commits.atom"})},
      {.name = "failed fetch leaves the report files alone",
       .routes = Site(),
       .args = {"-u", "{base}/broken/p", "-all", "-o", "out"},
       .given = kPrevious,
       .out =
           Cat({"http error: 500 Internal Server Error\n",
                "解析发布版本时出错: {base}/broken/p/releases.atom http error: 500 Internal Server Error\n"}),
       .requests = Targets({"/broken/p/releases.atom"})},
      // The report files are created with 0666 less the umask the program starts with.
      {.name = "umask 022",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "0"},
       .shell = R"(umask 022; "$0" "$@" >/dev/null; stat -c '%a %n' releases.atom commits.atom >&2)",
       .err = "644 releases.atom\n644 commits.atom\n",
       .files = {{"releases.atom", ""}, {"commits.atom", ""}}},
      {.name = "umask 027",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "0"},
       .shell = R"(umask 027; "$0" "$@" >/dev/null; stat -c '%a %n' releases.atom commits.atom >&2)",
       .err = "640 releases.atom\n640 commits.atom\n",
       .files = {{"releases.atom", ""}, {"commits.atom", ""}}},
  };
  RunE2eCases(kCases);
}

// Standard output on a regular file, where blocks go to the report file in batches: what is
// shown and what is stored stay as they are through a pipe, a failed write included.
TEST(E2eRun, StandardOutputOnAFile) {
  const E2eCase kCases[] = {
      {.name = "both passes",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "2", "-o", "out"},
       .given = {GivenDir("out")},
       .shell = R"("$0" "$@" >shown; cat shown; rm shown)",
       .out = Cat({kReleasesHeader, kRelease1, kRelease2, kCommitsHeader, kCommit1, kCommit2}),
       .files = {{"out/releases.atom", Cat({kRelease1, kRelease2})},
                 {"out/commits.atom", Cat({kCommit1, kCommit2})}}},
      {.name = "report path linked to /dev/full",
       .routes = Site(),
       .args = {"-u", "{base}/ok/p", "-all", "-n", "2", "-o", "out"},
       .given = {GivenDir("out"), GivenLink("out/releases.atom", "/dev/full")},
       .shell = R"("$0" "$@" >shown; cat shown; rm shown)",
       .out = Cat({kReleasesHeader, kRelease1,
                   "写入发布版本文件时出错: write out/releases.atom: no space left on device\n"})},
  };
  RunE2eCases(kCases);
}

// Standard output through bash, so that it can be a full device or a pipe nobody reads.
TEST(E2eRun, StandardOutputFailures) {
  const auto row = [](std::string name, std::string shell, std::string err, bool written) {
    E2eCase c{.name = std::move(name),
              .routes = Site(),
              .args = {"-u", "{base}/ok/p", "-all", "-n", "2", "-o", "out"},
              .given = {GivenDir("out")},
              .shell = std::move(shell),
              .err = std::move(err)};
    if (written) {
      c.files = {{"out/releases.atom", Cat({kRelease1, kRelease2})},
                 {"out/commits.atom", Cat({kCommit1, kCommit2})}};
    }
    return c;
  };
  const E2eCase kCases[] = {
      // Printing errors are ignored: the files are written and the status stays 0.
      row("standard output on /dev/full", R"("$0" "$@" >/dev/full; echo "status $?" >&2)", "status 0\n",
          true),
      // No standard output at all: the report file must not take its place and receive every
      // block twice.
      row("standard output closed", R"("$0" "$@" >&-; echo "status $?" >&2)", "status 0\n", true),
      // The reading end is gone before the run starts: the first print, the header, ends the
      // process by SIGPIPE before the report file is opened.
      row("closed pipe", R"(exec 3> >(true); wait $!; "$0" "$@" >&3; echo "status $?" >&2)", "status 141\n",
          false),
  };
  RunE2eCases(kCases);

  // A reader that leaves after the first byte has that byte from the header, and the pass
  // empties its report file right after it. A block larger than the pipe holds makes the
  // next print certain to find the reader gone: SIGPIPE, with an existing report left empty.
  // Smaller blocks may all fit in the pipe first; then the run ends normally or later.
  const std::string big_content(size_t{256} << 10, 'x');
  const std::string big_feed = Cat({R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" href="https://github.com/o/p/releases/tag/v1"/>
    <title>v1</title>
    <content type="text">)",
                                    big_content, "</content>\n  </entry>\n</feed>\n"});
  RunE2eCase({.name = "a reader that leaves after the first byte",
              .routes = {{"/big/p/releases.atom", AtomResponse(big_feed)},
                         {"/big/p/commits.atom", AtomResponse(kCommitsFeed)}},
              .args = {"-u", "{base}/big/p", "-all", "-o", "out"},
              .given = {GivenDir("out"), kPrevious[0], kPrevious[1]},
              .shell = R"("$0" "$@" | head -c1 >/dev/null; echo "status ${PIPESTATUS[0]}" >&2)",
              .err = "status 141\n",
              .files = {{"out/releases.atom", ""}},
              .requests = Targets({"/big/p/releases.atom"})});
}

}  // namespace
