// tests/cli_test.cc - the real binary on option cases and on runs that fail before connecting.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

ProcessResult RunBinary(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd) {
  ProcessOptions run;
  run.argv.push_back(program);
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = cwd;
  run.timeout = std::chrono::seconds(10);
  ProcessResult result = RunProcess(run);
  EXPECT_EQ("", result.error);
  EXPECT_FALSE(result.timed_out);
  return result;
}

constexpr std::string_view kHelp =
    "使用说明：\n"
    "  -u    指定 GitHub 仓库链接（必填项）\n"
    "  -r    解析版本记录 releases.atom\n"
    "  -c    解析提交记录 commits.atom\n"
    "  -all  同时解析 releases.atom 和 commits.atom\n"
    "  -n    指定检查的数量，默认为 1\n"
    "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n";

std::string Usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n"
         "  -all\n"
         "    \t同时解析 releases.atom 和 commits.atom\n"
         "  -c\t解析提交记录 commits.atom\n"
         "  -n int\n"
         "    \t指定检查的数量 (default 1)\n"
         "  -o string\n"
         "    \t指定输出文件的目录路径（文件夹）\n"
         "  -r\t解析版本记录 releases.atom\n"
         "  -u string\n"
         "    \t指定 GitHub 仓库链接（必填项）\n";
}

TEST(Cli, OptionsHelpAndErrors) {
  const TempDir cwd;
  const std::string binary = RepofeedBinary();
  struct Case {
    std::vector<std::string> args;
    std::string want_out, want_err;
    int want_status;
  };
  const std::string help(kHelp);
  const std::string usage = Usage(binary);
  const auto error = [&usage](std::string line) { return line + "\n" + usage; };
  const Case kCases[] = {
      // Built-in help: no address, whatever else is given.
      {{}, help, "", 0},
      {{"-u="}, help, "", 0},
      {{"-u", ""}, help, "", 0},
      {{"-r", "-n", "5"}, help, "", 0},
      {{"-all", "-o", "out", "-n=0x10"}, help, "", 0},
      {{"-n", "2147483647"}, help, "", 0},
      {{"-n", "-2147483648"}, help, "", 0},
      {{"-n", "1_000", "-c=false"}, help, "", 0},
      {{"-r", "false", "-u", "https://h/o/p"}, help, "", 0},  // "false" ends parsing
      {{"extra", "-u", "https://h/o/p"}, help, "", 0},
      {{"-", "-u", "https://h/o/p"}, help, "", 0},
      {{"--", "-u", "https://h/o/p"}, help, "", 0},
      {{"-u", "https://h/o/p", "-u="}, help, "", 0},  // the last value counts
      // Help requests: usage listing on standard error.
      {{"-h"}, "", usage, 0},
      {{"-help"}, "", usage, 0},
      {{"--h"}, "", usage, 0},
      {{"--help=yes"}, "", usage, 0},
      {{"-u", "https://h/o/p", "-h"}, "", usage, 0},
      {{"-u", "https://h/o/p", "-help"}, "", usage, 0},
      {{"-h=x", "-u", "https://h/o/p"}, "", usage, 0},
      // Errors: the error line, then the usage listing, status 2.
      {{"-x"}, "", error("flag provided but not defined: -x"), 2},
      {{"-u", "https://h/o/p", "--x=1"}, "", error("flag provided but not defined: -x"), 2},
      {{"---u", "a"}, "", error("bad flag syntax: ---u"), 2},
      {{"-=r"}, "", error("bad flag syntax: -=r"), 2},
      {{"-u"}, "", error("flag needs an argument: -u"), 2},
      {{"-r", "-n"}, "", error("flag needs an argument: -n"), 2},
      {{"-o"}, "", error("flag needs an argument: -o"), 2},
      {{"-r=yes"}, "", error("invalid boolean value \"yes\" for -r: parse error"), 2},
      {{"-all="}, "", error("invalid boolean value \"\" for -all: parse error"), 2},
      {{"-n", "abc"}, "", error("invalid value \"abc\" for flag -n: parse error"), 2},
      {{"-n", "3000000000"}, "", error("invalid value \"3000000000\" for flag -n: value out of range"), 2},
      {{"-n", "2147483648"}, "", error("invalid value \"2147483648\" for flag -n: value out of range"), 2},
      {{"-n", "-2147483649"}, "", error("invalid value \"-2147483649\" for flag -n: value out of range"), 2},
      {{"-n=1__0"}, "", error("invalid value \"1__0\" for flag -n: parse error"), 2},
      {{"-n", "08"}, "", error("invalid value \"08\" for flag -n: parse error"), 2},
      {{"-n", "\t\"7\xc3"}, "", error("invalid value \"\\t\\\"7\\xc3\" for flag -n: parse error"), 2},
      {{"-u", "https://h/o/p", "-n", "x", "-c"},
       "",
       error("invalid value \"x\" for flag -n: parse error"),
       2},
  };
  for (const Case& c : kCases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "] ";
    SCOPED_TRACE(name);
    const ProcessResult got = RunBinary(binary, c.args, cwd.path());
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ(c.want_err, got.err);
    EXPECT_EQ(c.want_status, got.exit_code);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "the run wrote to its working directory";
  }
}

