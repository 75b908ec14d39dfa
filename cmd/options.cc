// cmd/options.cc - the six command-line options and their parser.
#include "cmd/options.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/quote.h"

namespace {

enum class OptionKind { Bool, Int, Text };

struct OptionDef {
  std::string_view name;
  OptionKind kind;
  std::string_view usage;
  bool Options::*flag = nullptr;         // Bool
  int32_t Options::*number = nullptr;    // Int
  std::string Options::*text = nullptr;  // Text
};

// Sorted by name: lookups search it and the usage listing walks it in this order.
constexpr OptionDef kOptions[] = {
    {"all", OptionKind::Bool, "同时解析 releases.atom 和 commits.atom", &Options::All},
    {"c", OptionKind::Bool, "解析提交记录 commits.atom", &Options::Commits},
    {"n", OptionKind::Int, "指定检查的数量", nullptr, &Options::Count},
    {"o", OptionKind::Text, "指定输出文件的目录路径（文件夹）", nullptr, nullptr, &Options::OutputDir},
    {"r", OptionKind::Bool, "解析版本记录 releases.atom", &Options::Releases},
    {"u", OptionKind::Text, "指定 GitHub 仓库链接（必填项）", nullptr, nullptr, &Options::RepoURL},
};

static_assert(std::ranges::is_sorted(kOptions, {}, &OptionDef::name));

const OptionDef* FindOption(std::string_view name) {
  const auto it = std::ranges::lower_bound(kOptions, name, {}, &OptionDef::name);
  if (it == std::end(kOptions) || it->name != name) return nullptr;
  return &*it;
}

std::string_view TypeName(OptionKind kind) {
  switch (kind) {
    case OptionKind::Bool:
      return "";
    case OptionKind::Int:
      return "int";
    case OptionKind::Text:
      return "string";
  }
  return "";
}

// The default as the listing shows it, or "" when it equals its kind's zero value.
std::string DefaultText(const OptionDef& def) {
  const Options defaults;
  switch (def.kind) {
    case OptionKind::Bool:
      return defaults.*def.flag ? "true" : "";
    case OptionKind::Int:
      return defaults.*def.number != 0 ? std::to_string(defaults.*def.number) : "";
    case OptionKind::Text:
      return (defaults.*def.text).empty() ? "" : Quote(defaults.*def.text);
  }
  return "";
}

// Values accepted by a boolean option, sorted.
constexpr std::string_view kTrueWords[] = {"1", "T", "TRUE", "True", "t", "true"};
constexpr std::string_view kFalseWords[] = {"0", "F", "FALSE", "False", "f", "false"};
static_assert(std::ranges::is_sorted(kTrueWords) && std::ranges::is_sorted(kFalseWords));

bool ParseBool(std::string_view text, bool* value) {
  if (std::ranges::binary_search(kTrueWords, text)) {
    *value = true;
    return true;
  }
  if (std::ranges::binary_search(kFalseWords, text)) {
    *value = false;
    return true;
  }
  return false;
}

ParseOutcome Fail(std::string message) {
  ParseOutcome outcome;
  outcome.status = ParseStatus::Error;
  outcome.error = std::move(message);
  return outcome;
}

}  // namespace

namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kOutOfRange = "value out of range";

struct Radix {
  char letter;  // the letter after the leading "0"
  int base;
};
constexpr Radix kRadixPrefixes[] = {{'B', 2}, {'O', 8}, {'X', 16}, {'b', 2}, {'o', 8}, {'x', 16}};

// Takes the base prefix off `s`. After a lettered prefix an underscore may come first; after a
// bare leading zero the zero is itself a digit, so "0_7" separates digits as well.
int TakeRadix(std::string_view* s, bool* underscore_allowed) {
  *underscore_allowed = false;
  if (s->size() < 2 || (*s)[0] != '0') return 10;
  for (const Radix& r : kRadixPrefixes) {
    if ((*s)[1] != r.letter) continue;
    s->remove_prefix(2);
    *underscore_allowed = true;
    return r.base;
  }
  return 8;
}

