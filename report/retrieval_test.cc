// report/retrieval_test.cc - which feed entries become records, and how.
#include "report/retrieval.h"

#include <gtest/gtest.h>

namespace {

// The tests check, without any network, that both converters keep just the entries with a
// publication time, in feed order, and carry texts, time and offset over unchanged. Small helpers
// build the timestamps and entries; one constant list goes through both converters, each taking
// its own copy.
Timestamp T(int64_t s, int32_t offset = 0) {
  Timestamp t;
  t.unix_seconds = s;
  t.utc_offset = offset;
  return t;
}

FeedEntry Entry(std::string title, std::string content, std::string link,
                std::optional<Timestamp> published) {
  return FeedEntry{EntryText(std::move(title)), EntryText(std::move(content)), EntryText(std::move(link)),
                   published};
}

// Untimed entries stand first, in the middle and last, and the times run 200, 100, 300, so a
// converter that sorted either way would fail. Three of the six remain.
const std::vector<FeedEntry> kEntries = {
    Entry("untimed first", "c0", "l0", std::nullopt),
    Entry("v2", "<p>two</p>", "https://h/v2", T(200, 3600)),
    Entry("untimed middle", "c2", "l2", std::nullopt),
    Entry("", "", "", T(100)),  // empty texts are kept as they are
    Entry("v1", "one\ntwo", "https://h/v1", T(300)),
    Entry("untimed last", "", "", std::nullopt),
};

TEST(ReleasesFromEntries, KeepsTimedEntriesInFeedOrder) {
  const std::vector<PendingRelease> got = ReleasesFromEntries(kEntries);
  // Checked first and fatally, because the loop indexes the three wanted rows by the size of the
  // result.
  ASSERT_EQ(3u, got.size());
  const Release want[] = {
      {"v2", "<p>two</p>", "https://h/v2", T(200, 3600)},
      {"", "", "", T(100)},
      {"v1", "one\ntwo", "https://h/v1", T(300)},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    // The wanted rows hold finished texts while a pending record does not, so each text goes
    // through FinishText before it is compared.
    EXPECT_EQ(want[i].Tag, FinishText(got[i].Tag));
    EXPECT_EQ(want[i].Content, FinishText(got[i].Content));
    EXPECT_EQ(want[i].URL, FinishText(got[i].URL));
    EXPECT_EQ(want[i].Date, got[i].Date);
  }
}

TEST(CommitsFromEntries, KeepsTimedEntriesInFeedOrder) {
  const std::vector<PendingCommit> got = CommitsFromEntries(kEntries);
  ASSERT_EQ(3u, got.size());
  const Commit want[] = {
      {"v2", "https://h/v2", T(200, 3600)},
      {"", "", T(100)},
      {"v1", "https://h/v1", T(300)},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].Title, FinishText(got[i].Title));
    EXPECT_EQ(want[i].URL, FinishText(got[i].URL));
    EXPECT_EQ(want[i].Date, got[i].Date);
  }
}

TEST(FromEntries, NoTimedEntryGivesAnEmptyList) {
  const std::vector<FeedEntry> untimed = {Entry("a", "b", "c", std::nullopt)};
  EXPECT_TRUE(ReleasesFromEntries(untimed).empty());
  EXPECT_TRUE(CommitsFromEntries(untimed).empty());
  // No entries at all is valid input too, and gives an empty list.
  EXPECT_TRUE(ReleasesFromEntries({}).empty());
}

}  // namespace