// Addresses without a usable scheme fail inside the fetch before any connection, which
// shows through the binary which address each pass fetched and which one it reports.
TEST(Cli, PassFailuresBeforeAnyConnection) {
  const TempDir cwd;
  struct Case {
    std::vector<std::string> args;
    std::string want_out;
  };
  const auto releases = [](std::string fetched, std::string shown) {
    const std::string message = "Get \"" + fetched + "\": unsupported protocol scheme \"\"";
    return message + "\n解析发布版本时出错: " + shown + " " + message + "\n";
  };
  const auto commits = [](std::string fetched, std::string shown) {
    const std::string message = "Get \"" + fetched + "\": unsupported protocol scheme \"\"";
    return message + "\n解析提交记录时出错: " + shown + " " + message + "\n";
  };
  const Case kCases[] = {
      {{"-u", "x"}, releases("x", "x")},  // no pass option: address unchanged
      {{"-r=false", "-u", "x"}, releases("x", "x")},
      {{"-u", "x", "extra", "-c"}, releases("x", "x")},
      {{"-u", "-r"}, releases("-r", "-r")},           // "-r" is the address
      {{"-u", "-help"}, releases("-help", "-help")},  // a value, not a help request
      {{"-u", "--", "-c"}, commits("--/commits.atom", "--/commits.atom")},
      {{"-u", "x", "-r"}, releases("x/releases.atom", "x/releases.atom")},
      {{"-u", "x/", "-r"}, releases("x/releases.atom", "x/releases.atom")},
      {{"-u", "x//", "-r"}, releases("x//releases.atom", "x//releases.atom")},
      {{"-u", "x", "-c"}, commits("x/commits.atom", "x/commits.atom")},
      {{"-u", "x/commits.atom", "-r"}, releases("x/commits.atom", "x/commits.atom")},
      {{"-u", "x/releases.atom", "-c"}, commits("x/commits.atom", "x/releases.atom")},
      // A failed releases pass ends the run: no commits pass, no file.
      {{"-u", "x", "-all", "-n", "0", "-o", "missing"}, releases("x/releases.atom", "x/releases.atom")},
      {{"-c", "-r", "-u", "x"}, releases("x/releases.atom", "x/releases.atom")},
      {{"-u", "ftp://me:pw@h/o/p/releases.atom", "-c"},
       "Get \"ftp://me:***@h/o/p/commits.atom\": unsupported protocol scheme \"ftp\"\n"
       "解析提交记录时出错: ftp://me:***@h/o/p/releases.atom "
       "Get \"ftp://me:***@h/o/p/commits.atom\": unsupported protocol scheme \"ftp\"\n"},
  };
  for (const Case& c : kCases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "] ";
    SCOPED_TRACE(name);
    const ProcessResult got = RunBinary(RepofeedBinary(), c.args, cwd.path());
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ("", got.err);
    EXPECT_EQ(0, got.exit_code);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "a failed fetch touched the directory";
  }
}

// The listing names the program by the path it was started with, not the file it runs.
TEST(Cli, UsageNamesTheProgramAsInvoked) {
  const TempDir dir;
  for (const std::string name : {"rf", "名前", "with space"}) {
    SCOPED_TRACE(name);
    const std::string link = dir.Join(name);
    ASSERT_EQ(0, symlink(RepofeedBinary().c_str(), link.c_str()));
    const ProcessResult got = RunBinary(link, {"-help"}, dir.path());
    EXPECT_EQ("", got.out);
    EXPECT_EQ(Usage(link), got.err);
    EXPECT_EQ(0, got.exit_code);
  }
}

}  // namespace
