// time/time_zone_test.cc - TZif files, POSIX TZ rules, database names and the local zone.
#include "time/time_zone.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "time/timestamp.h"

namespace {

constexpr const char* kZoneInfo = "/usr/share/zoneinfo";

int64_t Utc(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

bool HaveZoneInfo() {
  struct stat st {};
  return ::stat((std::string(kZoneInfo) + "/America/New_York").c_str(), &st) == 0;
}

// Runs `body` in a child process, so that a call which blocks for ever holds only the child:
// passes when the child ends within a few seconds and `body` returned true there.
::testing::AssertionResult TrueInAChildThatEnds(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) _exit(body() ? 0 : 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ::testing::AssertionFailure() << "still blocked after 5 s";
    }
    usleep(10'000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "false in the child (status " << status << ")";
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

TEST(ParsePosixRule, Table) {
  using K = PosixRuleDate::Kind;
  // Plain data only: a table of std::string members trips g++ 12's -Wmaybe-uninitialized at -O3.
  struct Type {
    int32_t utc_offset;
    bool is_dst;
    const char* abbreviation;  // nullptr: no such type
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
    if (c.daylight.abbreviation == nullptr) {
      EXPECT_EQ(std::nullopt, rule->daylight);
      continue;
    }
    EXPECT_EQ(c.daylight.ToZoneType(), rule->daylight);
    auto same = [](const PosixRuleDate& a, const PosixRuleDate& b) {
      return a.kind == b.kind && a.day == b.day && a.week == b.week && a.month == b.month && a.time == b.time;
    };
    EXPECT_TRUE(same(c.start, rule->start));
    EXPECT_TRUE(same(c.end, rule->end));
  }
}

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

TEST(RealZones, OffsetsAtInstants) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  struct Case {
    const char* zone;
    int64_t at;
    ZoneType want;
  };
  const Case cases[] = {
      {"America/New_York", Utc(2024, 1, 15), {-18000, false, "EST"}},
      {"America/New_York", Utc(2024, 7, 15), {-14400, true, "EDT"}},
      {"America/New_York", Utc(2024, 3, 10, 6, 59, 59), {-18000, false, "EST"}},
      {"America/New_York", Utc(2024, 3, 10, 7), {-14400, true, "EDT"}},
      {"America/New_York", Utc(2024, 11, 3, 6), {-18000, false, "EST"}},
      {"America/New_York", Utc(2060, 7, 1), {-14400, true, "EDT"}},  // beyond the file's transitions
      {"America/New_York", Utc(1850, 1, 1), {-17762, false, "LMT"}},
      {"America/New_York", Utc(1943, 6, 1), {-14400, true, "EWT"}},
      {"Australia/Sydney", Utc(2024, 1, 15), {39600, true, "AEDT"}},
      {"Australia/Sydney", Utc(2024, 7, 15), {36000, false, "AEST"}},
      {"Australia/Sydney", Utc(2060, 1, 15), {39600, true, "AEDT"}},
      {"Europe/London", Utc(2024, 1, 15), {0, false, "GMT"}},
      {"Europe/London", Utc(2024, 7, 15), {3600, true, "BST"}},
      {"Asia/Kolkata", Utc(2024, 7, 15), {19800, false, "IST"}},
      {"EST", Utc(2024, 7, 15), {-18000, false, "EST"}},
      {"UTC", Utc(2024, 7, 15), {0, false, "UTC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
    std::shared_ptr<const TimeZone> zone = LoadZone(c.zone);
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(c.want, zone->TypeAt(c.at));
  }
}

TEST(RealZones, AbbreviationsNearDates) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  struct Case {
    const char* zone;
    const char* abbreviation;
    int64_t near;
    std::optional<int32_t> want;
  };
  const Case cases[] = {
      {"America/New_York", "EST", Utc(2024, 7, 1), -18000},
      {"America/New_York", "EDT", Utc(2024, 1, 1), -14400},
      {"America/New_York", "PST", Utc(2024, 1, 1), std::nullopt},
      // Moscow kept the name MSK while its offset went from +3 to +4 and back.
      {"Europe/Moscow", "MSK", Utc(2012, 6, 1), 14400},
      {"Europe/Moscow", "MSK", Utc(2020, 6, 1), 10800},
      {"Europe/Moscow", "MSK", Utc(2000, 1, 1), 10800},
      {"Europe/Dublin", "IST", Utc(2024, 7, 1), 3600},
      {"Europe/Dublin", "GMT", Utc(2024, 1, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.abbreviation);
    std::shared_ptr<const TimeZone> zone = LoadZone(c.zone);
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(c.want, zone->OffsetOfAbbreviation(c.abbreviation, c.near));
  }
}

// Where a file lists transitions past the point its footer rule takes over, the two must agree.
TEST(RealZones, FooterRuleAgreesWithListedTransitions) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  const char* zones[] = {"America/New_York", "Australia/Sydney", "Europe/London",    "America/Nuuk",
                         "America/Santiago", "Asia/Jerusalem",   "Pacific/Auckland", "America/Havana"};
  int checked = 0;
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    std::shared_ptr<const TimeZone> zone = LoadZone(name);
    ASSERT_NE(nullptr, zone);
    ASSERT_TRUE(zone->rule().has_value());
    const TimeZone rule_only = TimeZone::FromRule(*zone->rule());
    for (int64_t t : zone->transitions()) {
      // Files built "slim" stop listing transitions once the rule can say them; those check nothing.
      if (t < Utc(2025, 1, 1) || t == zone->transitions().back()) continue;
      for (int64_t at : {t - 1, t}) {
        EXPECT_EQ(zone->TypeAt(at), rule_only.TypeAt(at)) << "at " << at;
        ++checked;
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "the installed zone files list no transitions after 2025";
}

TEST(IsSafeZoneName, Table) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"EST", true},
      {"America/New_York", true},
      {"Etc/GMT+5", true},
      {"Etc/GMT-14", true},
      {"America/Argentina/Buenos_Aires", true},
      {"", false},
      {"/etc/passwd", false},
      {"../etc/passwd", false},
      {"America/../../etc", false},
      {"America/./New_York", false},
      {"America//New_York", false},
      {"America/", false},
      {"zone.tab", false},
      {"EST\n", false},
      {"a b", false},
      {"~root", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, IsSafeZoneName(c.name));
  }
}

TEST(LoadZone, FindsDatabaseZonesOnceAndRefusesOthers) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  std::shared_ptr<const TimeZone> est = LoadZone("EST");
  ASSERT_NE(nullptr, est);
  EXPECT_EQ(est.get(), LoadZone("EST").get());  // read once, then cached
  EXPECT_EQ(-18000, est->OffsetAt(Utc(2024, 7, 1)));
  for (const char* name : {"PDT", "No/Such_Zone", "America", "../../etc/passwd", "zone.tab", "iso3166.tab"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, LoadZone(name));
  }
}

TEST(LoadZoneFile, RefusesWhatIsNotARegularTzifFile) {
  for (const char* path : {"/dev/zero", "/nonexistent/zone", "/etc", "/etc/hostname"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(nullptr, LoadZoneFile(path));
  }
}

TEST(LoadZoneFile, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.Join("zone");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  EXPECT_TRUE(TrueInAChildThatEnds([&] { return LoadZoneFile(fifo) == nullptr; }));
}

// Sets TZ (or unsets it for nullptr) for one test and puts it back afterwards.
class LocalZoneTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.emplace(); }
  void TearDown() override {
    env_.reset();  // TZ back first, so the cache is re-read from the restored value
    ResetLocalZoneForTesting();
  }
  void SetTz(const char* value) {
    if (value == nullptr) {
      env_->Unset("TZ");
    } else {
      env_->Set("TZ", value);
    }
    ResetLocalZoneForTesting();
  }

