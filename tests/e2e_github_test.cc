// tests/e2e_github_test.cc - the binary against GitHub-shaped feeds served on loopback.
// A hand-written pair with its expected report files, then GitHub's own feeds of real
// repositories, whose expected blocks are worked out here from the XML by a separate route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadFixture(const std::string& relative) {
  bool ok = false;
  std::string text = ReadFile(SourceDir() + "/tests/data/" + relative, &ok);
  EXPECT_TRUE(ok) << "missing fixture " << relative;
  return text;
}

// Cuts a report into its blocks: each starts with `label` at the start of the text or right
// after the empty line that ends the block before.
std::vector<std::string> SplitBlocks(const std::string& report, std::string_view label) {
  std::vector<size_t> starts;
  for (size_t at = report.find(label); at != std::string::npos; at = report.find(label, at + 1)) {
    if (at == 0 || (at >= 2 && report.compare(at - 2, 2, "\n\n") == 0)) starts.push_back(at);
  }
  std::vector<std::string> blocks;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : report.size();
    blocks.push_back(report.substr(starts[i], end - starts[i]));
  }
  return blocks;
}

std::string Leading(const std::vector<std::string>& blocks, int n) {
  std::string out;
  for (int i = 0; i < n && i < static_cast<int>(blocks.size()); ++i) out += blocks[i];
  return out;
}

// A run of one pass (-r or -c) over `feed` served at /o/r/, reporting `n` records into out/.
E2eCase OnePass(bool commits, const std::string& feed, int n, const std::string& blocks) {
  const std::string name = commits ? "commits.atom" : "releases.atom";
  return {.routes = {{"/o/r/" + name, AtomResponse(feed)}},
          .args = {"-u", "{base}/o/r", commits ? "-c" : "-r", "-n", std::to_string(n), "-o", "out"},
          .given = {GivenDir("out")},
          .out = Cat({commits ? kCommitsHeader : kReleasesHeader, blocks}),
          .files = {{"out/" + name, blocks}},
          .requests = Targets({"/o/r/" + name})};
}

class GithubFixture : public testing::Test {
 protected:
  void SetUp() override {
    releases_feed_ = ReadFixture("github/releases.atom");
    commits_feed_ = ReadFixture("github/commits.atom");
    releases_ = SplitBlocks(ReadFixture("github/releases.expected"), "发布版本：");
    commits_ = SplitBlocks(ReadFixture("github/commits.expected"), "提交说明：");
    ASSERT_EQ(3u, releases_.size());
    ASSERT_EQ(3u, commits_.size());
  }

  // Both passes over both fixtures with -n n: one request per pass, each on a connection of
  // its own.
  E2eCase BothPasses(int n, bool gzip = false) const {
    ScriptedResponse releases = AtomResponse(releases_feed_), commits = AtomResponse(commits_feed_);
    releases.gzip = commits.gzip = gzip;
    const std::string want_releases = Leading(releases_, n), want_commits = Leading(commits_, n);
    return {.name = "-all -n " + std::to_string(n),
            .routes = {{"/o/r/releases.atom", releases}, {"/o/r/commits.atom", commits}},
            .args = {"-u", "{base}/o/r", "-all", "-n", std::to_string(n), "-o", "out"},
            .given = {GivenDir("out")},
            .out = Cat({kReleasesHeader, want_releases, kCommitsHeader, want_commits}),
            .files = {{"out/releases.atom", want_releases}, {"out/commits.atom", want_commits}},
            .requests = Targets({"/o/r/releases.atom", "/o/r/commits.atom"}),
            .connections = 2};
  }

  std::string releases_feed_, commits_feed_;
  std::vector<std::string> releases_, commits_;
};

TEST_F(GithubFixture, AllPassesPrintAndWriteTheLeadingBlocks) {
  std::vector<E2eCase> cases;
  for (const int n : {10, 3, 2, 1, 0, -1}) cases.push_back(BothPasses(n));
  RunE2eCases(cases);
}

