// tests/corpus_test.cc - every document of the shared corpus read in place.
// Every document goes through ReadFeed: none may crash or hang,
// and GitHub's own feeds must give exactly the entries they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/feed_testing.h"
#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;

// Documents are read from a corpus directory on disk and put through the feed reader. One test
// feeds it every document while a Watchdog thread limits the time each may take; a second compares
// the size and the first and last entries of a table of GitHub feeds; a third compares three feeds
// value by value. All three are skipped where the corpus is not installed, so a passing run
// elsewhere says nothing about these documents.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends the test program, naming the document, when one document takes far longer than
// any reading should; a hang then fails the test instead of stalling it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
  // Stops the thread before the members it uses go away. Setting done_ under the mutex keeps the
  // change from falling between the thread's check of its condition and its sleep, where the
  // wake-up would be lost.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    cv_.notify_all();
    thread_.join();
  }

  // Starts the clock for one document and ends it for the one before. There is no separate stop:
  // the last document's clock runs until the Watchdog is destroyed.
  void Start(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      name_ = name;
      // The steady clock is not moved by changes to the system time, which could otherwise end a
      // run early or hide a hang.
      started_ = std::chrono::steady_clock::now();
      // The changed number is how Watch learns that another document has begun; the name alone
      // could repeat.
      ++generation_;
    }
    cv_.notify_all();
  }

 private:
  // Runs on the watchdog's own thread and holds the mutex except while it waits, so name, start
  // time and generation are read as one consistent set.
  void Watch() {
    std::unique_lock<std::mutex> lock(mu_);
    // Nothing is timed before the first Start, so the set-up before it may take as long as it
    // likes.
    cv_.wait(lock, [&] { return done_ || generation_ != 0; });
    while (!done_) {
      // Example: with generation 1 the thread sleeps until start plus limit. If Start makes it 2
      // before then, the wait returns true and the loop comes round with a new deadline; if it is
      // still 1 at the deadline, the document is stuck.
      const uint64_t generation = generation_;
      const auto deadline = started_ + limit_;
      // With a condition, wait_until returns false only when the deadline has passed and the
      // condition still does not hold; spurious wake-ups go back to sleep.
      if (cv_.wait_until(lock, deadline, [&] { return done_ || generation_ != generation; })) continue;
      std::fprintf(stderr, "ReadFeed did not finish within %lld s: %s\n",
                   static_cast<long long>(limit_.count()), name_.c_str());
      // _Exit need not flush open streams, so the message is pushed out by hand first.
      std::fflush(stderr);
      // The main thread is still inside ReadFeed and cannot be unwound. _Exit ends the process
      // without running destructors or exit handlers, which could wait for that thread or use what
      // it holds.
      std::_Exit(1);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  // Zero means no document has been started yet; Start only ever counts up.
  uint64_t generation_ = 0;
  std::string name_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Must stay the last member. Members are initialised in declaration order, and the thread enters
  // Watch at once, so the mutex, the condition variable and the state have to exist by then.
  std::thread thread_;
};

TEST(Corpus, EveryDocumentIsReadOrRefused) {
  const std::string dir = CorpusDir();
  // A missing corpus skips the test, whereas a corpus directory without documents fails it further
  // down.
  if (dir.empty() || !fs::is_directory(dir)) GTEST_SKIP() << "no corpus on this machine";
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file() && item.path().extension() != ".md") files.push_back(item.path());
  }
  // Directory iteration has no fixed order; sorting makes the documents run, and fail, in the same
  // order each time.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  // The limit holds for each document, not for the whole corpus. The object is created after the
  // skip and the listing, so neither counts against it.
  Watchdog watchdog(std::chrono::seconds(60));
  size_t read = 0;
  for (const fs::path& path : files) {
    const std::string body = ReadFile(path);
    // Called once the file is in memory, so that reading this document from disk is not timed with
    // it.
    watchdog.Start(path.string());
    const Result<std::vector<FeedEntry>> got = ReadFeed(body);
    // Both outcomes are acceptable for a single document. Only the share of documents read,
    // checked after the loop, tells a working reader from one that refuses everything.
    if (got.Ok()) {
      ++read;
    } else {
      // A refusal must still say why, on one line.
      EXPECT_FALSE(got.error.message.empty()) << path;
      EXPECT_EQ(std::string::npos, got.error.message.find('\n')) << path << ": " << got.error.message;
    }
  }
  // Most of the corpus is well-formed feeds; a reader that refused them all would be broken.
  EXPECT_GT(read, files.size() / 2);
}