  std::optional<ScopedEnv> env_;
};

TEST_F(LocalZoneTest, ChosenFromTzAsTheCLibraryDoes) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  const std::string tokyo_path = std::string(kZoneInfo) + "/Asia/Tokyo";
  struct Case {
    const char* tz;
    ZoneType want;  // in effect on 2024-07-15
  };
  const Case cases[] = {
      {"", {0, false, "UTC"}},
      {":", {0, false, "UTC"}},
      {"America/New_York", {-14400, true, "EDT"}},
      {":America/New_York", {-14400, true, "EDT"}},
      {tokyo_path.c_str(), {32400, false, "JST"}},
      {"XST5XDT,M3.2.0,M11.1.0", {-14400, true, "XDT"}},  // no such file: a POSIX rule
      {"<+0330>-3:30", {12600, false, "+0330"}},
      {":JST-9", {0, false, "UTC"}},  // a leading colon names a file only
      {"../../../../etc/passwd", {0, false, "UTC"}},
      {"/dev/zero", {0, false, "UTC"}},
      {"No/Such_Zone", {0, false, "UTC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    SetTz(c.tz);
    EXPECT_EQ(c.want, LocalZone()->TypeAt(Utc(2024, 7, 15)));
  }
}

// A FIFO named by TZ is a file that cannot be read: UTC, as for any TZ that cannot be used.
TEST_F(LocalZoneTest, AFifoAsTzIsUtcAtOnce) {
  TempDir dir;
  const std::string fifo = dir.Join("zone");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  for (const std::string& tz : {fifo, ":" + fifo}) {
    SCOPED_TRACE(tz);
    SetTz(tz.c_str());
    EXPECT_TRUE(TrueInAChildThatEnds([] {
      return LocalZone()->TypeAt(Utc(2024, 7, 15)) == ZoneType{0, false, "UTC"};
    }));
  }
}

TEST_F(LocalZoneTest, WithoutTzTheMachineZoneCounts) {
  SetTz(nullptr);
  std::shared_ptr<const TimeZone> machine = LoadZoneFile("/etc/localtime");
  const ZoneType want = machine ? machine->TypeAt(Utc(2024, 7, 15)) : ZoneType{0, false, "UTC"};
  EXPECT_EQ(want, LocalZone()->TypeAt(Utc(2024, 7, 15)));
}

TEST_F(LocalZoneTest, CachedUntilReset) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  SetTz("Asia/Tokyo");
  std::shared_ptr<const TimeZone> first = LocalZone();
  env_->Set("TZ", "America/New_York");  // the cache must not notice until it is reset
  EXPECT_EQ(first.get(), LocalZone().get());
  ResetLocalZoneForTesting();
  EXPECT_EQ(-14400, LocalZone()->OffsetAt(Utc(2024, 7, 15)));
}

}  // namespace