// Each pass option alone, and addresses that already name a feed.
TEST_F(GithubFixture, SinglePassesFetchTheirOwnFeed) {
  struct Case {
    std::string address;  // after {base}/o/r
    std::string option;   // "" for none
    bool commits;         // which pass runs
  };
  const Case kCases[] = {
      {"/", "-r", false},
      {"/releases.atom", "", false},
      {"", "-c", true},
      {"/releases.atom", "-c", true},
  };
  for (const Case& c : kCases) {
    E2eCase run = OnePass(c.commits, c.commits ? commits_feed_ : releases_feed_, 2,
                          Leading(c.commits ? commits_ : releases_, 2));
    run.name = "-u {base}/o/r" + c.address + " " + c.option;
    run.args = {"-u", "{base}/o/r" + c.address, "-n", "2", "-o", "out"};
    if (!c.option.empty()) run.args.push_back(c.option);
    run.routes.emplace_back(c.commits ? "/o/r/releases.atom" : "/o/r/commits.atom",
                            AtomResponse(c.commits ? releases_feed_ : commits_feed_));
    SCOPED_TRACE(run.name);
    RunE2eCase(run);
  }
}

// GitHub serves its feeds over HTTPS, gzip-compressed on request.
TEST_F(GithubFixture, ReadsTheFeedsOverTlsAndGzip) {
  E2eCase run = BothPasses(10, true);
  run.serve = E2eServe::kHttps;
  run.trust = E2eTrust::kTestCa;
  RunE2eCase(run);
}

// ---------------------------------------------------------------------------------------------
// GitHub's own feeds. The expected blocks come from a narrow reading of GitHub's output, written
// for this test alone: entries cut out with string searches, the five XML references and numeric
// references decoded once, the RFC 3339 time shifted with timegm. Whatever falls outside that
// shape is reported as a failure of the route rather than guessed.
// What it does not cover, because it refuses such feeds instead of reading them: published or
// issued times, markup or CDATA inside a title or content, named HTML references, attributes other
// than type="html", links that normalising would change (so no xml:base or relative resolution),
// encodings other than UTF-8, other feed kinds. Those are for the reading tests
// (tests/e2e_reading_test.cc and feed/).

struct RouteEntry {
  std::string title, content, link, time;
};

bool IsUnicodeSpaceAt(std::string_view s, size_t i, size_t* len) {
  static constexpr std::string_view kSpaces[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (const std::string_view sp : kSpaces) {
    if (s.substr(i).starts_with(sp)) {
      *len = sp.size();
      return true;
    }
  }
  return false;
}

std::string TrimSpaces(std::string_view s) {
  size_t len = 0;
  for (;;) {
    if (!s.empty() && IsUnicodeSpaceAt(s, 0, &len)) {
      s.remove_prefix(len);
      continue;
    }
    bool cut = false;
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      if (IsUnicodeSpaceAt(s, s.size() - back, &len) && len == back) {
        s.remove_suffix(back);
        cut = true;
        break;
      }
    }
    if (!cut) return std::string(s);
  }
}

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One pass over text as GitHub writes it: every "&" opens one of the XML references.
std::optional<std::string> DecodeOnce(std::string_view s, std::string* why) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) {
      *why = "a bare & at " + std::to_string(i);
      return std::nullopt;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (digits.empty() || *end != '\0' || cp == 0 || (cp >= 0x80 && cp <= 0x9F) ||
          (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        *why = "a numeric reference this route does not decide: &" + std::string(name) + ";";
        return std::nullopt;
      }
      AppendUtf8(out, cp);
    } else {
      *why = "a named reference outside XML's five: &" + std::string(name) + ";";
      return std::nullopt;
    }
    i = semi + 1;
  }
  return out;
}

// The element `name` directly in `entry`, written <name> or <name type="html">; nullopt when
// absent. Raw content as written, between the tags.
std::optional<std::string> RawChild(const std::string& entry, const std::string& name, std::string* why) {
  const std::regex open("<" + name + R"re(((?:\s+[a-z]+="[^"]*")*)\s*(/?)>)re");
  std::smatch m;
  if (!std::regex_search(entry, m, open)) return std::nullopt;
  const std::string attributes = m[1].str();
  if (!attributes.empty() && attributes != R"re( type="html")re") {
    *why = "<" + name + "> with attributes" + attributes;
    return std::nullopt;
  }
  if (m[2].length() > 0) return std::string();
  const size_t begin = static_cast<size_t>(m.position(0) + m.length(0));
  const size_t end = entry.find("</" + name + ">", begin);
  if (end == std::string::npos) {
    *why = "no </" + name + ">";
    return std::nullopt;
  }
  std::string raw = entry.substr(begin, end - begin);
  if (raw.find('<') != std::string::npos) {
    *why = "markup inside <" + name + ">";
    return std::nullopt;
  }
  return raw;
}