// Expected values were taken from the XML itself by a separate XML parser, applying the
// rules by hand: title trimmed and decoded once, the first link whose rel is missing,
// empty or "alternate", published else updated, converted to UTC.
struct WantValues {
  std::string title;
  std::string link;
  std::string time;  // UTC
};

// What is checked of one feed: the number of entries, the values of the two at its ends, and the
// size and beginning of the first entry's content. The whole content would make the table
// unwieldy, as one runs to 14026 bytes.
struct GithubFeed {
  std::string file;
  size_t entries;
  WantValues first;
  // The last entry by position, not the oldest. In the python__cpython feed it is v3.13.14 of
  // 12:24:04, though v3.14.6 just before it dates from 10:03:53 that day.
  WantValues last;
  // Counts bytes of UTF-8 after the text is finished, not characters. In the last row the tags
  // take 7 bytes, six Hangul syllables 18 and two spaces 2, which makes 27.
  size_t first_content_bytes;
  // Only a prefix where the content is long, but the whole of it where it is short, as with the 15
  // bytes of "<p>v1.95.79</p>".
  std::string first_content_start;
};

// Links are expected as the feed holds them, so the two feeds with relative links keep
// "/gulpjs/..." and "/skyzyx/..." without a host. In the boostorg__decimal row the empty prefix
// matches anything, so there the byte count of 0 is what proves that the content is empty.
const GithubFeed kGithubFeeds[] = {
    {"AlejandroCamba__ngx-admin-panel__releases.atom",
     3,
     {"v1.1.1", "https://github.com/AlejandroCamba/ngx-admin-panel/releases/tag/v1.1.1",
      "2020-12-08T14:16:06Z"},
     {"v1.0.0", "https://github.com/AlejandroCamba/ngx-admin-panel/releases/tag/v1.0.0",
      "2020-11-04T19:59:13Z"},
     355,
     "<h2><a href=\"https://github.com/AlejandroCamba/ngx-admin-pan"},
    {"ExtraLudic__labyrinth__commits.atom",
     20,
     {"Merge branch 'master' of https://github.com/ExtraLudic/labyrinth",
      "https://github.com/ExtraLudic/labyrinth/commit/638d3f53ba65d6c510110a8a147ce501ae4c1b0a",
      "2018-01-25T14:11:26Z"},
     {"onboarding complete with generation working",
      "https://github.com/ExtraLudic/labyrinth/commit/d6ef46bdbd4cdf4864cef6697615e4dcb0e611a2",
      "2018-01-22T17:43:40Z"},
     123,
     "<pre style='white-space:pre-wrap;width:81ex'>Merge branch &#"},
    {"JoshuaCMcMahon__Methasoft-Helper-Revised__releases.atom",
     3,
     {"Version 1.01", "https://github.com/JoshuaCMcMahon/Methasoft-Helper-Revised/releases/tag/v1.01",
      "2022-05-27T17:24:27Z"},
     {"release", "https://github.com/JoshuaCMcMahon/Methasoft-Helper-Revised/releases/tag/release",
      "2022-05-27T04:00:03Z"},
     101,
     "<p>Added an AutoUpdater to the script to automatically pull "},
    {"MoonshotAI__kimi-code__commits.atom",
     20,
     {"feat: add all-sessions picker with name search (#779)",
      "https://github.com/MoonshotAI/kimi-code/commit/2746c71c47058d9a3bb73e27a07ebfcf44bf4119",
      "2026-06-15T13:31:30Z"},
     {"ci: release packages (#717)",
      "https://github.com/MoonshotAI/kimi-code/commit/93928066dc308052de8c4a48e9c10b2f3dba361b",
      "2026-06-14T01:12:54Z"},
     650,
     "<pre style='white-space:pre-wrap;width:81ex'>feat: add all-s"},
    {"astral-sh__ty__releases.atom",
     10,
     {"0.0.1-alpha.34", "https://github.com/astral-sh/ty/releases/tag/0.0.1-alpha.34",
      "2025-12-12T18:30:16Z"},
     {"0.0.1-alpha.25", "https://github.com/astral-sh/ty/releases/tag/0.0.1-alpha.25",
      "2025-10-29T19:41:11Z"},
     14026,
     "<h2>Release Notes</h2>\n<p>Released on 2025-12-12.</p>\n<h3>Bu"},
    {"astral-sh__uv__commits.atom",
     20,
     {"Disable known GitHub cache clients in release workflows (#21168)",
      "https://github.com/astral-sh/uv/commit/5cc226096ea4424d021be17259bae51d761a827b",
      "2026-08-17T22:20:40Z"},
     {"Do not treat a URL ending in `.py` as a script path (#21144)",
      "https://github.com/astral-sh/uv/commit/155db7c0b3a06b8c5d2a1b8315609ea7e200a6a7",
      "2026-08-16T17:50:47Z"},
     169,
     "<pre style='white-space:pre-wrap;width:81ex'>Disable known G"},
    {"boehmod__LauncherRelease__releases.atom",
     3,
     {"BoehMod Launcher v1.1.0", "https://github.com/boehmod/LauncherRelease/releases/tag/v1.1.0",
      "2019-12-25T00:25:46Z"},
     {"BoehMod Launcher v1.0.0", "https://github.com/boehmod/LauncherRelease/releases/tag/v1.0.0",
      "2019-08-30T23:16:02Z"},
     6512,
     "<h2>BoehMod Launcher - Release 1.1.0</h2>\n<ul>\n<li><g-emoji "},
    {"boostorg__decimal__tags.atom",
     10,
     {"v6.0.1", "https://github.com/boostorg/decimal/releases/tag/v6.0.1", "2026-01-27T18:23:42Z"},
     {"v3.0.1", "https://github.com/boostorg/decimal/releases/tag/v3.0.1", "2025-01-20T15:06:00Z"},
     0,
     ""},
    {"brave__brave-browser__releases.atom",
     10,
     {"v1.95.79", "https://github.com/brave/brave-browser/releases/tag/v1.95.79", "2026-08-18T07:20:18Z"},
     {"Nightly v1.95.72 (Chromium 152.0.7977.42)",
      "https://github.com/brave/brave-browser/releases/tag/v1.95.72", "2026-08-14T14:00:36Z"},
     15,
     "<p>v1.95.79</p>"},
    {"dscalzi__HeliosLauncher__releases.atom",
     10,
     {"Release v1.7.0 - Rebrand to Helios Launcher, Various Fixes.",
      "https://github.com/dscalzi/HeliosLauncher/releases/tag/v1.7.0", "2019-10-17T23:58:23Z"},
     {"Release v1.1.0 - New AutoUpdater Behavior on macOS",
      "https://github.com/dscalzi/HeliosLauncher/releases/tag/v1.1.0", "2019-09-06T06:34:43Z"},
     3441,
     "<h2>Release v1.7.0</h2>\n<p>The project has been rebranded to"},
    {"gulpjs__gulp__releases.atom",
     10,
     {"v3.9.0", "/gulpjs/gulp/releases/tag/v3.9.0", "2015-06-01T21:49:41Z"},
     {"v3.8.3", "/gulpjs/gulp/releases/tag/v3.8.3", "2014-06-26T21:17:51Z"},
     12,
     "<p>3.9.0</p>"},
    {"pauldix__feedzirra__commits.atom",
     20,
     {"Remove pending specs",
      "https://github.com/pauldix/feedzirra/commit/515b1671192e8270a478c0d41dd4f894f6c0b734",
      "2013-11-26T14:12:50Z"},
     {"Consistently return boolean",
      "https://github.com/pauldix/feedzirra/commit/fab215dd4f4820be9e5297080a71ce1b9343117b",
      "2013-11-20T21:58:50Z"},
     447,
     "<pre style='white-space:pre-wrap;width:81ex'>Remove pending "},
    {"python__cpython__releases.atom",
     10,
     {"v3.12.14", "https://github.com/python/cpython/releases/tag/v3.12.14", "2026-08-12T13:57:54Z"},
     {"v3.13.14", "https://github.com/python/cpython/releases/tag/v3.13.14", "2026-06-10T12:24:04Z"},
     21,
     "<p>Python 3.12.14</p>"},
    {"simplilearn-github__Pipeline_Script__commits.atom",
     6,
     {"Create Jenkinsfile",
      "https://github.com/simplilearn-github/Pipeline_Script/commit/8462dc3181f73875ee5afec365ee758687abd4ab",
      "2018-12-08T10:37:06Z"},
     {"Initial commit",
      "https://github.com/simplilearn-github/Pipeline_Script/commit/e0d33e69b4cd21ad657be0cef578d87c552edfd4",
      "2018-12-08T08:21:54Z"},
     69,
     "<pre style='white-space:pre-wrap;width:81ex'>Create Jenkinsf"},
    {"skyzyx__signer__releases.atom",
     6,
     {"1.1.0", "/skyzyx/signer/releases/tag/1.1.0", "2015-02-12T23:30:50Z"},
     {"Big Bang", "/skyzyx/signer/releases/tag/1.0", "2014-10-23T10:09:31Z"},
     21,
     "<p>Format fixing.</p>"},
    {"sparklemotion__nokogiri__commits.atom",
     20,
     {"Updated changelog with merged pull requests #887 and #931",
      "https://github.com/sparklemotion/nokogiri/commit/233489ddfe4698b24dfcdc1daf3ca15bc880e4b1",
      "2013-07-02T15:17:16Z"},
     {"build_all now uses ruby 1.9.3 to build everything.",
      "https://github.com/sparklemotion/nokogiri/commit/b1483de363524c882b5e682a3d3a6e6ab5d7511b",
      "2013-06-10T14:33:56Z"},
     108,
     "<pre style='white-space:pre-wrap;width:81ex'>Updated changel"},
    {"tarlepp__topo-incidents__releases.atom",
     10,
     {"Arrived late for lessons", "https://github.com/tarlepp/topo-incidents/releases/tag/2023-11-01",
      "2023-11-04T13:39:04Z"},
     {"School started...", "https://github.com/tarlepp/topo-incidents/releases/tag/2023-08-09",
      "2023-08-23T16:20:30Z"},
     11,
     "No content."},
    {"voidlinux__void-packages__commits.atom",
     20,
     {"python-backports.shutil_get_terminal_size: fix update-check/distfile",
      "https://github.com/voidlinux/void-packages/commit/a7fc47bdd74f3c45470f3c62e36201f74b23e0a3",
      "2016-04-28T11:47:18Z"},
     {"python-blinker: fix update-check/distfile",
      "https://github.com/voidlinux/void-packages/commit/e1dfa595988bef2305205ceb6aa42e165f302e0e",
      "2016-04-28T11:22:53Z"},
     119,
     "<pre style='white-space:pre-wrap;width:81ex'>python-backport"},
    {"woy0en__Shiba-distribution__releases.atom",
     4,
     {"v1.1.0", "https://github.com/woy0en/Shiba-distribution/releases/tag/v1.1.0", "2024-07-26T12:28:37Z"},
     {"Release v1.0.1", "https://github.com/woy0en/Shiba-distribution/releases/tag/v1.0.1",
      "2024-07-25T19:56:04Z"},
     27,
     "<p>샘플 제작 완료</p>"},
};