// Checks the whole text first: a malformed value is a parse error however long it is.
bool WellFormedDigits(std::string_view s, int base, bool underscore_allowed) {
  bool saw_digit = false;
  for (const char c : s) {
    if (c == '_') {
      if (!underscore_allowed) return false;
      underscore_allowed = false;
      continue;
    }
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return false;
    saw_digit = true;
    underscore_allowed = true;
  }
  return saw_digit && s.back() != '_';
}

}  // namespace

Int32Parse ParseInt32(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool underscore_allowed = false;
  const int base = TakeRadix(&s, &underscore_allowed);
  if (!WellFormedDigits(s, base, underscore_allowed)) return {0, kParseError};

  // The magnitude may reach 2^31 for a negative value.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  for (const char c : s) {
    if (c == '_') continue;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(HexDigitValue(c));
    if (magnitude > limit) return {0, kOutOfRange};
  }
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return {static_cast<int32_t>(value), {}};
}

namespace {

// One option argument taken apart: its name and, after "=", its attached value.
struct OptionArg {
  std::string_view name;
  std::string_view value;
  bool has_value = false;
};

OptionArg SplitOptionArg(std::string_view arg, size_t dashes) {
  OptionArg out{arg.substr(dashes), {}, false};
  if (const size_t eq = out.name.find('=', 1); eq != std::string_view::npos) {
    out.has_value = true;
    out.value = out.name.substr(eq + 1);
    out.name = out.name.substr(0, eq);
  }
  return out;
}

// Stores the value of an option that takes one; an error text, or "" when it was stored.
std::string StoreValue(const OptionDef& def, std::string_view name, std::string_view value,
                       Options* options) {
  switch (def.kind) {
    case OptionKind::Bool:
      break;
    case OptionKind::Int: {
      const Int32Parse parsed = ParseInt32(value);
      if (!parsed.reason.empty()) {
        return "invalid value " + Quote(value) + " for flag -" + std::string(name) + ": " +
               std::string(parsed.reason);
      }
      options->*def.number = parsed.value;
      break;
    }
    case OptionKind::Text:
      options->*def.text = std::string(value);
      break;
  }
  return "";
}

}  // namespace

ParseOutcome ParseOptions(std::span<const std::string_view> args) {
  ParseOutcome outcome;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    const size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg == "--") break;  // ends the options and is consumed
    const OptionArg opt = SplitOptionArg(arg, dashes);
    if (opt.name.empty() || opt.name[0] == '-' || opt.name[0] == '=') {
      return Fail("bad flag syntax: " + std::string(arg));
    }
    const OptionDef* def = FindOption(opt.name);
    if (def == nullptr) {
      if (opt.name == "h" || opt.name == "help") {
        outcome.status = ParseStatus::Help;
        return outcome;
      }
      return Fail("flag provided but not defined: -" + std::string(opt.name));
    }
    if (def->kind == OptionKind::Bool) {
      bool flag = true;
      if (opt.has_value && !ParseBool(opt.value, &flag)) {
        return Fail("invalid boolean value " + Quote(opt.value) + " for -" + std::string(opt.name) +
                    ": parse error");
      }
      outcome.options.*def->flag = flag;
      continue;
    }
    std::string_view value = opt.value;
    if (!opt.has_value) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + std::string(opt.name));
      value = args[++i];
    }
    if (std::string error = StoreValue(*def, opt.name, value, &outcome.options); !error.empty()) {
      return Fail(std::move(error));
    }
  }
  return outcome;
}

std::string UsageText(std::string_view program_name) {
  std::string out = "Usage of ";
  out += program_name;
  out += ":\n";
  for (const OptionDef& def : kOptions) {
    std::string head = "  -";
    head += def.name;
    if (const std::string_view type = TypeName(def.kind); !type.empty()) {
      head += ' ';
      head += type;
    }
    out += head;
    // A short head keeps its text on the same line; a longer one would push it
    // out of the column, so the text moves to the next line.
    out += head.size() <= 4 ? "\t" : "\n    \t";
    out += def.usage;
    if (const std::string shown = DefaultText(def); !shown.empty()) {
      out += " (default ";
      out += shown;
      out += ')';
    }
    out += '\n';
  }
  return out;
}