// RFC 3339 as GitHub writes it, shown eight hours ahead of UTC.
std::optional<std::string> ShowTime(const std::string& text, std::string* why) {
  static const std::regex kForm(
      R"re((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|([+-])(\d{2}):(\d{2})))re");
  std::smatch m;
  if (!std::regex_match(text, m, kForm)) {
    *why = "a time this route does not read: " + text;
    return std::nullopt;
  }
  std::tm civil{};
  civil.tm_year = std::stoi(m[1]) - 1900;
  civil.tm_mon = std::stoi(m[2]) - 1;
  civil.tm_mday = std::stoi(m[3]);
  civil.tm_hour = std::stoi(m[4]);
  civil.tm_min = std::stoi(m[5]);
  civil.tm_sec = std::stoi(m[6]);
  time_t instant = timegm(&civil);
  if (m[7] != "Z") {
    const int offset = std::stoi(m[9]) * 3600 + std::stoi(m[10]) * 60;
    instant += m[8] == "+" ? -offset : offset;
  }
  instant += 8 * 3600;
  std::tm shown{};
  gmtime_r(&instant, &shown);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &shown);
  return std::string(buf);
}

// The first <link> whose rel is "alternate", missing or empty.
std::optional<std::string> AlternateLink(const std::string& entry, std::string* why) {
  static const std::regex kLink(R"re(<link\s([^>]*?)/?>)re");
  static const std::regex kAttribute(R"re(([a-z]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(entry.begin(), entry.end(), kLink); it != std::sregex_iterator();
       ++it) {
    const std::string attributes = (*it)[1].str();
    std::optional<std::string> rel, href;
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), kAttribute);
         a != std::sregex_iterator(); ++a) {
      if ((*a)[1] == "rel") rel = (*a)[2].str();
      if ((*a)[1] == "href") href = (*a)[2].str();
    }
    if (rel && !rel->empty() && *rel != "alternate") continue;
    if (!href) return std::string();
    std::optional<std::string> decoded = DecodeOnce(*href, why);
    if (!decoded) return std::nullopt;
    // Only addresses that come back from normalising unchanged.
    static const std::regex kPlain(R"re((https?://[A-Za-z0-9.-]+)?/[A-Za-z0-9._~/+@:=,-]*)re");
    if (!std::regex_match(*decoded, kPlain)) {
      *why = "a link this route does not normalise: " + *decoded;
      return std::nullopt;
    }
    return decoded;
  }
  return std::string();
}

std::optional<std::vector<RouteEntry>> ReadGithubFeed(const std::string& xml, std::string* why) {
  std::vector<RouteEntry> entries;
  for (size_t at = xml.find("<entry>"); at != std::string::npos; at = xml.find("<entry>", at)) {
    const size_t end = xml.find("</entry>", at);
    if (end == std::string::npos) {
      *why = "an unclosed entry";
      return std::nullopt;
    }
    const std::string entry = xml.substr(at, end - at);
    at = end;
    if (entry.find("<published") != std::string::npos || entry.find("<issued") != std::string::npos) {
      *why = "an entry with a published time";
      return std::nullopt;
    }
    RouteEntry e;
    std::optional<std::string> title = RawChild(entry, "title", why);
    std::optional<std::string> updated = RawChild(entry, "updated", why);
    if (!why->empty() || !title || !updated) {
      if (why->empty()) *why = "an entry without a title or an updated time";
      return std::nullopt;
    }
    std::optional<std::string> content = RawChild(entry, "content", why);
    if (!why->empty()) return std::nullopt;
    std::optional<std::string> text = DecodeOnce(TrimSpaces(*title), why);
    std::optional<std::string> notes = DecodeOnce(TrimSpaces(content.value_or("")), why);
    std::optional<std::string> time = ShowTime(TrimSpaces(*updated), why);
    std::optional<std::string> link = AlternateLink(entry, why);
    if (!text || !notes || !time || !link) return std::nullopt;
    entries.push_back({*text, *notes, *link, *time});
  }
  return entries;
}

