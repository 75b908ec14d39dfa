// tests/e2e_transfer_test.cc - how the body's transfer coding reaches the report: the binary
// against a loopback server sending gzip bodies whole, in several members, cut short or in
// codings never asked for, checked by standard output and the report files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e.h"

namespace {

// Both entries have a usable time and the newer comes first, so a run with -n 5 reports both and a
// run without -n reports v2.0.0 alone.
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

// Report times run eight hours ahead of the feed's UTC: 2024-01-31T00:05:09Z is shown as 08:05:09
// and 2023-12-01T10:00:00Z as 18:00:00. The content is unescaped once, from &lt;p&gt; to <p>.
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
// 16:00 UTC on 29 February plus eight hours is midnight on 1 March, so the date moves as well as
// the hour.
constexpr std::string_view kCommit =
    "提交说明：Fix it\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";
// Each block ends with an empty line and has none inside, so the first "\n\n" closes the first
// block; the + 2 keeps both newlines. A block with a blank line in its content would be cut too
// early here.
constexpr std::string_view kFirstRelease = kReleases.substr(0, kReleases.find("\n\n") + 2);

// `bytes` as the server sends them: already encoded, with this Content-Encoding.
ScriptedResponse Encoded(std::string bytes, std::string encoding) {
  // Built on AtomResponse for its Content-Type; the empty body is replaced below. RunE2eCase still
  // expands placeholders in the body, so the encoded bytes must not happen to contain a name such
  // as {base}.
  ScriptedResponse r = AtomResponse("");
  r.headers.push_back({"Content-Encoding", std::move(encoding)});
  r.body = std::move(bytes);
  return r;
}

// gzip(first half) + gzip(second half): one document in two members.
std::string TwoMembers(std::string_view feed) {
  // The cut is by bytes, wherever it falls in the XML, and an odd byte goes to the second half.
  // The first member alone is an unfinished document, so a reader that stopped there could not
  // produce the expected report.
  const size_t half = feed.size() / 2;
  return GzipCompress(feed.substr(0, half)) + GzipCompress(feed.substr(half));
}

// The last eight bytes of a gzip member are its CRC-32 and length. The compressed data before them
// is complete, so the whole feed can still be unpacked and only the absent trailer shows that the
// body was cut. The input must compress to at least eight bytes, or the subtraction wraps.
std::string CutBeforeTrailer(std::string_view feed) {
  const std::string whole = GzipCompress(feed);
  return whole.substr(0, whole.size() - 8);  // no CRC, no length
}

// What a pass prints when its fetch fails: the message, then the pass's failure line, which
// names the address the run was given (the releases feed's, also in the commits pass).
std::string FetchFailure(std::string_view label, std::string_view feed, std::string_view cause) {
  // {base} stays in the text until RunE2eCase expands it. For the commits pass, `feed` is
  // /p/commits.atom and appears inside the error, while the address after the label is still
  // /p/releases.atom.
  const std::string error = "Get \"{base}" + std::string(feed) + "\": " + std::string(cause);
  return error + "\n" + std::string(label) + " {base}/p/releases.atom " + error + "\n";
}

// A body that fails to decode must leave no report file for its pass, and a failed releases pass
// must also keep the commits feed from being requested.
TEST(E2eTransfer, OnlyAWholeGzipBodyReachesTheReport) {
  const std::vector<std::string> kAll = {"-u", "{base}/p/releases.atom", "-all", "-n", "5", "-o", "out"};
  const std::string kReleasesFailed = "解析发布版本时出错:";
  // Every row gives the directory "out", so a report file that is absent afterwards means the pass
  // stopped before creating it, not that it had nowhere to write.
  const E2eCase kCases[] = {
      {.name = "both feeds in two gzip members",
       .routes = {{"/p/releases.atom", Encoded(TwoMembers(kReleasesFeed), "gzip")},
                  {"/p/commits.atom", Encoded(TwoMembers(kCommitsFeed), "gzip")}},
       .args = kAll,
       .given = {GivenDir("out")},
       .out = Cat({kReleasesHeader, kReleases, kCommitsHeader, kCommit}),
       .files = {{"out/releases.atom", std::string(kReleases)}, {"out/commits.atom", std::string(kCommit)}},
       .requests = Targets({"/p/releases.atom", "/p/commits.atom"})},
      {.name = "releases cut before the gzip trailer: no further pass",
       .routes = {{"/p/releases.atom", Encoded(CutBeforeTrailer(kReleasesFeed), "gzip")},
                  {"/p/commits.atom", Encoded(GzipCompress(kCommitsFeed), "gzip")}},
       .args = kAll,
       .given = {GivenDir("out")},
       .out = FetchFailure(kReleasesFailed, "/p/releases.atom", "truncated gzip body"),
       .files = {{"out/releases.atom", std::nullopt}, {"out/commits.atom", std::nullopt}},
       .requests = Targets({"/p/releases.atom"})},
      {.name = "commits cut before the gzip trailer",
       .routes = {{"/p/releases.atom", Encoded(GzipCompress(kReleasesFeed), "gzip")},
                  {"/p/commits.atom", Encoded(CutBeforeTrailer(kCommitsFeed), "gzip")}},
       .args = {"-u", "{base}/p/releases.atom", "-all", "-o", "out"},
       .given = {GivenDir("out")},
       .out = Cat({kReleasesHeader, kFirstRelease}) +
              FetchFailure("解析提交记录时出错:", "/p/commits.atom", "truncated gzip body"),
       .files = {{"out/releases.atom", std::string(kFirstRelease)}, {"out/commits.atom", std::nullopt}}},
      {.name = "plain bytes labelled gzip",
       .routes = {{"/p/releases.atom", Encoded(std::string(kReleasesFeed), "gzip")}},
       .args = {"-u", "{base}/p/releases.atom", "-r", "-o", "out"},
       .given = {GivenDir("out")},
       .out = FetchFailure(kReleasesFailed, "/p/releases.atom", "invalid gzip body: incorrect header check"),
       .files = {{"out/releases.atom", std::nullopt}}},
      {.name = "a coding never asked for",
       .routes = {{"/p/releases.atom", Encoded("\x1b\x03\x00\xf8\x25\x00\xa2\x8f\xd3\x04", "br")}},
       .args = {"-u", "{base}/p/releases.atom", "-r", "-o", "out"},
       .given = {GivenDir("out")},
       .out = FetchFailure(kReleasesFailed, "/p/releases.atom", "unsupported Content-Encoding \"br\""),
       .files = {{"out/releases.atom", std::nullopt}}},
  };
  RunE2eCases(kCases);
}

}  // namespace
