// report/blocks_test.cc - time text in the display zone and the blocks byte for byte.
#include "report/blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "tests/support/scoped_env.h"

namespace {

// The instant written as a civil time at `offset` seconds east of UTC.
Timestamp At(int64_t y, unsigned mo, unsigned d, int h, int mi, int s, int32_t offset = 0,
             int32_t nanos = 0) {
  Timestamp t;
  // A civil time east of UTC is ahead of it, so the offset is subtracted. 16:05:09 on January 30
  // at -08:00 becomes 00:05:09 UTC on January 31.
  t.unix_seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
  t.nanos = nanos;
  t.utc_offset = offset;
  return t;
}

// One instant and the text it must show in the display zone.
struct TimeCase {
  const char* name;
  Timestamp t;
  std::string_view want;
};

// Each text is the UTC instant plus eight hours, whatever offset it was written with. 05:44:59 on
// March 1 at +05:45 is 23:59:59 UTC on February 29, and so shows as 07:59:59 on March 1. Years
// count through 0, so the last hour of year -1 shows in year 0000.
const TimeCase kTimeCases[] = {
    {"UTC", At(2024, 1, 31, 0, 5, 9), "2024-01-31 08:05:09"},
    {"offset -08:00", At(2024, 1, 30, 16, 5, 9, -8 * 3600), "2024-01-31 08:05:09"},
    {"offset +08:00 already", At(2024, 1, 31, 8, 5, 9, 8 * 3600), "2024-01-31 08:05:09"},
    {"year change", At(2023, 12, 31, 20, 0, 0), "2024-01-01 04:00:00"},
    {"fraction cut off", At(2024, 5, 6, 12, 0, 0, 0, 999999999), "2024-05-06 20:00:00"},
    {"day change, leap day", At(2024, 2, 28, 16, 0, 0), "2024-02-29 00:00:00"},
    {"last second before the day changes", At(2024, 2, 29, 15, 59, 59), "2024-02-29 23:59:59"},
    {"offset +05:45", At(2024, 3, 1, 5, 44, 59, 5 * 3600 + 45 * 60), "2024-03-01 07:59:59"},
    {"epoch", At(1970, 1, 1, 0, 0, 0), "1970-01-01 08:00:00"},
    {"before the epoch", At(1969, 12, 31, 15, 59, 59, 0, 500000000), "1969-12-31 23:59:59"},
    {"year padded to four digits", At(999, 7, 1, 0, 0, 0), "0999-07-01 08:00:00"},
    {"year 1", At(1, 1, 1, 0, 0, 0), "0001-01-01 08:00:00"},
    {"five-digit year", At(10000, 1, 1, 0, 0, 0), "10000-01-01 08:00:00"},
    {"year before 1", At(-1, 12, 31, 23, 0, 0), "0000-01-01 07:00:00"},
    {"negative year", At(-12, 6, 1, 0, 0, 0), "-0012-06-01 08:00:00"},
};

TEST(FormatDisplayTime, Table) {
  for (const TimeCase& c : kTimeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, FormatDisplayTime(c.t));
  }
}

// The time text as a formatted print renders it, from the same civil fields.
std::string PrintedTime(const Timestamp& t) {
  int64_t days = t.unix_seconds / 86400;
  int64_t second_of_day = t.unix_seconds % 86400;
  // Division truncates toward zero, so an instant before the epoch leaves a negative remainder.
  // For -1 this gives second 86,399 of day -1.
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  // Added only after the split, as adding it to the largest int64 instant would overflow. The
  // offset is less than a day, so one carry is enough: -1 goes on to 115,199, then to second
  // 28,799 of day 0, 07:59:59.
  second_of_day += kDisplayZoneOffset;
  if (second_of_day >= 86400) {
    second_of_day -= 86400;
    days += 1;
  }
  // The date comes from the same function that FormatDisplayTime uses, so comparing the two checks
  // how the digits are written and not the calendar; the fixed texts in kTimeCases cover that.
  const CivilDate date = CivilFromDays(days);
  const long long year = static_cast<long long>(date.year);
  char buf[64];
  // The sign is printed apart from the year because %04lld counts it in the width: -12 would come
  // out as "-012" instead of "-0012". An int64 of seconds reaches years of at most 12 digits, so
  // the buffer has room to spare.
  const int len =
      std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u %02d:%02d:%02d", year < 0 ? "-" : "",
                    year < 0 ? -year : year, date.month, date.day, static_cast<int>(second_of_day / 3600),
                    static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  return std::string(buf, static_cast<size_t>(len));
}