std::string ReleaseBlock(const RouteEntry& e) {
  return "发布版本：" + e.title + "\n发布时间：" + e.time + "\n发布说明：" + e.content + "\n版本链接：" +
         e.link + "\n\n";
}

std::string CommitBlock(const RouteEntry& e) {
  return "提交说明：" + e.title + "\n提交时间：" + e.time + "\n详细链接：" + e.link + "\n\n";
}

struct CorpusFeed {
  std::string path;
  bool commits;  // a commits feed, else releases (or tags, read as releases)
};

std::vector<CorpusFeed> PristineGithubFeeds() {
  std::vector<CorpusFeed> feeds;
  const std::string dir = CorpusDir() + "/github";
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (name.ends_with("__commits.atom"))
      feeds.push_back({item.path().string(), true});
    else if (name.ends_with("__releases.atom") || name.ends_with("__tags.atom"))
      feeds.push_back({item.path().string(), false});
  }
  std::sort(feeds.begin(), feeds.end(),
            [](const CorpusFeed& a, const CorpusFeed& b) { return a.path < b.path; });
  return feeds;
}

// Each real feed through the binary with every entry reported, against the separate route.
TEST(GithubCorpus, EveryPristineFeedGivesTheBlocksOfItsEntries) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus on this machine";
  const std::vector<CorpusFeed> feeds = PristineGithubFeeds();
  ASSERT_FALSE(feeds.empty());
  int releases_feeds = 0, commits_feeds = 0;
  for (const CorpusFeed& feed : feeds) {
    SCOPED_TRACE(feed.path);
    bool ok = false;
    const std::string xml = ReadFile(feed.path, &ok);
    ASSERT_TRUE(ok);
    std::string why;
    const std::optional<std::vector<RouteEntry>> entries = ReadGithubFeed(xml, &why);
    ASSERT_TRUE(entries.has_value()) << "outside the route's reach: " << why;
    ASSERT_FALSE(entries->empty());

    std::string blocks;
    for (const RouteEntry& e : *entries) blocks += feed.commits ? CommitBlock(e) : ReleaseBlock(e);
    ++(feed.commits ? commits_feeds : releases_feeds);
    RunE2eCase(OnePass(feed.commits, xml, 100, blocks));
  }
  EXPECT_GT(releases_feeds, 0);
  EXPECT_GT(commits_feeds, 0);
}

// Hand-written first blocks of a few real feeds, as a check on the route above as much as on
// the binary: a plain one, one with relative links and summer offsets, and a commit whose
// merge title quotes its branch.
TEST(GithubCorpus, FirstBlocksOfRealFeeds) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus on this machine";
  struct Case {
    std::string file;
    bool commits;
    std::string want;
  };
  const Case kCases[] = {
      {"python__cpython__releases.atom", false,
       "发布版本：v3.12.14\n发布时间：2026-08-12 21:57:54\n发布说明：<p>Python 3.12.14</p>\n"
       "版本链接：https://github.com/python/cpython/releases/tag/v3.12.14\n\n"},
      {"gulpjs__gulp__releases.atom", false,
       "发布版本：v3.9.0\n发布时间：2015-06-02 05:49:41\n发布说明：<p>3.9.0</p>\n"
       "版本链接：/gulpjs/gulp/releases/tag/v3.9.0\n\n"},
      {"ExtraLudic__labyrinth__commits.atom", true,
       "提交说明：Merge branch 'master' of https://github.com/ExtraLudic/labyrinth\n"
       "提交时间：2018-01-25 22:11:26\n"
       "详细链接：https://github.com/ExtraLudic/labyrinth/commit/"
       "638d3f53ba65d6c510110a8a147ce501ae4c1b0a\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    bool ok = false;
    const std::string xml = ReadFile(CorpusDir() + "/github/" + c.file, &ok);
    ASSERT_TRUE(ok);
    RunE2eCase(OnePass(c.commits, xml, 1, c.want));
  }
}

}  // namespace
