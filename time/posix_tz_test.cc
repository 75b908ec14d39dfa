// time/posix_tz_test.cc - reading POSIX TZ rules.
#include "time/posix_tz.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Feeds rule strings to ParsePosixRule and checks either the parsed fields or the exact error
// text. The accepting test keeps its expectations as plain literals and builds ZoneType objects
// row by row; the rejecting test walks malformed strings. Expected offsets count seconds east of
// UTC, so their sign is opposite to that in the rule text: "EST5" becomes -18000 and "CET-1"
// becomes 3600.
TEST(ParsePosixRule, Table) {
  using K = PosixRuleDate::Kind;
  // Plain data only: a table of std::string members trips g++ 12's -Wmaybe-uninitialized at -O3.
  struct Type {
    int32_t utc_offset;
    bool is_dst;
    const char* abbreviation;  // nullptr: no such type
    // Needs a non-null abbreviation, since std::string cannot be built from a null pointer; the
    // loop tests the daylight name before converting that type.
    ZoneType ToZoneType() const { return ZoneType{utc_offset, is_dst, abbreviation}; }
  };
  struct Case {
    const char* text;
    Type standard;
    Type daylight;
    PosixRuleDate start, end;
  };
  const Case cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0",
       {-18000, false, "EST"},
       Type{-14400, true, "EDT"},
       {K::kMonthWeekDay, 0, 2, 3, 7200},
       {K::kMonthWeekDay, 0, 1, 11, 7200}},
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       {3600, false, "CET"},
       Type{7200, true, "CEST"},
       {K::kMonthWeekDay, 0, 5, 3, 7200},
       {K::kMonthWeekDay, 0, 5, 10, 10800}},
      {"<+0330>-3:30", {12600, false, "+0330"}, {}, {}, {}},
      {"JST-9", {32400, false, "JST"}, {}, {}, {}},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
       {-7200, false, "-02"},
       Type{-3600, true, "-01"},
       {K::kMonthWeekDay, 0, 5, 3, -3600},
       {K::kMonthWeekDay, 0, 5, 10, 0}},
      {"IST-2IDT,M3.4.4/26,M10.5.0",
       {7200, false, "IST"},
       Type{10800, true, "IDT"},
       {K::kMonthWeekDay, 4, 4, 3, 26 * 3600},
       {K::kMonthWeekDay, 0, 5, 10, 7200}},
      {"XST3XDT2,J60/2:30,300/1:02:03",
       {-10800, false, "XST"},
       Type{-7200, true, "XDT"},
       {K::kJulianNoLeap, 60, 0, 0, 9000},
       {K::kZeroBasedDay, 300, 0, 0, 3723}},
      // A daylight name without dates takes the United States rules.
      {"AAA+4BBB",
       {-14400, false, "AAA"},
       Type{-10800, true, "BBB"},
       {K::kMonthWeekDay, 0, 2, 3, 7200},
       {K::kMonthWeekDay, 0, 1, 11, 7200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<PosixRule> rule = ParsePosixRule(c.text);
    ASSERT_TRUE(rule.Ok()) << rule.error.message;
    EXPECT_EQ(c.standard.ToZoneType(), rule->standard);
    // A {} daylight entry has a null abbreviation and expects no daylight type. Its dates are
    // skipped, so their {} values claim nothing about start and end.
    if (c.daylight.abbreviation == nullptr) {
      EXPECT_EQ(std::nullopt, rule->daylight);
      continue;
    }
    EXPECT_EQ(c.daylight.ToZoneType(), rule->daylight);
    // PosixRuleDate declares no operator==, so the fields are compared one by one, including those
    // its kind does not use: J60 must leave week and month at 0.
    auto same = [](const PosixRuleDate& a, const PosixRuleDate& b) {
      return a.kind == b.kind && a.day == b.day && a.week == b.week && a.month == b.month && a.time == b.time;
    };
    EXPECT_TRUE(same(c.start, rule->start));
    EXPECT_TRUE(same(c.end, rule->end));
  }
}

// The message must repeat the input unchanged, even when it is empty. Several rows sit just past a
// limit, such as month 13, week 6 or J0.
TEST(ParsePosixRule, RejectsMalformedRules) {
  const char* cases[] = {
      "",
      "5",
      "EST",
      "ES5",
      "EST25",
      "<AB>5",
      "<ABC5",
      "EST5EDT,",
      "EST5EDT,M3.2.0",
      "EST5EDT,M13.2.0,M11.1.0",
      "EST5EDT,M3.6.0,M11.1.0",
      "EST5EDT,M3.2.7,M11.1.0",
      "EST5EDT,J0,J365",
      "EST5EDT,366,300",
      "EST5EDT,M3.2.0,M11.1.0/168",
      "EST5EDT,M3.2.0,M11.1.0x",
      "Nowhere/Zone",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Result<PosixRule> rule = ParsePosixRule(text);
    ASSERT_FALSE(rule.Ok());
    EXPECT_EQ("invalid TZ rule \"" + std::string(text) + "\"", rule.error.message);
  }
}

}  // namespace
