// time/time_zone_test.cc - zones read from TZif bytes and rules: the type at an instant, names, local times.
#include "time/time_zone.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "time/timestamp.h"

namespace {

int64_t Utc(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Builds TZif bytes from plain fields, so a fault in one field can be shown on its own.
struct TzifFields {
  char version = '2';
  std::vector<int64_t> transitions;
  std::vector<uint8_t> indices;
  struct Type {
    int32_t offset;
    bool dst;
    uint8_t abbr_index;
  };
  std::vector<Type> types;
  std::string chars;   // abbreviations, each ending in NUL
  std::string footer;  // rule text without the surrounding newlines
  std::optional<uint32_t> typecnt_override;
};

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}
void Put64(std::string& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void PutBlock(std::string& out, const TzifFields& fields, char version, int time_size) {
  out += "TZif";
  out.push_back(version);
  out.append(15, '\0');
  Put32(out, 0);  // isutcnt
  Put32(out, 0);  // isstdcnt
  Put32(out, 0);  // leapcnt
  Put32(out, static_cast<uint32_t>(fields.transitions.size()));
  Put32(out, fields.typecnt_override.value_or(static_cast<uint32_t>(fields.types.size())));
  Put32(out, static_cast<uint32_t>(fields.chars.size()));
  for (int64_t t : fields.transitions) {
    if (time_size == 4) {
      Put32(out, static_cast<uint32_t>(static_cast<int32_t>(t)));
    } else {
      Put64(out, static_cast<uint64_t>(t));
    }
  }
  for (uint8_t i : fields.indices) out.push_back(static_cast<char>(i));
  for (const TzifFields::Type& t : fields.types) {
    Put32(out, static_cast<uint32_t>(t.offset));
    out.push_back(t.dst ? 1 : 0);
    out.push_back(static_cast<char>(t.abbr_index));
  }
  out += fields.chars;
}

std::string BuildTzif(const TzifFields& fields) {
  std::string out;
  if (fields.version == '\0') {
    PutBlock(out, fields, '\0', 4);
    return out;
  }
  PutBlock(out, fields, fields.version, 4);
  PutBlock(out, fields, fields.version, 8);
  out += "\n" + fields.footer + "\n";
  return out;
}

// A zone at -1h that switches to +1h "XDT" at t=1000 and back to "XST" at t=2000.
TzifFields SmallZone() {
  TzifFields fields;
  fields.transitions = {1000, 2000};
  fields.indices = {1, 0};
  fields.types = {{-3600, false, 0}, {3600, true, 4}};
  fields.chars = std::string("XST\0XDT\0", 8);
  return fields;
}

TEST(TimeZoneFromTzif, ReadsVersionOneAndTwo) {
  for (char version : {'\0', '2', '3'}) {
    SCOPED_TRACE(static_cast<int>(version));
    TzifFields fields = SmallZone();
    fields.version = version;
    Result<TimeZone> zone = TimeZone::FromTzif(BuildTzif(fields));
    ASSERT_TRUE(zone.Ok()) << zone.error.message;
    EXPECT_EQ((std::vector<int64_t>{1000, 2000}), zone->transitions());
    struct Case {
      int64_t at;
      ZoneType want;
    };
    const Case cases[] = {
        {-5000, {-3600, false, "XST"}},  // before the first transition: type 0
        {999, {-3600, false, "XST"}},   {1000, {3600, true, "XDT"}},    {1999, {3600, true, "XDT"}},
        {2000, {-3600, false, "XST"}},  {99999, {-3600, false, "XST"}},  // after the last, without a rule:
                                                                         // the last type
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.at);
      EXPECT_EQ(c.want, zone->TypeAt(c.at));
    }
  }
}

TEST(TimeZoneFromTzif, FooterRuleGovernsAfterLastTransition) {
  TzifFields fields = SmallZone();
  fields.footer = "AAA-5BBB,M3.2.0,M11.1.0";
  Result<TimeZone> zone = TimeZone::FromTzif(BuildTzif(fields));
  ASSERT_TRUE(zone.Ok()) << zone.error.message;
  ASSERT_TRUE(zone->rule().has_value());
  EXPECT_EQ((ZoneType{18000, false, "AAA"}), zone->TypeAt(Utc(2024, 1, 15)));
  EXPECT_EQ((ZoneType{21600, true, "BBB"}), zone->TypeAt(Utc(2024, 7, 15)));
  EXPECT_EQ((ZoneType{3600, true, "XDT"}), zone->TypeAt(1500));  // the transitions still count before
}

TEST(TimeZoneFromTzif, UnreadableFooterIsIgnored) {
  TzifFields fields = SmallZone();
  fields.footer = "no rule here";
  Result<TimeZone> zone = TimeZone::FromTzif(BuildTzif(fields));
  ASSERT_TRUE(zone.Ok()) << zone.error.message;
  EXPECT_FALSE(zone->rule().has_value());
  EXPECT_EQ((ZoneType{-3600, false, "XST"}), zone->TypeAt(Utc(2024, 7, 15)));
}

TEST(TimeZoneFromTzif, RejectsBrokenFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  std::vector<Case> cases;
  const std::string good = BuildTzif(SmallZone());
  cases.push_back({"empty", "", "truncated TZif header"});
  cases.push_back({"bad magic", "TZxf" + good.substr(4), "not a TZif file"});
  cases.push_back({"truncated v1 data", good.substr(0, 50), "truncated TZif data"});
  cases.push_back({"truncated v2 data", good.substr(0, good.size() - 10), "truncated TZif data"});
  {
    TzifFields fields = SmallZone();
    fields.indices = {1, 2};
    cases.push_back({"type index", BuildTzif(fields), "TZif transition names no local time type"});
  }
  {
    TzifFields fields = SmallZone();
    fields.types[1].abbr_index = 8;
    cases.push_back({"abbreviation index", BuildTzif(fields), "TZif abbreviation index out of range"});
  }
  {
    TzifFields fields = SmallZone();
    fields.chars = std::string("XST\0XDT", 7);
    cases.push_back({"unterminated", BuildTzif(fields), "TZif abbreviation not terminated"});
  }
  {
    TzifFields fields = SmallZone();
    fields.transitions = {2000, 1000};
    cases.push_back({"order", BuildTzif(fields), "TZif transitions out of order"});
  }
  {
    TzifFields fields;
    fields.chars = std::string("\0", 1);
    cases.push_back({"no types", BuildTzif(fields), "TZif file without local time types"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<TimeZone> zone = TimeZone::FromTzif(c.bytes);
    ASSERT_FALSE(zone.Ok());
    EXPECT_EQ(c.want, zone.error.message);
  }
}

TEST(TimeZoneFromPosixRule, SwitchesAtTheRuleDates) {
  struct Case {
    const char* rule;
    int64_t at;
    int32_t want;
  };
  const Case cases[] = {
      // 2024-03-10 02:00 EST is 07:00 UTC; 2024-11-03 02:00 EDT is 06:00 UTC.
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2024, 3, 10, 6, 59, 59), -18000},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2024, 3, 10, 7), -14400},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2024, 11, 3, 5, 59, 59), -14400},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2024, 11, 3, 6), -18000},
      // Southern hemisphere: daylight time spans the new year.
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2024, 1, 15), 46800},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2024, 7, 15), 43200},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2024, 12, 31, 23), 46800},
      // Week 5 means the last such weekday: March 2024 has five Sundays, the last on the 31st.
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2024, 3, 31, 0, 59, 59), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2024, 3, 31, 1), 7200},
      // J60 is 1 March even in a leap year; zero-based day 59 is 29 February then.
      {"XST0XDT,J60/0,J300/0", Utc(2024, 2, 29, 12), 0},
      {"XST0XDT,J60/0,J300/0", Utc(2024, 3, 1, 0), 3600},
      {"XST0XDT,59/0,300/0", Utc(2024, 2, 29, 12), 3600},
      {"XST0XDT,59/0,300/0", Utc(2023, 2, 28, 12), 0},
      {"XST0XDT,59/0,300/0", Utc(2023, 3, 1, 12), 3600},
      // A time past 24 hours moves the switch to a later day: the fourth Thursday, 2024-03-28, at 26:00.
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2024, 3, 28, 23, 59, 59), 7200},
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2024, 3, 29, 0), 10800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " at " + std::to_string(c.at));
    Result<TimeZone> zone = TimeZone::FromPosixRule(c.rule);
    ASSERT_TRUE(zone.Ok()) << zone.error.message;
    EXPECT_EQ(c.want, zone->OffsetAt(c.at));
  }
}