void ExpectValues(const WantValues& want, const FeedEntry& got) {
  EXPECT_EQ(want.title, FinishText(got.title));
  EXPECT_EQ(want.link, FinishText(got.link));
  // Guards the dereference below. A fatal failure leaves only this helper, so the calling test
  // carries on with its remaining checks.
  ASSERT_TRUE(got.published.has_value());
  EXPECT_EQ(want.time, IsoUtc(*got.published));
  // The offset is checked apart from the time: a feed that writes its dates with an offset must
  // come out converted to UTC, not merely name the same instant.
  EXPECT_EQ(0, got.published->utc_offset);
}

TEST(Corpus, GithubFeedsGiveTheirEntries) {
  const std::string dir = CorpusDir();
  // Asks for the github directory itself, so a corpus that lacks just this part skips the test
  // too.
  if (dir.empty() || !fs::is_directory(fs::path(dir) / "github")) GTEST_SKIP() << "no corpus on this machine";
  for (const GithubFeed& feed : kGithubFeeds) {
    SCOPED_TRACE(feed.file);
    const std::string body = ReadFile(fs::path(dir) / "github" / feed.file);
    // ReadFile gives an empty string for a file it cannot open, so a feed that is listed but
    // absent stops here and is not mistaken for a parsing failure.
    ASSERT_FALSE(body.empty());
    const Result<std::vector<FeedEntry>> got = ReadFeed(body);
    ASSERT_TRUE(got.Ok()) << got.error.message;
    // Fatal, because front() and back() below need a non-empty list; the table's counts are all
    // above zero. A fatal failure ends the whole test, so the feeds after this one are then not
    // looked at.
    ASSERT_EQ(feed.entries, got->size());
    {
      SCOPED_TRACE("first entry");
      ExpectValues(feed.first, got->front());
      // Size and beginning are compared together: the size catches text lost or decoded
      // differently further on, which the prefix alone would miss.
      const std::string content = FinishText(got->front().content);
      EXPECT_EQ(feed.first_content_bytes, content.size());
      EXPECT_TRUE(content.starts_with(feed.first_content_start)) << content;
    }
    {
      SCOPED_TRACE("last entry");
      ExpectValues(feed.last, got->back());
    }
    // The entries between first and last have no wanted values in the table, so they are only
    // required to have a time and a link. The title serves to identify the entry in a failure.
    for (const FeedEntry& entry : *got) {
      const std::string title = FinishText(entry.title);
      EXPECT_TRUE(entry.published.has_value()) << title;
      EXPECT_FALSE(FinishText(entry.link).empty()) << title;
    }
  }
}

