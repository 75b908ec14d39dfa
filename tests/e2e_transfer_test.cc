// tests/e2e_transfer_test.cc - how the body's transfer coding reaches the report: the binary
// against a loopback server sending gzip bodies whole, in several members, cut short or in
// codings never asked for, checked by standard output and the report files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::string_view kReleasesFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Release notes from p</title>
  <entry>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v2.0.0"/>
    <title>v2.0.0</title>
    <content type="html">&lt;p&gt;Big&lt;/p&gt;</content>
  </entry>
  <entry>
    <updated>2023-12-01T10:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v1.9.0"/>
    <title>v1.9.0</title>
    <content type="html">&lt;p&gt;Small&lt;/p&gt;</content>
  </entry>
</feed>
)";

constexpr std::string_view kCommitsFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Recent Commits to p:main</title>
  <entry>
    <updated>2024-02-29T16:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/commit/abc"/>
    <title>Fix it</title>
  </entry>
</feed>
)";

constexpr std::string_view kReleases =
    "发布版本：v2.0.0\n"
    "发布时间：2024-01-31 08:05:09\n"
    "发布说明：<p>Big</p>\n"
    "版本链接：https://github.com/o/p/releases/tag/v2.0.0\n"
    "\n"
    "发布版本：v1.9.0\n"
    "发布时间：2023-12-01 18:00:00\n"
    "发布说明：<p>Small</p>\n"
    "版本链接：https://github.com/o/p/releases/tag/v1.9.0\n"
    "\n";
constexpr std::string_view kCommit =
    "提交说明：Fix it\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";
constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

// `feed` as the server sends it: bytes already encoded, with this Content-Encoding.
ScriptedResponse Encoded(std::string bytes, std::string encoding) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "application/atom+xml; charset=utf-8"}, {"Content-Encoding", encoding}};
  r.body = std::move(bytes);
  return r;
}

// gzip(first half) + gzip(second half): one document in two members.
std::string TwoMembers(std::string_view feed) {
  const size_t half = feed.size() / 2;
  return GzipCompress(feed.substr(0, half)) + GzipCompress(feed.substr(half));
}

std::string CutBeforeTrailer(std::string_view feed) {
  const std::string whole = GzipCompress(feed);
  return whole.substr(0, whole.size() - 8);  // no CRC, no length
}

struct TransferCase {
  std::string name;
  ScriptedResponse releases, commits;  // served at /p/releases.atom and /p/commits.atom
  std::vector<std::string> pass_options;
  // Expected standard output; ADDR and COMMITS stand for the two feeds' addresses. A pass's
  // failure line names the address the run was given, also in the commits pass.
  std::string out;
  std::optional<std::string> releases_file, commits_file;  // nullopt: the file is not written
};

std::string Replace(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(TransferCoding, OnlyAWholeGzipBodyReachesTheReport) {
  const std::string truncated = "Get \"ADDR\": truncated gzip body";
  const std::string not_gzip = "Get \"ADDR\": invalid gzip body: incorrect header check";
  const std::string brotli = "Get \"ADDR\": unsupported Content-Encoding \"br\"";
  const TransferCase cases[] = {
      {"both feeds in two gzip members",
       Encoded(TwoMembers(kReleasesFeed), "gzip"),
       Encoded(TwoMembers(kCommitsFeed), "gzip"),
       {"-all", "-n", "5"},
       std::string(kReleasesHeader) + std::string(kReleases) + std::string(kCommitsHeader) +
           std::string(kCommit),
       std::string(kReleases),
       std::string(kCommit)},
      {"releases cut before the gzip trailer",
       Encoded(CutBeforeTrailer(kReleasesFeed), "gzip"),
       Encoded(GzipCompress(kCommitsFeed), "gzip"),
       {"-all", "-n", "5"},
       truncated + "\n解析发布版本时出错: ADDR " + truncated + "\n",
       std::nullopt,
       std::nullopt},
      {"commits cut before the gzip trailer",
       Encoded(GzipCompress(kReleasesFeed), "gzip"),
       Encoded(CutBeforeTrailer(kCommitsFeed), "gzip"),
       {"-all", "-n", "1"},
       std::string(kReleasesHeader) + std::string(kReleases.substr(0, kReleases.find("\n\n") + 2)) +
           Replace(truncated, "ADDR", "COMMITS") + "\n解析提交记录时出错: ADDR " +
           Replace(truncated, "ADDR", "COMMITS") + "\n",
       std::string(kReleases.substr(0, kReleases.find("\n\n") + 2)),
       std::nullopt},
      {"plain bytes labelled gzip",
       Encoded(std::string(kReleasesFeed), "gzip"),
       {},
       {"-r"},
       not_gzip + "\n解析发布版本时出错: ADDR " + not_gzip + "\n",
       std::nullopt,
       std::nullopt},
      {"a coding never asked for",
       Encoded("\x1b\x03\x00\xf8\x25\x00\xa2\x8f\xd3\x04", "br"),
       {},
       {"-r"},
       brotli + "\n解析发布版本时出错: ADDR " + brotli + "\n",
       std::nullopt,
       std::nullopt},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.Route("/p/releases.atom", c.releases);
    server.Route("/p/commits.atom", c.commits);
    const TempDir cwd;
    std::filesystem::create_directory(cwd.Join("out"));
    const std::string address = server.Url("/p/releases.atom");
    ProcessOptions options;
    options.argv = {RepofeedBinary(), "-u", address};
    options.argv.insert(options.argv.end(), c.pass_options.begin(), c.pass_options.end());
    options.argv.insert(options.argv.end(), {"-o", "out"});
    options.cwd = cwd.path();
    const ProcessResult got = RunProcess(options);
    ASSERT_EQ("", got.error);
    EXPECT_FALSE(got.timed_out);
    EXPECT_EQ(0, got.exit_code);
    EXPECT_EQ("", got.err);
    EXPECT_EQ(Replace(Replace(c.out, "ADDR", address), "COMMITS", server.Url("/p/commits.atom")), got.out);
    bool ok = false;
    const std::string releases = ReadFile(cwd.Join("out/releases.atom"), &ok);
    EXPECT_EQ(c.releases_file, ok ? std::optional<std::string>(releases) : std::nullopt);
    const std::string commits = ReadFile(cwd.Join("out/commits.atom"), &ok);
    EXPECT_EQ(c.commits_file, ok ? std::optional<std::string>(commits) : std::nullopt);
  }
}

}  // namespace
