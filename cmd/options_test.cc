// cmd/options_test.cc - option syntax, messages, -n notation and the usage listing.
#include "cmd/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Labels a failing row. The brackets keep empty arguments and argument boundaries visible: {"-o",
// ""} becomes "[-o] [] ".
std::string Describe(const std::vector<std::string_view>& args) {
  std::string out;
  for (const std::string_view a : args) {
    out += '[';
    out += a;
    out += "] ";
  }
  return out;
}

// Builds an expected result with all six values spelled out, so a row also checks the defaults of
// the options it leaves out. The three flags are adjacent bools in the order -r, -c, -all;
// swapping two of them still compiles.
Options Opts(std::string url, bool r, bool c, bool all, int32_t n, std::string dir) {
  Options o;
  o.RepoURL = std::move(url);
  o.Releases = r;
  o.Commits = c;
  o.All = all;
  o.Count = n;
  o.OutputDir = std::move(dir);
  return o;
}

// Compares member by member because Options defines no equality operator. The checks are
// non-fatal, so one run shows each member that differs. A member added to Options goes unchecked
// until it gets a line here.
void ExpectOptions(const Options& want, const Options& got) {
  EXPECT_EQ(want.RepoURL, got.RepoURL);
  EXPECT_EQ(want.Releases, got.Releases);
  EXPECT_EQ(want.Commits, got.Commits);
  EXPECT_EQ(want.All, got.All);
  EXPECT_EQ(want.Count, got.Count);
  EXPECT_EQ(want.OutputDir, got.OutputDir);
}

// A boolean option takes a value only when it is attached with "=". In {"-r", "false", "-c"}, -r
// turns Releases on, "false" is then the first argument that is not an option, and -c is never
// read, so Commits stays false.
TEST(ParseOptions, AcceptedArgumentLists) {
  struct Case {
    std::vector<std::string_view> args;
    Options want;
  };
  const Case kCases[] = {
      // arguments                                   // options after parsing
      {{}, Opts("", false, false, false, 1, "")},
      {{"-u", "A", "-r", "-n", "2", "-o", "out"}, Opts("A", true, false, false, 2, "out")},
      {{"--u", "A", "--c", "--all"}, Opts("A", false, true, true, 1, "")},     // two dashes
      {{"-u=A", "-n=3", "-o=x=y"}, Opts("A", false, false, false, 3, "x=y")},  // first "=" splits
      {{"-u=", "-o="}, Opts("", false, false, false, 1, "")},                  // empty attached values
      {{"-u", "-r"}, Opts("-r", false, false, false, 1, "")},                  // next argument taken whole
      {{"-u", "-help"}, Opts("-help", false, false, false, 1, "")},            // a value, not a request
      {{"-u", "--", "-c"}, Opts("--", false, true, false, 1, "")},             // a value, not the end
      {{"-n", "-3"}, Opts("", false, false, false, -3, "")},                   // not read as an option
      {{"-o", ""}, Opts("", false, false, false, 1, "")},                      // empty next argument
      {{"-u", "A", "-u", "B"}, Opts("B", false, false, false, 1, "")},         // last one wins
      {{"-r", "-r=false"}, Opts("", false, false, false, 1, "")},
      {{"-r", "false", "-c"}, Opts("", true, false, false, 1, "")},  // "false" ends parsing
      {{"-u", "A", "extra", "-c"}, Opts("A", false, false, false, 1, "")},
      {{"-u", "A", "-", "-c"}, Opts("A", false, false, false, 1, "")},   // lone "-" ends parsing
      {{"-u", "A", "--", "-c"}, Opts("A", false, false, false, 1, "")},  // "--" consumed, ends
      {{"-u", "A", "--", "-x"}, Opts("A", false, false, false, 1, "")},  // nothing read after it
      {{"x", "-bogus"}, Opts("", false, false, false, 1, "")},
      {{"-r=1", "-c=t", "-all=T"}, Opts("", true, true, true, 1, "")},
      {{"-r=TRUE", "-c=true", "-all=True"}, Opts("", true, true, true, 1, "")},
      {{"-r", "-c", "-all", "-r=0", "-c=f", "-all=F"}, Opts("", false, false, false, 1, "")},
      {{"-r", "-c", "-all", "-r=FALSE", "-c=false", "-all=False"}, Opts("", false, false, false, 1, "")},
      {{"-n", "010"}, Opts("", false, false, false, 8, "")},
      {{"-n=0x10"}, Opts("", false, false, false, 16, "")},
  };
  for (const Case& c : kCases) {
    // Names the row in failures reported from inside ExpectOptions too, where the source line is
    // the same for every row.
    SCOPED_TRACE(Describe(c.args));
    const ParseOutcome got = ParseOptions(c.args);
    // Fatal because the options carry meaning only for Run. A failure here leaves the test
    // function, so later rows do not run; the streamed error shows why the row was refused.
    ASSERT_EQ(ParseStatus::Run, got.status) << got.error;
    ExpectOptions(c.want, got.options);
  }
}

// A value attached to a help request does not matter: "-h=1", "-help=no" and "--help=" all ask for
// help. Options read earlier, as in {"-u", "A", "-h"}, do not prevent the request either.
TEST(ParseOptions, HelpRequests) {
  const std::vector<std::vector<std::string_view>> kCases = {
      {"-h"},       {"-help"},   {"--h"},           {"--help"},   {"-h=1"},
      {"-help=no"}, {"--help="}, {"-u", "A", "-h"}, {"-h", "-x"},  // the request ends parsing before the
                                                                   // undefined option
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(Describe(args));
    const ParseOutcome got = ParseOptions(args);
    EXPECT_EQ(ParseStatus::Help, got.status);
    EXPECT_EQ("", got.error);
  }
}

