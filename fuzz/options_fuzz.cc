// fuzz/options_fuzz.cc - argument lists through the option parser.
// The input is the argument list with a zero byte after each argument. Checks: an error is
// one non-empty line unless an argument itself held a line break, a parse is
// deterministic, a help request names -h or -help, parsed values survive a round trip
// through their canonical arguments, and -n values and the usage listing stay consistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/options.h"
#include "fuzz/fuzz_check.h"

namespace {

bool SameOptions(const Options& a, const Options& b) {
  return a.RepoURL == b.RepoURL && a.Releases == b.Releases && a.Commits == b.Commits && a.All == b.All &&
         a.Count == b.Count && a.OutputDir == b.OutputDir;
}

bool SameOutcome(const ParseOutcome& a, const ParseOutcome& b) {
  if (a.status != b.status || a.error != b.error) return false;
  return a.status != ParseStatus::Run || SameOptions(a.options, b.options);
}

// The name an option argument carries: after one or two dashes, up to the first "=" from
// its second character on; "" for an argument that is no option.
std::string_view OptionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  const size_t eq = arg.find('=', 1);
  return eq == std::string_view::npos ? arg : arg.substr(0, eq);
}

// Arguments that set every value the parse gave, each in the attached form.
std::vector<std::string> CanonicalArgs(const Options& o) {
  const auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
  return {"-u=" + o.RepoURL,
          "-r=" + flag(o.Releases),
          "--c=" + flag(o.Commits),
          "-all=" + flag(o.All),
          "-n",
          std::to_string(o.Count),
          "--o=" + o.OutputDir};
}

ParseOutcome Parse(const std::vector<std::string>& args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return ParseOptions(views);
}

// Whether `value` was given on the command line: as a whole argument, or attached to an
// option after its "=".
bool GivenValue(const std::vector<std::string_view>& args, std::string_view value) {
  for (const std::string_view a : args) {
    if (a == value) return true;
    const size_t eq = a.find('=', 2);
    if (a.starts_with('-') && eq != std::string_view::npos && a.substr(eq + 1) == value) return true;
  }
  return false;
}

bool GivenCount(const std::vector<std::string_view>& args, int32_t count) {
  for (const std::string_view a : args) {
    const size_t eq = a.find('=', 2);
    for (const std::string_view v :
         {a, eq == std::string_view::npos ? std::string_view() : a.substr(eq + 1)}) {
      const Int32Parse parsed = ParseInt32(v);
      if (parsed.reason.empty() && parsed.value == count) return true;
    }
  }
  return false;
}

void CheckRun(const std::vector<std::string_view>& args, const Options& options) {
  const ParseOutcome again = Parse(CanonicalArgs(options));
  FuzzCheck(again.status == ParseStatus::Run, "canonical arguments parse");
  FuzzCheck(SameOptions(again.options, options), "values survive their canonical arguments");
  // Parsing stops at the first argument that is no option: anything after it is ignored.
  std::vector<std::string> extended = CanonicalArgs(options);
  extended.emplace_back("stop");
  for (const std::string_view a : args) extended.emplace_back(a);
  const ParseOutcome stopped = Parse(extended);
  FuzzCheck(stopped.status == ParseStatus::Run && SameOptions(stopped.options, options),
            "parsing stops at the first argument that is no option");
  bool names_n = false;
  for (const std::string_view a : args) names_n = names_n || OptionName(a) == "n";
  FuzzCheck(names_n || options.Count == 1, "-n keeps its default when no argument names it");
  // Every value that differs from its default came from the command line.
  FuzzCheck(options.RepoURL.empty() || GivenValue(args, options.RepoURL), "-u holds a value that was given");
  FuzzCheck(options.OutputDir.empty() || GivenValue(args, options.OutputDir),
            "-o holds a value that was given");
  FuzzCheck(options.Count == 1 || GivenCount(args, options.Count), "-n holds a value that was given");
}

void CheckInt(std::string_view text) {
  const Int32Parse parsed = ParseInt32(text);
  FuzzCheck(parsed.reason.empty() || parsed.reason == "parse error" || parsed.reason == "value out of range",
            "an -n value fails with one of two reasons");
  if (!parsed.reason.empty()) return;
  const Int32Parse back = ParseInt32(std::to_string(parsed.value));
  FuzzCheck(back.reason.empty() && back.value == parsed.value, "an -n value survives its decimal form");
}

void CheckUsage(std::string_view program) {
  const std::string usage = UsageText(program);
  const std::string plain = UsageText("");
  const std::string head = "Usage of " + std::string(program) + ":\n";
  FuzzCheck(usage.starts_with(head) && usage.ends_with('\n'), "usage listing head and end");
  FuzzCheck(usage.substr(head.size()) == plain.substr(std::string_view("Usage of :\n").size()),
            "usage listing does not depend on the program name past its head");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzInput(data, size);
  std::vector<std::string_view> args;
  for (size_t pos = 0; pos < input.size();) {
    const size_t end = std::min(input.find('\0', pos), input.size());
    args.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  bool any_line_break = false;
  for (const std::string_view a : args)
    any_line_break = any_line_break || a.find('\n') != std::string_view::npos;

  const ParseOutcome first = ParseOptions(args);
  const ParseOutcome second = ParseOptions(args);
  FuzzCheck(SameOutcome(first, second), "parse is deterministic");

  switch (first.status) {
    case ParseStatus::Error:
      FuzzCheck(!first.error.empty(), "an error has a text");
      // The syntax errors repeat the argument unchanged, so only an argument can bring one.
      FuzzCheck(any_line_break || first.error.find('\n') == std::string::npos, "an error is one line");
      break;
    case ParseStatus::Help: {
      bool asked = false;
      for (const std::string_view a : args) asked = asked || OptionName(a) == "h" || OptionName(a) == "help";
      FuzzCheck(asked, "help only when -h or -help is given");
      FuzzCheck(first.error.empty(), "help has no error text");
      break;
    }
    case ParseStatus::Run:
      FuzzCheck(first.error.empty(), "a run has no error text");
      CheckRun(args, first.options);
      break;
  }
  for (const std::string_view a : args) CheckInt(a);
  if (!args.empty()) CheckUsage(args.front());
  return 0;
}
