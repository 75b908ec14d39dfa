// time/date_parser_test.cc - the date forms, their order, and the zone abbreviations they resolve.
#include "time/date_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"
#include "tests/support/scoped_env.h"
#include "time/time_zone.h"
#include "time/timestamp.h"

namespace {

// The instant in UTC as "YYYY-MM-DD HH:MM:SS", with ".nnnnnnnnn" when there is a fraction.
std::string ShowUtc(const Timestamp& ts) {
  const int64_t days = ts.unix_seconds >= 0 ? ts.unix_seconds / 86400 : (ts.unix_seconds - 86399) / 86400;
  const int64_t secs = ts.unix_seconds - days * 86400;
  const CivilDate d = CivilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(d.year),
                d.month, d.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = buf;
  if (ts.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", ts.nanos);
    out += buf;
  }
  return out;
}

bool HaveZone(const char* name) {
  struct stat st {};
  return ::stat((std::string("/usr/share/zoneinfo/") + name).c_str(), &st) == 0;
}

// Forces the local zone through TZ for one test and puts the old value back afterwards.
class DateParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    SetLocalZone("UTC");
  }
  void TearDown() override {
    env_.reset();  // TZ back first, so the cache is re-read from the restored value
    ResetLocalZoneForTesting();
  }
  void SetLocalZone(const char* tz) {
    env_->Set("TZ", tz);
    ResetLocalZoneForTesting();
  }

  struct Case {
    const char* text;
    const char* utc;  // the instant, in UTC
    int32_t offset;   // utc_offset kept from the text
    DateFormMatch form;
  };
  static void Check(const Case& c) {
    SCOPED_TRACE(c.text);
    Result<Timestamp> ts = ParseDate(c.text);
    ASSERT_TRUE(ts.Ok()) << ts.error.message;
    EXPECT_EQ(c.utc, ShowUtc(*ts));
    EXPECT_EQ(c.offset, ts->utc_offset);
    const DateFormMatch form = FindDateForm(c.text);
    EXPECT_EQ(c.form.list, form.list);
    EXPECT_EQ(c.form.form, form.form);
  }

 private:
  std::optional<ScopedEnv> env_;
};

constexpr DateFormMatch First(int n) { return DateFormMatch{1, n}; }
constexpr DateFormMatch Second(int n) { return DateFormMatch{2, n}; }

