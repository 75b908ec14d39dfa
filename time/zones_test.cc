// time/zones_test.cc - zones from the tz database, zone files and TZ, and what the real zones answer.
#include "time/zones.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "time/timestamp.h"

namespace {

constexpr const char* kZoneInfo = "/usr/share/zoneinfo";

// Gives the Unix time of a UTC date and time, so the tables below can state instants in readable
// form.
int64_t Utc(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// One well-known zone stands for the whole database. Tests that need real zones skip themselves
// when it is absent.
bool HaveZoneInfo() {
  struct stat st {};
  return ::stat((std::string(kZoneInfo) + "/America/New_York").c_str(), &st) == 0;
}

// Runs `body` in a child process, so that a call which blocks for ever holds only the child:
// passes when the child ends within a few seconds and `body` returned true there.
::testing::AssertionResult TrueInAChildThatEnds(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
  // parent, which would otherwise print test output twice.
  if (pid == 0) _exit(body() ? 0 : 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child runs, so the loop can watch the deadline;
  // a steady clock keeps that deadline unaffected by changes to the system time.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      // The killed child is still waited for, so that no zombie process remains.
      waitpid(pid, &status, 0);
      return ::testing::AssertionFailure() << "still blocked after 5 s";
    }
    usleep(10'000);
  }
  // A child ended by a signal counts as a failure as well, since only a normal exit with status 0
  // passes.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "false in the child (status " << status << ")";
}

TEST(RealZones, OffsetsAtInstants) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  struct Case {
    const char* zone;
    int64_t at;
    ZoneType want;
  };
  // The New York rows for 10 March 2024 lie on both sides of the switch at 07:00 UTC, which is
  // 02:00 EST. The 1850 row precedes the first transition and expects local mean time, -(4 * 3600
  // + 56 * 60 + 2) = -17762. The Sydney rows have daylight time in January.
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
    // An assertion that stops the test, because the next line dereferences the pointer.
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
  // EST is asked for in July and EDT in January, so a name must be found even when it is not in
  // effect at that moment. PST has no meaning in New York and gives nothing. IST in Dublin is
  // 3600, though the same letters mean 19800 in Kolkata.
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
  // Sydney, Santiago and Auckland are in the southern hemisphere, where daylight time runs across
  // New Year; the others have it within one calendar year.
  const char* zones[] = {"America/New_York", "Australia/Sydney", "Europe/London",    "America/Nuuk",
                         "America/Santiago", "Asia/Jerusalem",   "Pacific/Auckland", "America/Havana"};
  int checked = 0;
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    std::shared_ptr<const TimeZone> zone = LoadZone(name);
    ASSERT_NE(nullptr, zone);
    ASSERT_TRUE(zone->rule().has_value());
    // A zone built from the rule alone has no transitions, so its answers come purely from the
    // rule.
    const TimeZone rule_only = TimeZone::FromRule(*zone->rule());
    for (int64_t t : zone->transitions()) {
      // Files built "slim" stop listing transitions once the rule can say them; those check nothing.
      if (t < Utc(2025, 1, 1) || t == zone->transitions().back()) continue;
      // The second before a transition and the transition itself show that the rule switches at
      // the same instant, not merely to the same type.
      for (int64_t at : {t - 1, t}) {
        EXPECT_EQ(zone->TypeAt(at), rule_only.TypeAt(at)) << "at " << at;
        ++checked;
      }
    }
  }
  // With nothing compared the test reports a skip, so that an empty run is not mistaken for
  // agreement.
  if (checked == 0) GTEST_SKIP() << "the installed zone files list no transitions after 2025";
}

TEST(IsSafeZoneName, Table) {
  struct Case {
    const char* name;
    bool want;
  };
  // The accepted names cover signs, digits, underscores and more than one slash. Among the refused
  // ones, "zone.tab" fails for its dot alone, and "EST\n" shows that a trailing control character
  // is not overlooked.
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
  // These fail at different steps: "PDT" and "No/Such_Zone" are well-formed names without a file,
  // "America" is a directory, and the names with dots are refused before any file is opened.
  for (const char* name : {"PDT", "No/Such_Zone", "America", "../../etc/passwd", "zone.tab", "iso3166.tab"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, LoadZone(name));
  }
}

TEST(LoadZoneFile, RefusesWhatIsNotARegularTzifFile) {
  // The device and the directory are not regular files, the second path cannot be opened, and a
  // host name file, where there is one, lacks the TZif magic.
  for (const char* path : {"/dev/zero", "/nonexistent/zone", "/etc", "/etc/hostname"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(nullptr, LoadZoneFile(path));
  }
}

TEST(LoadZoneFile, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.Join("zone");
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang here.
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
    // LocalZone() looks at TZ only when its cache is empty, so a changed value needs this reset to
    // show.
    ResetLocalZoneForTesting();
  }

  // Optional so that TearDown can end its life, and thereby restore TZ, before it clears the
  // cache.
  std::optional<ScopedEnv> env_;
};

TEST_F(LocalZoneTest, ChosenFromTzAsTheCLibraryDoes) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  // The table keeps only the pointer from c_str(), so this string has to outlive it.
  const std::string tokyo_path = std::string(kZoneInfo) + "/Asia/Tokyo";
  struct Case {
    const char* tz;
    ZoneType want;  // in effect on 2024-07-15
  };
  // In the POSIX rows the sign is turned round: "<+0330>-3:30" lies east of Greenwich and gives 3
  // * 3600 + 30 * 60 = 12600.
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
  // Without the colon the path is also tried as a rule after the file fails; with it that step is
  // left out. Both must end in UTC.
  for (const std::string& tz : {fifo, ":" + fifo}) {
    SCOPED_TRACE(tz);
    SetTz(tz.c_str());
    // SetTz has just emptied the caches, so the child inherits the new TZ but no stored zone and
    // has to open the FIFO itself.
    EXPECT_TRUE(TrueInAChildThatEnds([] {
      return LocalZone()->TypeAt(Utc(2024, 7, 15)) == ZoneType{0, false, "UTC"};
    }));
  }
}

TEST_F(LocalZoneTest, WithoutTzTheMachineZoneCounts) {
  SetTz(nullptr);
  std::shared_ptr<const TimeZone> machine = LoadZoneFile("/etc/localtime");
  // The expected value follows the machine's own setting, with UTC where no zone file can be read,
  // so the test does not depend on where it runs.
  const ZoneType want = machine ? machine->TypeAt(Utc(2024, 7, 15)) : ZoneType{0, false, "UTC"};
  EXPECT_EQ(want, LocalZone()->TypeAt(Utc(2024, 7, 15)));
}

TEST_F(LocalZoneTest, CachedUntilReset) {
  if (!HaveZoneInfo()) GTEST_SKIP() << "no tz database in " << kZoneInfo;
  SetTz("Asia/Tokyo");
  std::shared_ptr<const TimeZone> first = LocalZone();
  // Set directly and not through SetTz, which would clear the cache that is under test.
  env_->Set("TZ", "America/New_York");  // the cache must not notice until it is reset
  // Comparing the pointers shows that the same object is returned, not an equal zone read again.
  EXPECT_EQ(first.get(), LocalZone().get());
  ResetLocalZoneForTesting();
  EXPECT_EQ(-14400, LocalZone()->OffsetAt(Utc(2024, 7, 15)));
}

}  // namespace
