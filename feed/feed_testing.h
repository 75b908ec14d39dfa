// feed/feed_testing.h - helpers for tests that compare what ReadFeed returns.
// Expected entries are written as four plain values, times as UTC civil fields, and
// compared with the texts as a report would finish them, so a failure prints which entry
// and which value differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/records.h"
#include "time/timestamp.h"

inline void PrintTo(const Timestamp& t, std::ostream* os) {
  *os << "{" << t.unix_seconds << "s +" << t.nanos << "ns, offset " << t.utc_offset << "}";
}

/// The instant of a UTC civil time, held as the Atom and RSS readers hold times.
inline Timestamp Utc(int64_t y, unsigned mo, unsigned d, int h, int mi, int s, int32_t nanos = 0) {
  return Timestamp{DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s, nanos, 0};
}

/// "YYYY-MM-DDTHH:MM:SSZ" for the instant of `t`.
inline std::string IsoUtc(const Timestamp& t) {
  const int64_t days = t.unix_seconds >= 0 ? t.unix_seconds / 86400 : (t.unix_seconds - 86399) / 86400;
  const int64_t secs = t.unix_seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return buf;
}

struct WantEntry {
  std::string title;
  std::string content;
  std::string link;
  std::optional<Timestamp> published;
};

/// Expects `got`, with every text finished, to be exactly `want`.
inline void ExpectEntry(const WantEntry& want, const FeedEntry& got) {
  EXPECT_EQ(want.title, FinishText(got.title));
  EXPECT_EQ(want.content, FinishText(got.content));
  EXPECT_EQ(want.link, FinishText(got.link));
  EXPECT_EQ(want.published, got.published);
}

/// Reads `doc` and expects exactly `want`, entry by entry, with every text finished.
inline void ExpectEntries(std::string_view doc, const std::vector<WantEntry>& want) {
  Result<std::vector<FeedEntry>> got = ReadFeed(doc);
  ASSERT_TRUE(got.Ok()) << got.error.message;
  ASSERT_EQ(want.size(), got->size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    ExpectEntry(want[i], (*got)[i]);
  }
}

/// Reads `doc` and expects the parse to fail with exactly `message`.
inline void ExpectFailure(std::string_view doc, std::string_view message) {
  Result<std::vector<FeedEntry>> got = ReadFeed(doc);
  ASSERT_FALSE(got.Ok()) << "read " << got->size() << " entries";
  EXPECT_EQ(message, got.error.message);
}

/// One document and the entries it must give, named for the failure message.
struct DocCase {
  const char* what;
  std::string doc;
  std::vector<WantEntry> want;
};

/// Runs ExpectEntries over a table of documents.
inline void RunCases(const std::vector<DocCase>& cases) {
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectEntries(c.doc, c.want);
  }
}