TEST_F(DateParserTest, FixedRowsAndOrderEffects) {
  const Case cases[] = {
      // text                                       UTC                    offset  row
      {"30 Jan 24 08:05 EST", "2024-01-30 08:05:00", 0, First(1)},
      {"30 Jan 24 08:05 -0800", "2024-01-30 16:05:00", -28800, First(2)},
      {"2024-01-31T08:05:09+08:00", "2024-01-31 00:05:09", 28800, First(3)},
      {"2024-01-31T08:05:09.250Z", "2024-01-31 08:05:09.250000000", 0, First(3)},
      {"2024-01-31T08:05:09,5-01:30", "2024-01-31 09:35:09.500000000", -5400, First(3)},
      {"2024-01-31T08:05:09.1234567899Z", "2024-01-31 08:05:09.123456789", 0, First(3)},
      {"Tue Jan  2 08:05:09 UTC 2024", "2024-01-02 08:05:09", 0, First(4)},
      {"Tue Jan 12 08:05:09 UTC 2024", "2024-01-12 08:05:09", 0, First(4)},
      {"Tue Jan 02 08:05:09 +0100 2024", "2024-01-02 07:05:09", 3600, First(5)},
      {"Tuesday, 30-Jan-24 08:05:09 GMT", "2024-01-30 08:05:09", 0, First(6)},
      {"Tue, 30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(7)},
      {"Tue, 30 Jan 2024 08:05:09 -0800", "2024-01-30 16:05:09", -28800, First(7)},
      // A two-digit day and an abbreviation: the first list decides, and the local zone (UTC) does
      // not know EST, so it is read as UTC.
      {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue Jan  2 08:05:09 2024", "2024-01-02 08:05:09", 0, First(9)},
      // Slashed dates: day first whenever that reading is valid.
      {"03/04/2024", "2024-04-03 00:00:00", 0, First(81)},
      {"3/4/2024", "2024-04-03 00:00:00", 0, First(81)},
      {"04/13/2024", "2024-04-13 00:00:00", 0, First(109)},
      {"13/04/2024", "2024-04-13 00:00:00", 0, First(81)},
      {"2024-01-31T08:05:09", "2024-01-31 08:05:09", 0, First(97)},
      {"2024-01-31", "2024-01-31 00:00:00", 0, First(106)},
      {"13-04-2024", "2024-04-13 00:00:00", 0, First(125)},
      {"04-13-2024", "2024-04-13 00:00:00", 0, First(127)},
      // The second list: a one-digit day with an abbreviation the local zone does not know is
      // looked up in the tz database, where EST is a zone at -5h.
      {"Tue, January 30, 2024, 08:05:09 EST", "2024-01-30 13:05:09", -18000, Second(1)},
      {"Tue, 2 Jan 2024 08:05:09 EST", "2024-01-02 13:05:09", -18000, Second(18)},
      {"2024-01-30 08:05:09 UTC", "2024-01-30 08:05:09", 0, Second(38)},
      {"2024-01-30 08:05:09.75 UTC", "2024-01-30 08:05:09.750000000", 0, Second(38)},
      {"30/01/2024 08:05:09 MST", "2024-01-30 15:05:09", -25200, Second(44)},
      {"01/30/2024 08:05:09 MST", "2024-01-30 15:05:09", -25200, Second(45)},
  };
  if (!HaveZone("EST") || !HaveZone("MST")) GTEST_SKIP() << "no tz database";
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, FieldsAndFamilies) {
  const Case cases[] = {
      // text                                       UTC                    offset  row
      // Two-digit years: 69..99 are 1969..1999, 00..68 are 2000..2068.
      {"30 Jan 69 08:05 GMT", "1969-01-30 08:05:00", 0, First(1)},
      {"30 Jan 68 08:05 GMT", "2068-01-30 08:05:00", 0, First(1)},
      {"31 Dec 99 23:59 GMT", "1999-12-31 23:59:00", 0, First(1)},
      {"01 Jan 00 00:00 GMT", "2000-01-01 00:00:00", 0, First(1)},
      // The weekday must be a weekday name, but is never compared with the date.
      {"Tue, 31 Jan 2024 08:05:09 +0000", "2024-01-31 08:05:09", 0, First(7)},
      {"Thu, 29 Feb 2024 12:00:00 +0000", "2024-02-29 12:00:00", 0, First(7)},
      {"Wed, 29 Feb 2000 12:00:00 +0000", "2000-02-29 12:00:00", 0, First(7)},
      // Names in any letter case.
      {"tUE, 30 jAN 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(7)},
      {"TUESDAY, 30-JAN-24 08:05:09 GMT", "2024-01-30 08:05:09", 0, First(6)},
      // A space stands for one or more; surrounding white space is trimmed.
      {"Tue,  30   Jan 2024  08:05:09   +0000", "2024-01-30 08:05:09", 0, First(7)},
      {" \t\n2024-01-31T08:05:09Z\r\n ", "2024-01-31 08:05:09", 0, First(3)},
      {"\xC2\xA0"
       "2024-01-31\xE2\x80\x83",
       "2024-01-31 00:00:00", 0, First(106)},
      // Abbreviations no zone knows are read as UTC; GMT with an hour is that offset.
      {"Tue, 30 Jan 2024 08:05:09 XYZ", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 AEST", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 ACWST", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 GMT+8", "2024-01-30 00:05:09", 28800, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 GMT-5", "2024-01-30 13:05:09", -18000, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 GMT+10", "2024-01-29 22:05:09", 36000, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 UTC", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 GMT+0800", "2024-01-30 00:05:09", 28800, First(25)},
      // Letters that are not abbreviations.
      {"Tue, 30 Jan 2024 08:05:09 UT", "2024-01-30 08:05:09", 0, First(21)},
      {"Tue, 30 Jan 2024 08:05:09 Z", "2024-01-30 08:05:09", 0, First(23)},
      // Offset spellings and missing parts.
      {"Tue, 2 Jan 2024 08:05:09 +0100", "2024-01-02 07:05:09", 3600, First(10)},
      {"Tue,  2 Jan 2024 08:05:09 +0100", "2024-01-02 07:05:09", 3600, First(10)},
      {"Tue, 30 Jan 2024 08:05:09 +05:30", "2024-01-30 02:35:09", 19800, First(11)},
      {"Tue, 30 Jan 2024 08:05:09+0530", "2024-01-30 02:35:09", 19800, First(13)},
      {"Tue, 30 Jan 2024 08:05 +0000", "2024-01-30 08:05:00", 0, First(15)},
      {"Tue, 30 Jan 24 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(18)},
      {"Tue 30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(27)},
      {"Tue,30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(29)},
      {"Tuesday, 30 January 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(35)},
      {"Tue, 30 Jan 2024 8:5:9 +0000", "2024-01-30 08:05:09", 0, First(43)},
      {"Tue, 30 Jan 2024 08:05:09", "2024-01-30 08:05:09", 0, First(45)},
      {"Tue, 30 Jan 2024", "2024-01-30 00:00:00", 0, First(49)},
      {"30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, First(54)},
      {"9 Jan 2024 08:05:09 +0000", "2024-01-09 08:05:09", 0, First(55)},
      // 12-hour clocks: 12 AM is midnight, 12 PM is noon.
      {"Tue, 30 Jan 2024 11:05:09 PM +0100", "2024-01-30 22:05:09", 3600, First(38)},
      {"Sat, Dec 16 2023 02:02:33 PM", "2023-12-16 14:02:33", 0, First(42)},
      {"January 5, 2024 12:30 AM", "2024-01-05 00:30:00", 0, First(61)},
      {"January 5, 2024 12:30 PM", "2024-01-05 12:30:00", 0, First(61)},
      {"January 5, 2024 1:30 PM", "2024-01-05 13:30:00", 0, First(61)},
      {"january 05, 2024 1:30 pm", "2024-01-05 13:30:00", 0, First(72)},
      {"Jan 5, 2024", "2024-01-05 00:00:00", 0, First(68)},
      // ISO 8601 spellings seen in real feeds.
      {"2024-01-31T08:05:09-0500", "2024-01-31 13:05:09", -18000, First(73)},
      {"2024-01-31T08:05:09+05", "2024-01-31 03:05:09", 18000, First(74)},
      {"2024-01-31T08:05:09 -05:00", "2024-01-31 13:05:09", -18000, First(75)},
      {"2024-01-31T08:05+01:00", "2024-01-31 07:05:00", 3600, First(78)},
      {"2024-01-31 08:05:09-05:00", "2024-01-31 13:05:09", -18000, First(90)},
      {"2024-01-31 08:05:09 -0500", "2024-01-31 13:05:09", -18000, First(93)},
      {"2024-01-31T08:05", "2024-01-31 08:05:00", 0, First(98)},
      {"2024-01-31 08:05:09", "2024-01-31 08:05:09", 0, First(99)},
      {"20240131T08:05:09.25+01:00", "2024-01-31 07:05:09.250000000", 3600, First(102)},
      {"20240131T080509Z", "2024-01-31 08:05:09", 0, First(103)},
      {"2024-01", "2024-01-01 00:00:00", 0, First(107)},
      {"2024-01-31T080509+01:00", "2024-01-31 07:05:09", 3600, First(117)},
      {"2024/1/31 08:05:09", "2024-01-31 08:05:09", 0, First(120)},
      {"31.1.2024", "2024-01-31 00:00:00", 0, First(88)},
      {"1/31/2024 4:05:09 PM", "2024-01-31 16:05:09", 0, First(112)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, SecondListLooksUpTheDatabase) {
  if (!HaveZone("CET") || !HaveZone("PRC")) GTEST_SKIP() << "no tz database";
  const Case cases[] = {
      // text                                       UTC                    offset  row
      // CET names standard time, even on a summer date when the CET zone itself is on CEST.
      {"Tue, 2 Jul 2024 08:05:09 CET", "2024-07-02 07:05:09", 3600, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 HST", "2024-01-02 18:05:09", -36000, Second(18)},
      // PRC is a zone that never calls itself PRC: its own offset for the date counts.
      {"Tue, 2 Jan 2024 08:05:09 PRC", "2024-01-02 00:05:09", 28800, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 GMT", "2024-01-02 08:05:09", 0, Second(18)},
      // No zone is called CEST or PST: the zero offset stands.
      {"Tue, 2 Jul 2024 08:05:09 CEST", "2024-07-02 08:05:09", 0, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 PST", "2024-01-02 08:05:09", 0, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 GMT+8", "2024-01-02 00:05:09", 28800, Second(18)},
      {"30 Jan 2024 08:05:09 EST", "2024-01-30 13:05:09", -18000, Second(25)},
      {"30 Jan 2024 08:05 EDT", "2024-01-30 08:05:00", 0, Second(27)},
      {"Tue, 30 Jan 2024 08:05 MST", "2024-01-30 15:05:00", -25200, Second(14)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, LocalZoneWithAbbreviationsOfItsOwn) {
  if (!HaveZone("America/New_York")) GTEST_SKIP() << "no tz database";
  SetLocalZone("America/New_York");
  const Case cases[] = {
      // text                                       UTC                    offset  row
      {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 13:05:09", -18000, First(8)},
      {"Tue, 30 Jul 2024 08:05:09 EDT", "2024-07-30 12:05:09", -14400, First(8)},
      // The abbreviation says which time it is, whatever the season.
      {"Tue, 30 Jul 2024 08:05:09 EST", "2024-07-30 13:05:09", -18000, First(8)},
      // In the first list an abbreviation the local zone lacks is final at zero.
      {"Tue, 30 Jan 2024 08:05:09 MST", "2024-01-30 08:05:09", 0, First(8)},
      {"Tue, 2 Jan 2024 08:05:09 EST", "2024-01-02 13:05:09", -18000, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 EDT", "2024-01-02 12:05:09", -14400, Second(18)},
      {"Tue, 2 Jan 2024 08:05:09 MST", "2024-01-02 15:05:09", -25200, Second(18)},
      {"Tue, 30 Jan 2024 08:05:09 GMT+8", "2024-01-30 00:05:09", 28800, First(8)},
      {"Tue, 30 Jan 2024 08:05:09 UTC", "2024-01-30 08:05:09", 0, First(8)},
      // Forms without a zone are UTC; the local zone plays no part.
      {"2024-01-31T08:05:09", "2024-01-31 08:05:09", 0, First(97)},
      {"Tue, 30 Jan 2024 08:05:09", "2024-01-30 08:05:09", 0, First(45)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, LocalAbbreviationTakesTheOffsetNearItsDate) {
  struct ZoneCase {
    const char* tz;
    Case c;
  };
  const ZoneCase cases[] = {
      {"Asia/Shanghai", {"Tue, 30 Jan 2024 08:05:09 CST", "2024-01-30 00:05:09", 28800, First(8)}},
      {"America/Chicago", {"Tue, 30 Jan 2024 08:05:09 CST", "2024-01-30 14:05:09", -21600, First(8)}},
      {"Europe/London", {"Tue, 30 Jul 2024 08:05:09 BST", "2024-07-30 07:05:09", 3600, First(8)}},
      {"Europe/London", {"Tue, 30 Jul 2024 08:05:09 GMT", "2024-07-30 08:05:09", 0, First(8)}},
      // Moscow's MSK was +4 from 2011 to 2014 and +3 before and after.
      {"Europe/Moscow", {"Mon, 30 Jan 2012 08:05:09 MSK", "2012-01-30 04:05:09", 14400, First(8)}},
      {"Europe/Moscow", {"Tue, 30 Jan 2024 08:05:09 MSK", "2024-01-30 05:05:09", 10800, First(8)}},
      // A local zone given as a POSIX rule names its own abbreviations.
      {"XST5XDT,M3.2.0,M11.1.0", {"Tue, 30 Jan 2024 08:05:09 XDT", "2024-01-30 12:05:09", -14400, First(8)}},
      {"", {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 08:05:09", 0, First(8)}},
  };
  for (const ZoneCase& zc : cases) {
    SCOPED_TRACE(zc.tz);
    if (zc.tz[0] != '\0' && zc.tz[0] != 'X' && !HaveZone(zc.tz)) continue;
    SetLocalZone(zc.tz);
    Check(zc.c);
  }
}

TEST_F(DateParserTest, Errors) {
  struct ErrorCase {
    const char* text;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"", "Date string is empty"},
      {" \t\r\n ", "Date string is empty"},
      {"\xC2\xA0", "Date string is empty"},
      {"  not a date  ", "Failed to parse date:   not a date  "},
      // Ranges: the day within its month, 29 February only in leap years.
      {"2024-02-30", "Failed to parse date: 2024-02-30"},
      {"2023-02-29", "Failed to parse date: 2023-02-29"},
      {"Mon, 29 Feb 2100 00:00:00 +0000", "Failed to parse date: Mon, 29 Feb 2100 00:00:00 +0000"},
      {"Tue, 31 Apr 2024 08:05:09 +0000", "Failed to parse date: Tue, 31 Apr 2024 08:05:09 +0000"},
      {"2024-13-01", "Failed to parse date: 2024-13-01"},
      {"2024-00-10", "Failed to parse date: 2024-00-10"},
      {"2024-01-00", "Failed to parse date: 2024-01-00"},
      {"2024-01-31T24:00:00Z", "Failed to parse date: 2024-01-31T24:00:00Z"},
      {"2024-01-31T08:60:00Z", "Failed to parse date: 2024-01-31T08:60:00Z"},
      {"2024-01-31T08:05:60Z", "Failed to parse date: 2024-01-31T08:05:60Z"},
      {"2024-01-31T08:05:09+24:00", "Failed to parse date: 2024-01-31T08:05:09+24:00"},
      {"2024-01-31T08:05:09+05:60", "Failed to parse date: 2024-01-31T08:05:09+05:60"},
      {"January 5, 2024 13:30 PM", "Failed to parse date: January 5, 2024 13:30 PM"},
      {"January 5, 2024 0:30 AM", "Failed to parse date: January 5, 2024 0:30 AM"},
      {"32/01/2024", "Failed to parse date: 32/01/2024"},
      {"13/13/2024", "Failed to parse date: 13/13/2024"},
      // Nothing may be left over, and nothing may be missing.
      {"2024-01-31T08:05:09Zjunk", "Failed to parse date: 2024-01-31T08:05:09Zjunk"},
      {"Tue, 30 Jan 2024 08:05:09 +0000 extra",
       "Failed to parse date: Tue, 30 Jan 2024 08:05:09 +0000 extra"},
      {"2024-01-31T08:05:09.Z", "Failed to parse date: 2024-01-31T08:05:09.Z"},
      {"30 Jan 2024 08:05:", "Failed to parse date: 30 Jan 2024 08:05:"},
      {"30 Janu 2024", "Failed to parse date: 30 Janu 2024"},
      {"Foo, 30 Jan 2024 08:05:09 +0000", "Failed to parse date: Foo, 30 Jan 2024 08:05:09 +0000"},
      {"2024-1-31", "Failed to parse date: 2024-1-31"},
      // Abbreviation shapes that are not accepted.
      {"Tue, 30 Jan 2024 08:05:09 ABCD", "Failed to parse date: Tue, 30 Jan 2024 08:05:09 ABCD"},
      {"Tue, 30 Jan 2024 08:05:09 ABCDEFT", "Failed to parse date: Tue, 30 Jan 2024 08:05:09 ABCDEFT"},
      {"Tue, 30 Jan 2024 08:05:09 ChST", "Failed to parse date: Tue, 30 Jan 2024 08:05:09 ChST"},
      {"Tue, 30 Jan 2024 08:05:09 est", "Failed to parse date: Tue, 30 Jan 2024 08:05:09 est"},
      {"Tue, 30 Jan 2024 08:05:09 GMT+24", "Failed to parse date: Tue, 30 Jan 2024 08:05:09 GMT+24"},
      // Literal letters keep their case.
      {"2024-01-31t08:05:09z", "Failed to parse date: 2024-01-31t08:05:09z"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Timestamp> ts = ParseDate(c.text);
    ASSERT_FALSE(ts.Ok()) << ShowUtc(*ts);
    EXPECT_EQ(c.message, ts.error.message);
    EXPECT_EQ((DateFormMatch{0, 0}), FindDateForm(c.text));
  }
}

TEST(DateFormTable, RowsReliedOn) {
  const auto first = FirstListDateForms();
  const auto second = SecondListDateForms();
  ASSERT_EQ(127u, first.size());
  ASSERT_EQ(45u, second.size());
  struct Row {
    int list;
    int number;
    std::string_view form;
  };
  const Row rows[] = {
      {1, 1, "DD Mmm YY H:mm ZZZ"},
      {1, 2, "DD Mmm YY H:mm ±hhmm"},
      {1, 3, "YYYY-MM-DDTH:mm:ss{Z|±hh:mm}"},
      {1, 4, "Www Mmm _D H:mm:ss ZZZ YYYY"},
      {1, 5, "Www Mmm DD H:mm:ss ±hhmm YYYY"},
      {1, 6, "Wwww, DD-Mmm-YY H:mm:ss ZZZ"},
      {1, 7, "Www, DD Mmm YYYY H:mm:ss ±hhmm"},
      {1, 8, "Www, DD Mmm YYYY H:mm:ss ZZZ"},
      {1, 9, "Www Mmm _D H:mm:ss YYYY"},
      {1, 81, "D/M/YYYY"},
      {1, 97, "YYYY-MM-DDTH:mm:ss"},
      {1, 106, "YYYY-MM-DD"},
      {1, 109, "M/D/YYYY"},
      {1, 122, "DD/MM/YYYY"},
      {1, 126, "MM/DD/YYYY"},
      {1, 127, "MM-DD-YYYY"},
      {2, 1, "Www, Mmmm DD, YYYY, H:mm:ss ZZZ"},
      {2, 18, "Www, D Mmm YYYY H:mm:ss ZZZ"},
      {2, 38, "YYYY-MM-DD H:mm:ss ZZZ"},
      {2, 45, "MM/DD/YYYY H:mm:ss ZZZ"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.list) + "/" + std::to_string(r.number));
    EXPECT_EQ(r.form, (r.list == 1 ? first : second)[r.number - 1]);
  }
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(first[i]);
    EXPECT_EQ("", CheckDateForm(first[i]));
  }
  for (size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(second[i]);
    EXPECT_EQ("", CheckDateForm(second[i]));
    EXPECT_NE(std::string_view::npos, second[i].find("ZZZ"));
  }
}

TEST(CheckDateForm, FindsMalformedForms) {
  struct Case {
    std::string_view form;
    std::string want;
  };
  const Case cases[] = {
      {"YYYY-MM-DD", ""},
      {"Mmmm D, YYYY I:mm PM", ""},
      {"Www, DD Mmmmm YYYY", "an hour without minutes or minutes without an hour"},  // one m too many
      {"YYYY-MM-DD H:mm:mm", "more than one minute field"},
      {"DD Mmm YYYY YY", "more than one year field"},
      {"YYYY-MM-DD H:mm ±hhmm ZZZ", "more than one zone field"},
      {"DD Mmm H:mm", "no year or month"},
      {"YYYY-MM-DD H", "an hour without minutes or minutes without an hour"},
      {"YYYY-MM-DD H:mm PM", "a 12-hour clock needs AM/PM and only it"},
      {"YYYY-MM-DD I:mm", "a 12-hour clock needs AM/PM and only it"},
      {"YYYY-MM H:mm", "a time without a day"},
      // The letters of GMT stand for themselves: no month field inside them.
      {"DD Mmm YYYY H:mm:ss GMT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(c.want, CheckDateForm(c.form));
  }
}

// Renders a sample text for a form, independently of the parser's own reading of the notation.
struct SampleTime {
  int year, month, day, hour, minute, second;
};

std::string RenderSample(std::string_view form, const SampleTime& t) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  auto two = [](int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return std::string(buf);
  };
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  const std::string month_full = kMonths[t.month - 1];
  const std::pair<std::string_view, std::string> spellings[] = {
      {"{Z|±hh:mm}", "+05:30"},
      {"±hh:mm", "+05:30"},
      {"±hhmm", "+0530"},
      {"±hh", "+05"},
      {"Wwww", "Wednesday"},
      {"Www", "Wed"},
      {"Mmmm", month_full},
      {"Mmm", month_full.substr(0, 3)},
      {"GMT", "GMT"},
      {"UT", "UT"},
      {"YYYY", std::to_string(t.year)},
      {"YY", two(t.year % 100)},
      {"MM", two(t.month)},
      {"M", std::to_string(t.month)},
      {"DD", two(t.day)},
      {"_D", t.day < 10 ? " " + std::to_string(t.day) : std::to_string(t.day)},
      {"D", std::to_string(t.day)},
      {"II", two(hour12)},
      {"I", std::to_string(hour12)},
      {"H", std::to_string(t.hour)},
      {"PM", t.hour < 12 ? "AM" : "PM"},
      {"pm", t.hour < 12 ? "am" : "pm"},
      {"mm", two(t.minute)},
      {"m", std::to_string(t.minute)},
      {"ss", two(t.second)},
      {"s", std::to_string(t.second)},
      {"ZZZ", "EST"},
  };
  std::string out;
  size_t pos = 0;
  while (pos < form.size()) {
    bool done = false;
    for (const auto& [spelling, text] : spellings) {
      if (form.substr(pos).starts_with(spelling)) {
        out += text;
        pos += spelling.size();
        done = true;
        break;
      }
    }
    if (!done) out += form[pos++];
  }
  return out;
}

// A row that no text can reach is dead weight or a mistake in the table.
TEST(DateFormTable, EveryRowReadsSomeTextFirst) {
  // Single digits where a field allows them, and values that only one reading of a slashed date takes.
  const SampleTime samples[] = {{2024, 3, 5, 4, 7, 9}, {2024, 11, 25, 16, 37, 49}};
  // D and M take two digits too, so D/M/YYYY and M/D/YYYY read every text these two rows could.
  const DateFormMatch shadowed[] = {{1, 122}, {1, 126}};
  for (int list = 1; list <= 2; ++list) {
    const auto forms = list == 1 ? FirstListDateForms() : SecondListDateForms();
    for (size_t i = 0; i < forms.size(); ++i) {
      const DateFormMatch row{list, static_cast<int>(i) + 1};
      SCOPED_TRACE(std::to_string(list) + "/" + std::to_string(i + 1) + " " + std::string(forms[i]));
      bool reached = false;
      std::vector<std::string> readers;
      for (const SampleTime& t : samples) {
        const std::string text = RenderSample(forms[i], t);
        const DateFormMatch got = FindDateForm(text);
        reached = reached || got == row;
        readers.push_back(text + " -> " + std::to_string(got.list) + "/" + std::to_string(got.form));
        // Whatever row reads the sample, it must not be a later one: the row itself matches it.
        EXPECT_TRUE(got.list != 0 && (got.list < list || (got.list == list && got.form <= row.form)))
            << readers.back();
      }
      const bool is_shadowed = std::find(std::begin(shadowed), std::end(shadowed), row) != std::end(shadowed);
      EXPECT_EQ(!is_shadowed, reached) << readers[0] << "; " << readers[1];
    }
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The texts between <tag> (or <tag attributes...>) and </tag>.
std::vector<std::string> ElementTexts(const std::string& doc, const std::string& tag) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = doc.find("<" + tag, pos)) != std::string::npos) {
    const size_t after_name = pos + 1 + tag.size();
    if (after_name >= doc.size() || (doc[after_name] != '>' && doc[after_name] != ' ')) {
      pos = after_name;
      continue;
    }
    const size_t open_end = doc.find('>', after_name);
    const size_t close = doc.find("</" + tag + ">", after_name);
    if (open_end == std::string::npos || close == std::string::npos || close < open_end) break;
    std::string text = doc.substr(open_end + 1, close - open_end - 1);
    // Feeds wrap dates in CDATA now and then; the feed reader unwraps them before the date parser.
    if (const size_t cdata = text.find("<![CDATA["); cdata != std::string::npos) {
      const size_t cdata_end = text.find("]]>", cdata);
      if (cdata_end != std::string::npos) text = text.substr(cdata + 9, cdata_end - cdata - 9);
    }
    out.push_back(text);
    pos = close;
  }
  return out;
}

std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir, std::string_view suffix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().string().ends_with(suffix)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Dates that real feeds carry must parse.
TEST(DateParserCorpus, GitHubFeedDatesParse) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  int seen = 0;
  for (const auto& path : FilesUnder(std::filesystem::path(corpus) / "github", ".atom")) {
    const std::string doc = ReadFile(path);
    for (const char* tag : {"published", "updated"}) {
      for (const std::string& text : ElementTexts(doc, tag)) {
        SCOPED_TRACE(path.string() + ": " + text);
        Result<Timestamp> ts = ParseDate(text);
        EXPECT_TRUE(ts.Ok()) << ts.error.message;
        ++seen;
      }
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(DateParserCorpus, JsonFeedDatesParse) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  int seen = 0;
  for (const auto& path : FilesUnder(std::filesystem::path(corpus) / "jsonfeed", ".json")) {
    const nlohmann::json doc = nlohmann::json::parse(ReadFile(path), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) continue;
    for (const nlohmann::json& item : doc["items"]) {
      if (!item.is_object()) continue;
      for (const char* key : {"date_published", "date_modified"}) {
        if (!item.contains(key) || !item[key].is_string()) continue;
        const std::string text = item[key].get<std::string>();
        SCOPED_TRACE(path.string() + ": " + text);
        Result<Timestamp> ts = ParseDate(text);
        EXPECT_TRUE(ts.Ok()) << ts.error.message;
        ++seen;
      }
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(DateParserCorpus, RealWorldFeedDatesParse) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  // Texts that no form reads, and rightly so; each must still fail rather than parse wrongly.
  const std::string_view unreadable[] = {
      "2017-06-13T03:18:00+00:0",         // a one-digit offset minute
      "mer, 16 nov 2022 00:38:15 +0100",  // Italian names
  };
  int seen = 0;
  for (const char* suffix : {".xml", ".rss", ".atom", ".rdf"}) {
    for (const auto& path : FilesUnder(std::filesystem::path(corpus) / "realworld", suffix)) {
      const std::string doc = ReadFile(path);
      for (const char* tag : {"pubDate", "dc:date", "published", "updated", "lastBuildDate"}) {
        for (const std::string& text : ElementTexts(doc, tag)) {
          SCOPED_TRACE(path.string() + ": " + text);
          const bool known_unreadable =
              std::find(std::begin(unreadable), std::end(unreadable), text) != std::end(unreadable);
          Result<Timestamp> ts = ParseDate(text);
          EXPECT_EQ(!known_unreadable, ts.Ok()) << ts.error.message;
          ++seen;
        }
      }
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