TEST(Corpus, GithubFeedsEntryByEntry) {
  const std::string dir = CorpusDir();
  if (dir.empty() || !fs::is_directory(fs::path(dir) / "github")) GTEST_SKIP() << "no corpus on this machine";
  // One feed with its complete list of entries, in document order. In the first feed v3.12.14 of
  // 13:57:54 stands before v3.11.16 of 23:09:22 on the same day, so the lists must not be sorted
  // by date.
  struct Exact {
    std::string file;
    std::vector<WantEntry> entries;
  };
  // A release feed with entries out of date order, a commits feed, and a 2015 feed with
  // relative links and offsets; every value checked.
  const Exact kExact[] = {
      {"python__cpython__releases.atom",
       {
           {"v3.12.14", "<p>Python 3.12.14</p>", "https://github.com/python/cpython/releases/tag/v3.12.14",
            Utc(2026, 8, 12, 13, 57, 54)},
           {"v3.11.16", "<p>Python 3.11.16</p>", "https://github.com/python/cpython/releases/tag/v3.11.16",
            Utc(2026, 8, 12, 23, 9, 22)},
           {"v3.10.21", "<p>Python 3.10.21</p>", "https://github.com/python/cpython/releases/tag/v3.10.21",
            Utc(2026, 8, 12, 23, 9, 12)},
           {"v3.14.7", "<p>Python 3.14.7</p>", "https://github.com/python/cpython/releases/tag/v3.14.7",
            Utc(2026, 8, 5, 10, 29, 49)},
           {"v3.13.15", "<p>Python 3.13.15</p>", "https://github.com/python/cpython/releases/tag/v3.13.15",
            Utc(2026, 8, 5, 12, 34, 56)},
           {"v3.15.0rc1", "<p>Python 3.15.0rc1</p>",
            "https://github.com/python/cpython/releases/tag/v3.15.0rc1", Utc(2026, 8, 4, 11, 7, 27)},
           {"v3.15.0b4", "<p>Python 3.15.0b4</p>", "https://github.com/python/cpython/releases/tag/v3.15.0b4",
            Utc(2026, 7, 18, 7, 57, 43)},
           {"v3.15.0b3", "<p>Python 3.15.0b3</p>", "https://github.com/python/cpython/releases/tag/v3.15.0b3",
            Utc(2026, 6, 23, 9, 35, 49)},
           {"v3.14.6", "<p>Python 3.14.6</p>", "https://github.com/python/cpython/releases/tag/v3.14.6",
            Utc(2026, 6, 10, 10, 3, 53)},
           {"v3.13.14", "<p>Python 3.13.14</p>", "https://github.com/python/cpython/releases/tag/v3.13.14",
            Utc(2026, 6, 10, 12, 24, 4)},
       }},
      {"simplilearn-github__Pipeline_Script__commits.atom",
       {
           {"Create Jenkinsfile", "<pre style='white-space:pre-wrap;width:81ex'>Create Jenkinsfile</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "8462dc3181f73875ee5afec365ee758687abd4ab",
            Utc(2018, 12, 8, 10, 37, 6)},
           {"Create Deploy.bat", "<pre style='white-space:pre-wrap;width:81ex'>Create Deploy.bat</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "df8a097295966babd870c8104ff6cc54d3dbd47f",
            Utc(2018, 12, 8, 8, 24, 4)},
           {"Create Quality.bat", "<pre style='white-space:pre-wrap;width:81ex'>Create Quality.bat</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "996685692a080c3acc6fb2c34581b9f0002eccdd",
            Utc(2018, 12, 8, 8, 23, 40)},
           {"Create Unit.bat", "<pre style='white-space:pre-wrap;width:81ex'>Create Unit.bat</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "7d2d37d2cc045b3af55df46c45053b239d9ddb7b",
            Utc(2018, 12, 8, 8, 23, 2)},
           {"Create Build.bat", "<pre style='white-space:pre-wrap;width:81ex'>Create Build.bat</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "3b2b97b41d724f7295d4a03cbb5307b38d8a9f40",
            Utc(2018, 12, 8, 8, 22, 35)},
           {"Initial commit", "<pre style='white-space:pre-wrap;width:81ex'>Initial commit</pre>",
            "https://github.com/simplilearn-github/Pipeline_Script/commit/"
            "e0d33e69b4cd21ad657be0cef578d87c552edfd4",
            Utc(2018, 12, 8, 8, 21, 54)},
       }},
      {"skyzyx__signer__releases.atom",
       {
           {"1.1.0", "<p>Format fixing.</p>", "/skyzyx/signer/releases/tag/1.1.0",
            Utc(2015, 2, 12, 23, 30, 50)},
           {"1.0.4", "<p>Composer updates.</p>", "/skyzyx/signer/releases/tag/1.0.4",
            Utc(2015, 2, 12, 23, 21, 41)},
           {"The \"Do Nothing\" Release",
            "<p>* CHANGLOG tweaks.</p>\n\n<p>* Moved CHANGELOG to CHANGELOG.md.\n<br />* Updated the "
            "development dependencies. Added a CHANGELOG.\n<br />* Update README.md\n<br />* Updated the "
            "dependencies.</p>",
            "/skyzyx/signer/releases/tag/1.0.3", Utc(2015, 2, 11, 23, 1, 5)},
           {"Added a SignerInterface interface",
            "<p>Now you can type-hint against an interface-compatible class in your projects.</p>",
            "/skyzyx/signer/releases/tag/1.0.2", Utc(2014, 10, 29, 22, 29, 30)},
           {"Fixing the stupid",
            "<p>Aside from documentation and README updates, the only <em>actual</em> issue this resolves is "
            "<a href=\"https://github.com/skyzyx/signer/issues/3\" class=\"issue-link js-issue-link\" "
            "data-url=\"https://github.com/skyzyx/signer/issues/3\" data-id=\"46582575\" "
            "data-error-text=\"Failed to load issue title\" data-permission-text=\"Issue title is "
            "private\">#3</a>.</p>",
            "/skyzyx/signer/releases/tag/1.0.1", Utc(2014, 10, 23, 10, 11, 24)},
           {"Big Bang",
            "<p>Initial release.</p>\n<p>Based on a simplified version of the AWS Signature v4 "
            "implementation from the <a href=\"https://github.com/aws/aws-for-php\">AWS SDK for PHP</a>.</p>",
            "/skyzyx/signer/releases/tag/1.0", Utc(2014, 10, 23, 10, 9, 31)},
       }},
  };
  for (const Exact& feed : kExact) {
    SCOPED_TRACE(feed.file);
    // Takes the document's raw text rather than entries already read, unlike the test above, which
    // calls ReadFeed itself.
    ExpectEntries(ReadFile(fs::path(dir) / "github" / feed.file), feed.entries);
  }
}

}  // namespace