// Digits are written by hand: every width of year, both signs and the ends of the range.
TEST(FormatDisplayTime, AgreesWithAFormattedPrint) {
  // The ends of the range would overflow if the offset were added before the split into days. The
  // two instants around the start of year 0 both show in year 0000, eight hours on, while
  // 253402300800 less the offset is the first instant to show a five-digit year.
  const int64_t kInstants[] = {
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::min() + 1,
      std::numeric_limits<int64_t>::max(),
      std::numeric_limits<int64_t>::max() - kDisplayZoneOffset,
      -62167219200 - 1,  // the last second of year -1 (UTC)
      -62167219200,      // 0000-01-01 00:00:00 UTC
      253402300799,      // 9999-12-31 23:59:59 UTC
      253402300800 - kDisplayZoneOffset,
      -1,
      0,
      1706659509,
  };
  for (int64_t s : kInstants) {
    SCOPED_TRACE(s);
    const Timestamp t{s, 0, 0};
    EXPECT_EQ(PrintedTime(t), FormatDisplayTime(t));
  }
  // Years of every width on both sides of zero, at a time of day that differs in every field.
  for (int64_t year :
       {-123456789, -100000, -10000, -9999, -1000, -999, -100, -99,  -10,   -9,    -1,     0,
        1,          9,       10,     99,    100,   999,  1000, 9999, 10000, 99999, 100000, 123456789}) {
    SCOPED_TRACE(year);
    // 15:59:07 UTC shows as 23:59:07 on the same day, so the year in the list is the year that
    // gets printed.
    const Timestamp t{DaysFromCivil(year, 11, 30) * 86400 + 15 * 3600 + 59 * 60 + 7, 0, 0};
    EXPECT_EQ(PrintedTime(t), FormatDisplayTime(t));
  }
}

TEST(FormatDisplayTime, IgnoresTheMachineZone) {
  for (const char* zone : {"America/New_York", "Asia/Kathmandu", "UTC", "EST5EDT"}) {
    SCOPED_TRACE(zone);
    ScopedEnv env;
    env.Set("TZ", zone);
    // The C library takes up a changed TZ when tzset runs; without this call the zone might not be
    // in force for the checks.
    tzset();
    for (const TimeCase& c : kTimeCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.want, FormatDisplayTime(c.t));
    }
  }
  // Runs after the last ScopedEnv is gone, so the library's zone follows TZ as it stands outside
  // the loop.
  tzset();
}

TEST(FormatReleaseBlock, ByteForByte) {
  struct Case {
    const char* name;
    Release release;
    std::string_view want;
  };
  // Values go in without escaping or trimming. Content that ends in a line break therefore yields
  // an empty line before the link, its own break followed by the one that ends the field.
  const Case kCases[] = {
      {"plain",
       Release{"v1.2.0", "<p>Notes</p>", "https://github.com/o/p/releases/tag/v1.2.0",
               At(2024, 1, 31, 0, 5, 9)},
       "发布版本：v1.2.0\n"
       "发布时间：2024-01-31 08:05:09\n"
       "发布说明：<p>Notes</p>\n"
       "版本链接：https://github.com/o/p/releases/tag/v1.2.0\n"
       "\n"},
      {"empty values leave the labels alone", Release{"", "", "", At(2024, 1, 31, 0, 5, 9)},
       "发布版本：\n"
       "发布时间：2024-01-31 08:05:09\n"
       "发布说明：\n"
       "版本链接：\n"
       "\n"},
      {"multi-line content, inserted unchanged",
       Release{"v2", "<ul>\n  <li>a</li>\r\n</ul>\n", "u", At(2024, 1, 31, 0, 5, 9)},
       "发布版本：v2\n"
       "发布时间：2024-01-31 08:05:09\n"
       "发布说明：<ul>\n  <li>a</li>\r\n</ul>\n\n"
       "版本链接：u\n"
       "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, FormatReleaseBlock(c.release));
  }
  // 65 bytes of fixed text besides the values and the 19-byte time.
  EXPECT_EQ(65u + 19u, FormatReleaseBlock(Release{"", "", "", Timestamp{}}).size());
}

TEST(FormatCommitBlock, ByteForByte) {
  struct Case {
    const char* name;
    Commit commit;
    std::string_view want;
  };
  // The title's own line break is kept, so a block can have more lines than it has fields. 20:00
  // UTC on December 31 also moves the date into the next year.
  const Case kCases[] = {
      {"plain", Commit{"Fix the build", "https://github.com/o/p/commit/abc", At(2023, 12, 31, 20, 0, 0)},
       "提交说明：Fix the build\n"
       "提交时间：2024-01-01 04:00:00\n"
       "详细链接：https://github.com/o/p/commit/abc\n"
       "\n"},
      {"empty values", Commit{"", "", At(2023, 12, 31, 20, 0, 0)},
       "提交说明：\n"
       "提交时间：2024-01-01 04:00:00\n"
       "详细链接：\n"
       "\n"},
      {"title with a line break", Commit{"a\nb", "u", At(2023, 12, 31, 20, 0, 0)},
       "提交说明：a\nb\n"
       "提交时间：2024-01-01 04:00:00\n"
       "详细链接：u\n"
       "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, FormatCommitBlock(c.commit));
  }
  // Three labels of five characters, each three bytes in UTF-8, make 45 bytes; four line breaks
  // bring that to 49.
  EXPECT_EQ(49u + 19u, FormatCommitBlock(Commit{"", "", Timestamp{}}).size());
}

// A pass gathers blocks into batches: each is appended to what the batch holds.
TEST(AppendBlock, AppendsTheBlocksBytes) {
  const Release release{"v1", "notes", "https://h/1", At(2024, 1, 31, 0, 5, 9)};
  const Commit commit{"fix", "https://h/c", At(2024, 1, 31, 0, 5, 9)};
  // Starts with text already in place, so an append that cleared or overwrote the string would
  // show.
  std::string batch = "before\n";
  AppendReleaseBlock(release, &batch);
  AppendCommitBlock(commit, &batch);
  EXPECT_EQ("before\n" + FormatReleaseBlock(release) + FormatCommitBlock(commit), batch);
}

}  // namespace
