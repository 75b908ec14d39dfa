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

#include "tests/support/paths.h"
#include "tests/support/scoped_env.h"
#include "time/timestamp.h"
#include "time/zones.h"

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
    EXPECT_EQ(c.form.name, form.name);
  }

 private:
  std::optional<ScopedEnv> env_;
};

// The rows that a case expects, by the names the table gives them.
constexpr DateFormMatch Local(std::string_view name) { return DateFormMatch{DateFormList::kLocalZone, name}; }
constexpr DateFormMatch Database(std::string_view name) {
  return DateFormMatch{DateFormList::kZoneDatabase, name};
}

TEST_F(DateParserTest, FixedRowsAndOrderEffects) {
  const Case cases[] = {
      // text                                       UTC                    offset  row
      {"30 Jan 24 08:05 EST", "2024-01-30 08:05:00", 0, Local("rfc822")},
      {"30 Jan 24 08:05 -0800", "2024-01-30 16:05:00", -28800, Local("rfc822_numeric")},
      {"2024-01-31T08:05:09+08:00", "2024-01-31 00:05:09", 28800, Local("rfc3339")},
      {"2024-01-31T08:05:09.250Z", "2024-01-31 08:05:09.250000000", 0, Local("rfc3339")},
      {"2024-01-31T08:05:09,5-01:30", "2024-01-31 09:35:09.500000000", -5400, Local("rfc3339")},
      {"2024-01-31T08:05:09.1234567899Z", "2024-01-31 08:05:09.123456789", 0, Local("rfc3339")},
      {"Tue Jan  2 08:05:09 UTC 2024", "2024-01-02 08:05:09", 0, Local("date_command")},
      {"Tue Jan 12 08:05:09 UTC 2024", "2024-01-12 08:05:09", 0, Local("date_command")},
      {"Tue Jan 02 08:05:09 +0100 2024", "2024-01-02 07:05:09", 3600, Local("date_command_numeric")},
      {"Tuesday, 30-Jan-24 08:05:09 GMT", "2024-01-30 08:05:09", 0, Local("rfc850")},
      {"Tue, 30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric")},
      {"Tue, 30 Jan 2024 08:05:09 -0800", "2024-01-30 16:05:09", -28800, Local("rfc1123_numeric")},
      // A two-digit day and an abbreviation: the local-zone forms decide, and the local zone (UTC) does
      // not know EST, so it is read as UTC.
      {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue Jan  2 08:05:09 2024", "2024-01-02 08:05:09", 0, Local("asctime")},
      // Slashed dates: day first whenever that reading is valid.
      {"03/04/2024", "2024-04-03 00:00:00", 0, Local("day_first_slashes")},
      {"3/4/2024", "2024-04-03 00:00:00", 0, Local("day_first_slashes")},
      {"04/13/2024", "2024-04-13 00:00:00", 0, Local("month_first_slashes")},
      {"13/04/2024", "2024-04-13 00:00:00", 0, Local("day_first_slashes")},
      {"2024-01-31T08:05:09", "2024-01-31 08:05:09", 0, Local("iso_no_zone")},
      {"2024-01-31", "2024-01-31 00:00:00", 0, Local("iso_date")},
      {"13-04-2024", "2024-04-13 00:00:00", 0, Local("day_first_dashes")},
      {"04-13-2024", "2024-04-13 00:00:00", 0, Local("month_first_dashes")},
      // The zone-database forms: a one-digit day with an abbreviation the local zone does not know is
      // looked up in the tz database, where EST is a zone at -5h.
      {"Tue, January 30, 2024, 08:05:09 EST", "2024-01-30 13:05:09", -18000,
       Database("weekday_month_name_first")},
      {"Tue, 2 Jan 2024 08:05:09 EST", "2024-01-02 13:05:09", -18000, Database("rfc1123_one_digit_day")},
      {"2024-01-30 08:05:09 UTC", "2024-01-30 08:05:09", 0, Database("iso_space_zone")},
      {"2024-01-30 08:05:09.75 UTC", "2024-01-30 08:05:09.750000000", 0, Database("iso_space_zone")},
      {"30/01/2024 08:05:09 MST", "2024-01-30 15:05:09", -25200,
       Database("day_first_slashes_two_digits_time_zone")},
      {"01/30/2024 08:05:09 MST", "2024-01-30 15:05:09", -25200,
       Database("month_first_slashes_two_digits_time_zone")},
  };
  if (!HaveZone("EST") || !HaveZone("MST")) GTEST_SKIP() << "no tz database";
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, FieldsAndFamilies) {
  const Case cases[] = {
      // text                                       UTC                    offset  row
      // Two-digit years: 69..99 are 1969..1999, 00..68 are 2000..2068.
      {"30 Jan 69 08:05 GMT", "1969-01-30 08:05:00", 0, Local("rfc822")},
      {"30 Jan 68 08:05 GMT", "2068-01-30 08:05:00", 0, Local("rfc822")},
      {"31 Dec 99 23:59 GMT", "1999-12-31 23:59:00", 0, Local("rfc822")},
      {"01 Jan 00 00:00 GMT", "2000-01-01 00:00:00", 0, Local("rfc822")},
      // The weekday must be a weekday name, but is never compared with the date.
      {"Tue, 31 Jan 2024 08:05:09 +0000", "2024-01-31 08:05:09", 0, Local("rfc1123_numeric")},
      {"Thu, 29 Feb 2024 12:00:00 +0000", "2024-02-29 12:00:00", 0, Local("rfc1123_numeric")},
      {"Wed, 29 Feb 2000 12:00:00 +0000", "2000-02-29 12:00:00", 0, Local("rfc1123_numeric")},
      // Names in any letter case.
      {"tUE, 30 jAN 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric")},
      {"TUESDAY, 30-JAN-24 08:05:09 GMT", "2024-01-30 08:05:09", 0, Local("rfc850")},
      // A space stands for one or more; surrounding white space is trimmed.
      {"Tue,  30   Jan 2024  08:05:09   +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric")},
      {" \t\n2024-01-31T08:05:09Z\r\n ", "2024-01-31 08:05:09", 0, Local("rfc3339")},
      {"\xC2\xA0"
       "2024-01-31\xE2\x80\x83",
       "2024-01-31 00:00:00", 0, Local("iso_date")},
      // Abbreviations no zone knows are read as UTC; GMT with an hour is that offset.
      {"Tue, 30 Jan 2024 08:05:09 XYZ", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 AEST", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 ACWST", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 GMT+8", "2024-01-30 00:05:09", 28800, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 GMT-5", "2024-01-30 13:05:09", -18000, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 GMT+10", "2024-01-29 22:05:09", 36000, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 UTC", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 GMT+0800", "2024-01-30 00:05:09", 28800, Local("rfc1123_gmt_offset")},
      // Letters that are not abbreviations.
      {"Tue, 30 Jan 2024 08:05:09 UT", "2024-01-30 08:05:09", 0, Local("rfc1123_ut")},
      {"Tue, 30 Jan 2024 08:05:09 Z", "2024-01-30 08:05:09", 0, Local("rfc1123_z")},
      // Offset spellings and missing parts.
      {"Tue, 2 Jan 2024 08:05:09 +0100", "2024-01-02 07:05:09", 3600, Local("rfc1123_numeric_one_digit_day")},
      {"Tue,  2 Jan 2024 08:05:09 +0100", "2024-01-02 07:05:09", 3600,
       Local("rfc1123_numeric_one_digit_day")},
      {"Tue, 30 Jan 2024 08:05:09 +05:30", "2024-01-30 02:35:09", 19800, Local("rfc1123_numeric_colon")},
      {"Tue, 30 Jan 2024 08:05:09+0530", "2024-01-30 02:35:09", 19800, Local("rfc1123_numeric_unspaced")},
      {"Tue, 30 Jan 2024 08:05 +0000", "2024-01-30 08:05:00", 0, Local("rfc1123_numeric_no_seconds")},
      {"Tue, 30 Jan 24 08:05:09 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric_two_digit_year")},
      {"Tue 30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric_no_comma")},
      {"Tue,30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0,
       Local("rfc1123_numeric_no_space_after_comma")},
      {"Tuesday, 30 January 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0,
       Local("rfc1123_numeric_full_names")},
      {"Tue, 30 Jan 2024 8:5:9 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric_one_digit_time")},
      {"Tue, 30 Jan 2024 08:05:09", "2024-01-30 08:05:09", 0, Local("rfc1123_no_zone")},
      {"Tue, 30 Jan 2024", "2024-01-30 00:00:00", 0, Local("rfc1123_date")},
      {"30 Jan 2024 08:05:09 +0000", "2024-01-30 08:05:09", 0, Local("rfc1123_numeric_no_weekday")},
      {"9 Jan 2024 08:05:09 +0000", "2024-01-09 08:05:09", 0,
       Local("rfc1123_numeric_no_weekday_one_digit_day")},
      // 12-hour clocks: 12 AM is midnight, 12 PM is noon.
      {"Tue, 30 Jan 2024 11:05:09 PM +0100", "2024-01-30 22:05:09", 3600, Local("rfc1123_numeric_12_hour")},
      {"Sat, Dec 16 2023 02:02:33 PM", "2023-12-16 14:02:33", 0, Local("weekday_short_month_first_12_hour")},
      {"January 5, 2024 12:30 AM", "2024-01-05 00:30:00", 0, Local("month_name_first_12_hour_no_seconds")},
      {"January 5, 2024 12:30 PM", "2024-01-05 12:30:00", 0, Local("month_name_first_12_hour_no_seconds")},
      {"January 5, 2024 1:30 PM", "2024-01-05 13:30:00", 0, Local("month_name_first_12_hour_no_seconds")},
      {"january 05, 2024 1:30 pm", "2024-01-05 13:30:00", 0,
       Local("month_name_first_12_hour_no_seconds_small_letters")},
      {"Jan 5, 2024", "2024-01-05 00:00:00", 0, Local("month_name_first_short_month_date")},
      // ISO 8601 spellings seen in real feeds.
      {"2024-01-31T08:05:09-0500", "2024-01-31 13:05:09", -18000, Local("iso_offset_no_colon")},
      {"2024-01-31T08:05:09+05", "2024-01-31 03:05:09", 18000, Local("iso_offset_hours")},
      {"2024-01-31T08:05:09 -05:00", "2024-01-31 13:05:09", -18000, Local("iso_offset_spaced")},
      {"2024-01-31T08:05+01:00", "2024-01-31 07:05:00", 3600, Local("iso_no_seconds_offset")},
      {"2024-01-31 08:05:09-05:00", "2024-01-31 13:05:09", -18000, Local("iso_space_offset")},
      {"2024-01-31 08:05:09 -0500", "2024-01-31 13:05:09", -18000, Local("iso_space_offset_no_colon_spaced")},
      {"2024-01-31T08:05", "2024-01-31 08:05:00", 0, Local("iso_no_zone_no_seconds")},
      {"2024-01-31 08:05:09", "2024-01-31 08:05:09", 0, Local("iso_space_no_zone")},
      {"20240131T08:05:09.25+01:00", "2024-01-31 07:05:09.250000000", 3600, Local("iso_compact_date_offset")},
      {"20240131T080509Z", "2024-01-31 08:05:09", 0, Local("iso_basic_z")},
      {"2024-01", "2024-01-01 00:00:00", 0, Local("iso_year_month")},
      {"2024-01-31T080509+01:00", "2024-01-31 07:05:09", 3600, Local("iso_basic_time_offset")},
      {"2024/1/31 08:05:09", "2024-01-31 08:05:09", 0, Local("year_first_slashes_time")},
      {"31.1.2024", "2024-01-31 00:00:00", 0, Local("day_first_dots")},
      {"1/31/2024 4:05:09 PM", "2024-01-31 16:05:09", 0, Local("month_first_slashes_12_hour")},
      // Rows are turned away by a text's length and its first and last bytes before they are tried:
      // a three-letter month is its own full name, a fraction ends on a digit, and a text may be
      // exactly as short as a row allows.
      {"May 5, 2024", "2024-05-05 00:00:00", 0, Local("month_name_first_date")},
      {"MAY 5 2024", "2024-05-05 00:00:00", 0, Local("month_name_first_date_no_comma")},
      {"2024-01-31T08:05:09.5", "2024-01-31 08:05:09.500000000", 0, Local("iso_no_zone")},
      {"Tue, 30 Jan 2024 08:05:09,25 +0000", "2024-01-30 08:05:09.250000000", 0, Local("rfc1123_numeric")},
      {"1/2/24", "2024-02-01 00:00:00", 0, Local("day_first_slashes_two_digit_year")},
      {"Tuesday, 30-Jan-24 08:05:09 GMT+8", "2024-01-30 00:05:09", 28800, Local("rfc850")},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, ZoneDatabaseFormsLookUpTheDatabase) {
  if (!HaveZone("CET") || !HaveZone("PRC")) GTEST_SKIP() << "no tz database";
  const Case cases[] = {
      // text                                       UTC                    offset  row
      // CET names standard time, even on a summer date when the CET zone itself is on CEST.
      {"Tue, 2 Jul 2024 08:05:09 CET", "2024-07-02 07:05:09", 3600, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 HST", "2024-01-02 18:05:09", -36000, Database("rfc1123_one_digit_day")},
      // PRC is a zone that never calls itself PRC: its own offset for the date counts.
      {"Tue, 2 Jan 2024 08:05:09 PRC", "2024-01-02 00:05:09", 28800, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 GMT", "2024-01-02 08:05:09", 0, Database("rfc1123_one_digit_day")},
      // No zone is called CEST or PST: the zero offset stands.
      {"Tue, 2 Jul 2024 08:05:09 CEST", "2024-07-02 08:05:09", 0, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 PST", "2024-01-02 08:05:09", 0, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 GMT+8", "2024-01-02 00:05:09", 28800, Database("rfc1123_one_digit_day")},
      {"30 Jan 2024 08:05:09 EST", "2024-01-30 13:05:09", -18000, Database("rfc1123_no_weekday")},
      {"30 Jan 2024 08:05 EDT", "2024-01-30 08:05:00", 0, Database("rfc1123_no_weekday_no_seconds")},
      {"Tue, 30 Jan 2024 08:05 MST", "2024-01-30 15:05:00", -25200, Database("rfc1123_no_seconds")},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, LocalZoneWithAbbreviationsOfItsOwn) {
  if (!HaveZone("America/New_York")) GTEST_SKIP() << "no tz database";
  SetLocalZone("America/New_York");
  const Case cases[] = {
      // text                                       UTC                    offset  row
      {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 13:05:09", -18000, Local("rfc1123")},
      {"Tue, 30 Jul 2024 08:05:09 EDT", "2024-07-30 12:05:09", -14400, Local("rfc1123")},
      // The abbreviation says which time it is, whatever the season.
      {"Tue, 30 Jul 2024 08:05:09 EST", "2024-07-30 13:05:09", -18000, Local("rfc1123")},
      // Among the local-zone forms an abbreviation the local zone lacks is final at zero.
      {"Tue, 30 Jan 2024 08:05:09 MST", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      {"Tue, 2 Jan 2024 08:05:09 EST", "2024-01-02 13:05:09", -18000, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 EDT", "2024-01-02 12:05:09", -14400, Database("rfc1123_one_digit_day")},
      {"Tue, 2 Jan 2024 08:05:09 MST", "2024-01-02 15:05:09", -25200, Database("rfc1123_one_digit_day")},
      {"Tue, 30 Jan 2024 08:05:09 GMT+8", "2024-01-30 00:05:09", 28800, Local("rfc1123")},
      {"Tue, 30 Jan 2024 08:05:09 UTC", "2024-01-30 08:05:09", 0, Local("rfc1123")},
      // Forms without a zone are UTC; the local zone plays no part.
      {"2024-01-31T08:05:09", "2024-01-31 08:05:09", 0, Local("iso_no_zone")},
      {"Tue, 30 Jan 2024 08:05:09", "2024-01-30 08:05:09", 0, Local("rfc1123_no_zone")},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DateParserTest, LocalAbbreviationTakesTheOffsetNearItsDate) {
  struct ZoneCase {
    const char* tz;
    Case c;
  };
  const ZoneCase cases[] = {
      {"Asia/Shanghai", {"Tue, 30 Jan 2024 08:05:09 CST", "2024-01-30 00:05:09", 28800, Local("rfc1123")}},
      {"America/Chicago", {"Tue, 30 Jan 2024 08:05:09 CST", "2024-01-30 14:05:09", -21600, Local("rfc1123")}},
      {"Europe/London", {"Tue, 30 Jul 2024 08:05:09 BST", "2024-07-30 07:05:09", 3600, Local("rfc1123")}},
      {"Europe/London", {"Tue, 30 Jul 2024 08:05:09 GMT", "2024-07-30 08:05:09", 0, Local("rfc1123")}},
      // Moscow's MSK was +4 from 2011 to 2014 and +3 before and after.
      {"Europe/Moscow", {"Mon, 30 Jan 2012 08:05:09 MSK", "2012-01-30 04:05:09", 14400, Local("rfc1123")}},
      {"Europe/Moscow", {"Tue, 30 Jan 2024 08:05:09 MSK", "2024-01-30 05:05:09", 10800, Local("rfc1123")}},
      // A local zone given as a POSIX rule names its own abbreviations.
      {"XST5XDT,M3.2.0,M11.1.0",
       {"Tue, 30 Jan 2024 08:05:09 XDT", "2024-01-30 12:05:09", -14400, Local("rfc1123")}},
      {"", {"Tue, 30 Jan 2024 08:05:09 EST", "2024-01-30 08:05:09", 0, Local("rfc1123")}},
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
    EXPECT_EQ(DateFormMatch{}, FindDateForm(c.text));
  }
}

// Position (from 1) of the row named `name` in `list`, or 0.
size_t PositionOf(DateFormList list, std::string_view name) {
  const auto forms = DateForms(list);
  const auto it = std::find_if(forms.begin(), forms.end(), [&](const DateForm& f) { return f.name == name; });
  return it == forms.end() ? 0 : static_cast<size_t>(it - forms.begin()) + 1;
}

TEST(DateFormTable, RowsReliedOn) {
  constexpr DateFormList kLocal = DateFormList::kLocalZone;
  constexpr DateFormList kDatabase = DateFormList::kZoneDatabase;
  ASSERT_EQ(127u, DateForms(kLocal).size());
  ASSERT_EQ(45u, DateForms(kDatabase).size());
  EXPECT_TRUE(DateForms(DateFormList::kNone).empty());
  // The positions that order effects and documentation rely on.
  struct Row {
    DateFormList list;
    size_t position;
    std::string_view name;
    std::string_view notation;
  };
  const Row rows[] = {
      {kLocal, 1, "rfc822", "DD Mmm YY H:mm ZZZ"},
      {kLocal, 2, "rfc822_numeric", "DD Mmm YY H:mm ±hhmm"},
      {kLocal, 3, "rfc3339", "YYYY-MM-DDTH:mm:ss{Z|±hh:mm}"},
      {kLocal, 4, "date_command", "Www Mmm _D H:mm:ss ZZZ YYYY"},
      {kLocal, 5, "date_command_numeric", "Www Mmm DD H:mm:ss ±hhmm YYYY"},
      {kLocal, 6, "rfc850", "Wwww, DD-Mmm-YY H:mm:ss ZZZ"},
      {kLocal, 7, "rfc1123_numeric", "Www, DD Mmm YYYY H:mm:ss ±hhmm"},
      {kLocal, 8, "rfc1123", "Www, DD Mmm YYYY H:mm:ss ZZZ"},
      {kLocal, 9, "asctime", "Www Mmm _D H:mm:ss YYYY"},
      {kLocal, 81, "day_first_slashes", "D/M/YYYY"},
      {kLocal, 97, "iso_no_zone", "YYYY-MM-DDTH:mm:ss"},
      {kLocal, 106, "iso_date", "YYYY-MM-DD"},
      {kLocal, 109, "month_first_slashes", "M/D/YYYY"},
      {kLocal, 122, "day_first_slashes_two_digits", "DD/MM/YYYY"},
      {kLocal, 126, "month_first_slashes_two_digits", "MM/DD/YYYY"},
      {kLocal, 127, "month_first_dashes", "MM-DD-YYYY"},
      {kDatabase, 1, "weekday_month_name_first", "Www, Mmmm DD, YYYY, H:mm:ss ZZZ"},
      {kDatabase, 18, "rfc1123_one_digit_day", "Www, D Mmm YYYY H:mm:ss ZZZ"},
      {kDatabase, 38, "iso_space_zone", "YYYY-MM-DD H:mm:ss ZZZ"},
      {kDatabase, 45, "month_first_slashes_two_digits_time_zone", "MM/DD/YYYY H:mm:ss ZZZ"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(r.position, PositionOf(r.list, r.name));
    EXPECT_EQ(r.notation, DateForms(r.list)[r.position - 1].notation);
  }
  std::vector<std::string_view> names;
  for (DateFormList list : {kLocal, kDatabase}) {
    for (const DateForm& f : DateForms(list)) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ("", CheckDateForm(f.notation));
      if (list == kDatabase) {
        EXPECT_NE(std::string_view::npos, f.notation.find("ZZZ"));
      }
      names.push_back(f.name);
    }
  }
  // Names identify rows in both lists at once, so a test can cite one without its list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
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
  const DateFormMatch shadowed[] = {Local("day_first_slashes_two_digits"),
                                    Local("month_first_slashes_two_digits")};
  // Rows in the order they are tried: the local-zone list before the zone-database list.
  auto order = [](const DateFormMatch& m) {
    return std::pair(static_cast<int>(m.list), PositionOf(m.list, m.name));
  };
  for (DateFormList list : {DateFormList::kLocalZone, DateFormList::kZoneDatabase}) {
    for (const DateForm& form : DateForms(list)) {
      const DateFormMatch row{list, form.name};
      SCOPED_TRACE(std::string(form.name) + " " + std::string(form.notation));
      bool reached = false;
      std::vector<std::string> readers;
      for (const SampleTime& t : samples) {
        const std::string text = RenderSample(form.notation, t);
        const DateFormMatch got = FindDateForm(text);
        reached = reached || got == row;
        readers.push_back(text + " -> " + std::string(got.name));
        // Whatever row reads the sample, it must not be a later one: the row itself matches it.
        EXPECT_TRUE(got.list != DateFormList::kNone && order(got) <= order(row)) << readers.back();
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

// The string values of the JSON members named `key`, as written between their quotes. The
// dates of the corpus hold no escapes, so none is decoded; one would show in the failure.
std::vector<std::string> JsonStringValues(const std::string& doc, const std::string& key) {
  std::vector<std::string> out;
  const std::string quoted = "\"" + key + "\"";
  for (size_t pos = doc.find(quoted); pos != std::string::npos; pos = doc.find(quoted, pos)) {
    pos += quoted.size();
    const size_t colon = doc.find_first_not_of(" \t\r\n", pos);
    if (colon == std::string::npos || doc[colon] != ':') continue;
    const size_t open = doc.find_first_not_of(" \t\r\n", colon + 1);
    if (open == std::string::npos || doc[open] != '"') continue;
    const size_t close = doc.find('"', open + 1);
    if (close == std::string::npos) break;
    out.push_back(doc.substr(open + 1, close - open - 1));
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
    const std::string doc = ReadFile(path);
    for (const char* key : {"date_published", "date_modified"}) {
      for (const std::string& text : JsonStringValues(doc, key)) {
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