TEST(TimeZone, OffsetOfAbbreviationPrefersTheTypeNearTheDate) {
  TzifFields fields;
  // "AAA" was +1h until t=1000, +2h until 2000, +1h again afterwards; "OLD" is listed but never used.
  fields.transitions = {1000, 2000};
  fields.indices = {1, 0};
  fields.types = {{3600, false, 0}, {7200, false, 0}, {-600, false, 4}};
  fields.chars = std::string("AAA\0OLD\0", 8);
  Result<TimeZone> zone = TimeZone::FromTzif(BuildTzif(fields));
  ASSERT_TRUE(zone.Ok()) << zone.error.message;
  struct Case {
    const char* abbreviation;
    int64_t near;
    std::optional<int32_t> want;
  };
  const Case cases[] = {
      {"AAA", 500, 3600},  {"AAA", 1500, 7200},         {"AAA", 1000, 7200},        {"AAA", 2500, 3600},
      {"OLD", 1500, -600}, {"XYZ", 1500, std::nullopt}, {"aaa", 500, std::nullopt},  // abbreviations are
                                                                                     // compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.abbreviation) + " near " + std::to_string(c.near));
    EXPECT_EQ(c.want, zone->OffsetOfAbbreviation(c.abbreviation, c.near));
  }
  Result<TimeZone> rule_zone = TimeZone::FromPosixRule("XST5XDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(rule_zone.Ok());
  EXPECT_EQ(-14400, rule_zone->OffsetOfAbbreviation("XDT", Utc(2024, 1, 1)));
  EXPECT_EQ(-18000, rule_zone->OffsetOfAbbreviation("XST", Utc(2024, 7, 1)));
  EXPECT_EQ(0, TimeZone::Utc().OffsetOfAbbreviation("UTC", 0));

  // A file may put its last transition at the very end of time, with a rule after it.
  TzifFields last;
  last.transitions = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  last.indices = {0, 0};
  last.types = {{-18000, false, 0}};
  last.chars = std::string("EST\0", 4);
  last.footer = "EST5EDT,M3.2.0,M11.1.0";
  Result<TimeZone> edge_zone = TimeZone::FromTzif(BuildTzif(last));
  ASSERT_TRUE(edge_zone.Ok()) << edge_zone.error.message;
  EXPECT_EQ(-18000, edge_zone->OffsetOfAbbreviation("EST", 0));
  EXPECT_EQ(-14400, edge_zone->OffsetOfAbbreviation("EDT", 0));
}

TEST(TimeZone, OffsetForLocalTime) {
  Result<TimeZone> zone = TimeZone::FromPosixRule("EST5EDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(zone.Ok());
  EXPECT_EQ(-18000, zone->OffsetForLocalTime(Utc(2024, 1, 15, 12)));
  EXPECT_EQ(-14400, zone->OffsetForLocalTime(Utc(2024, 7, 15, 12)));
  // 02:30 on 2024-03-10 never happened in New York; either neighbour will do.
  const int32_t gap = zone->OffsetForLocalTime(Utc(2024, 3, 10, 2, 30));
  EXPECT_TRUE(gap == -18000 || gap == -14400) << gap;
}

}  // namespace
