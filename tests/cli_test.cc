// tests/cli_test.cc - what only the real binary shows about its command line: which stream,
// which exit status, that nothing is fetched or written, and which address a pass reports.
// The option parser's rows stand in cmd/options_test.cc, address completion and the run sequence
// in cmd/driver_test.cc; the texts of the help and the usage listing are pinned there too, so
// here they come from the same functions the binary prints them with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/driver.h"
#include "cmd/options.h"
#include "tests/support/e2e.h"
#include "tests/support/paths.h"

namespace {

const std::string kHelp(HelpText());
const std::string kUsage = UsageText("{program}");

TEST(Cli, StreamsAndStatuses) {
  const E2eCase kCases[] = {
      {.name = "no arguments: the built-in help on standard output", .out = kHelp},
      {.name = "pass options without an address: still the help",
       .args = {"-r", "-n", "5", "-o", "out"},
       .out = kHelp},
      {.name = "a help request: the usage listing on standard error", .args = {"-h"}, .err = kUsage},
      {.name = "a help request after an address: no pass runs",
       .args = {"-u", "{base}/o/p", "-all", "-help"},
       .err = kUsage,
       .requests = Targets({})},
      {.name = "an option error: its line and the usage listing, status 2",
       .args = {"-x"},
       .err = "flag provided but not defined: -x\n" + kUsage,
       .status = 2},
      {.name = "an option error after an address: no pass runs",
       .args = {"-u", "{base}/o/p", "-n", "x", "-c"},
       .err = "invalid value \"x\" for flag -n: parse error\n" + kUsage,
       .status = 2,
       .requests = Targets({})},
  };
  RunE2eCases(kCases);
}

// Addresses without a usable scheme fail inside the fetch before any connection, which shows
// through the binary which address each pass fetched and which one it reports.
TEST(Cli, PassFailuresBeforeAnyConnection) {
  const auto failure = [](std::string label, std::string fetched, std::string shown) {
    const std::string scheme = fetched.starts_with("ftp:") ? "ftp" : "";
    const std::string message = "Get \"" + fetched + "\": unsupported protocol scheme \"" + scheme + "\"";
    return message + "\n" + label + " " + shown + " " + message + "\n";
  };
  const std::string releases = "解析发布版本时出错:";
  const std::string commits = "解析提交记录时出错:";
  const E2eCase kCases[] = {
      {.name = "no pass option: the address unchanged",
       .args = {"-u", "x"},
       .out = failure(releases, "x", "x")},
      {.name = "the commits pass shows the address it was given, not the one it fetched",
       .args = {"-u", "x/releases.atom", "-c"},
       .out = failure(commits, "x/commits.atom", "x/releases.atom")},
      {.name = "a failed releases pass ends the run: no commits pass, no file",
       .args = {"-u", "x", "-all", "-n", "0", "-o", "missing"},
       .out = failure(releases, "x/releases.atom", "x/releases.atom")},
      {.name = "the password hidden in both lines",
       .args = {"-u", "ftp://me:pw@h/o/p/releases.atom", "-c"},
       .out = failure(commits, "ftp://me:***@h/o/p/commits.atom", "ftp://me:***@h/o/p/releases.atom")},
  };
  RunE2eCases(kCases);
}

// The listing names the program by the path it was started with, not the file it runs.
TEST(Cli, UsageNamesTheProgramAsInvoked) {
  std::vector<E2eCase> cases;
  for (const std::string name : {"rf", "名前", "with space"}) {
    cases.push_back({.name = name,
                     .args = {"-help"},
                     .given = {GivenLink(name, RepofeedBinary())},
                     .program = "{dir}/" + name,
                     .err = kUsage});
  }
  RunE2eCases(cases);
}

}  // namespace