// Syntax errors repeat the argument as typed ("---u"), while the other messages name the option
// with a single dash, so "--o" is reported as "-o". Parsing runs left to right: in {"-r", "-x",
// "-h"} the undefined -x is met before the help request.
TEST(ParseOptions, Errors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view want;
  };
  // The quoting row passes three characters, a quote, a backslash and a tab, and expects six
  // between the outer quotes, since each gains a backslash escape. The byte 0xff is not valid
  // UTF-8 and is shown as the four characters \xff.
  const Case kCases[] = {
      // arguments            // error line
      {{"---u", "A"}, "bad flag syntax: ---u"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},    // the value is not part of the name
      {{"-U", "A"}, "flag provided but not defined: -U"},  // names are case-sensitive
      {{"-helpme"}, "flag provided but not defined: -helpme"},
      {{"-r", "-x", "-h"}, "flag provided but not defined: -x"},  // first problem wins
      {{"-u"}, "flag needs an argument: -u"},
      {{"-u", "A", "-n"}, "flag needs an argument: -n"},
      {{"--o"}, "flag needs an argument: -o"},
      {{"-r=yes"}, "invalid boolean value \"yes\" for -r: parse error"},
      {{"-all="}, "invalid boolean value \"\" for -all: parse error"},
      {{"--c=tRUE"}, "invalid boolean value \"tRUE\" for -c: parse error"},
      {{"-r=\"\\\t"}, "invalid boolean value \"\\\"\\\\\\t\" for -r: parse error"},  // %q escapes
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n="}, "invalid value \"\" for flag -n: parse error"},
      {{"-n", "3000000000"}, "invalid value \"3000000000\" for flag -n: value out of range"},
      {{"-n", "\xff"}, "invalid value \"\\xff\" for flag -n: parse error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c.args));
    const ParseOutcome got = ParseOptions(c.args);
    EXPECT_EQ(ParseStatus::Error, got.status);
    EXPECT_EQ(c.want, got.error);
  }
}

// The range applies to the signed result, not to the digits: 0x80000000 is 2147483648 and is
// refused, while the same digits after a minus sign give the smallest int32_t and are accepted.
TEST(ParseInt32, Notation) {
  struct Case {
    std::string_view text;
    int32_t value;            // meaningful when reason is empty
    std::string_view reason;  // "" when accepted
  };
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int. The last
  // row requires the whole text to be checked before a range error is returned: twenty nines
  // already overflow, yet the trailing "x" must still give "parse error".
  static constexpr Case kCases[] = {
      // text                   // value       // reason
      {"0", 0, ""},
      {"-0", 0, ""},
      {"+7", 7, ""},
      {"42", 42, ""},
      {"2147483647", 2147483647, ""},
      {"-2147483648", -2147483647 - 1, ""},
      {"2147483648", 0, "value out of range"},
      {"-2147483649", 0, "value out of range"},
      {"99999999999999999999999", 0, "value out of range"},  // no wrap-around
      {"0x7fffffff", 2147483647, ""},
      {"0x80000000", 0, "value out of range"},
      {"-0x80000000", -2147483647 - 1, ""},
      {"010", 8, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"0x10", 16, ""},
      {"0XfF", 255, ""},
      {"0b101", 5, ""},
      {"0B1", 1, ""},
      {"-0b11", -3, ""},
      {"1_000", 1000, ""},
      {"0b_1", 1, ""},  // right after a prefix
      {"0x_f_f", 255, ""},
      {"0_7", 7, ""},  // the leading zero is a digit
      {"00", 0, ""},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"0x__1", 0, "parse error"},
      {"0x1_", 0, "parse error"},
      {"-_1", 0, "parse error"},
      {"", 0, "parse error"},
      {"+", 0, "parse error"},
      {"-", 0, "parse error"},
      {"+-1", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"0o", 0, "parse error"},
      {"08", 0, "parse error"},  // octal digits only after a leading zero
      {"0b2", 0, "parse error"},
      {"0o8", 0, "parse error"},
      {"0xg", 0, "parse error"},
      {"12a", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1 ", 0, "parse error"},
      {"1.0", 0, "parse error"},
      {"99999999999999999999x", 0, "parse error"},  // malformed outranks too large
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Int32Parse got = ParseInt32(c.text);
    EXPECT_EQ(c.reason, got.reason);
    // Tests the expected reason, not the returned one, so a row that is wrongly refused reports
    // its value as well. The 0 in refused rows is a filler and is not compared.
    if (c.reason.empty()) {
      EXPECT_EQ(c.value, got.value);
    }
  }
}

// Options are listed alphabetically. A one-letter option without a value keeps its description on
// the same line after a tab; -all and those taking a value put it on the next line, after four
// spaces and a tab. Only -n shows a default, as the others start out false or empty.
TEST(UsageText, ListingByteForByte) {
  // The program name appears as given, with its path. The comparison covers every byte, so a tab
  // replaced by spaces or a missing final line break fails.
  EXPECT_EQ(
      "Usage of ./bin/repofeed:\n"
      "  -all\n"
      "    \t同时解析 releases.atom 和 commits.atom\n"
      "  -c\t解析提交记录 commits.atom\n"
      "  -n int\n"
      "    \t指定检查的数量 (default 1)\n"
      "  -o string\n"
      "    \t指定输出文件的目录路径（文件夹）\n"
      "  -r\t解析版本记录 releases.atom\n"
      "  -u string\n"
      "    \t指定 GitHub 仓库链接（必填项）\n",
      UsageText("./bin/repofeed"));
}

}  // namespace
