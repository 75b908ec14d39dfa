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

Int32Parse ParseInt32(std::string_view text) {
  static constexpr std::string_view kParseError = "parse error";
  static constexpr std::string_view kOutOfRange = "value out of range";
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return {0, kParseError};

  int base = 10;
  // After a lettered prefix an underscore may come first; after a bare leading
  // zero the zero is itself a digit, so "0_7" separates digits as well.
  bool underscore_allowed = false;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        s.remove_prefix(2);
        underscore_allowed = true;
        break;
      case 'o':
      case 'O':
        base = 8;
        s.remove_prefix(2);
        underscore_allowed = true;
        break;
      case 'b':
      case 'B':
        base = 2;
        s.remove_prefix(2);
        underscore_allowed = true;
        break;
      default:
        base = 8;
        break;
    }
  }

  // Checks the whole text first: a malformed value is a parse error however long it is.
  bool saw_digit = false;
  for (const char c : s) {
    if (c == '_') {
      if (!underscore_allowed) return {0, kParseError};
      underscore_allowed = false;
      continue;
    }
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return {0, kParseError};
    saw_digit = true;
    underscore_allowed = true;
  }
  if (!saw_digit || s.back() == '_') return {0, kParseError};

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

ParseOutcome ParseOptions(std::span<const std::string_view> args) {
  ParseOutcome outcome;
  Options& options = outcome.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options and is consumed
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + std::string(arg));
    }
    bool has_value = false;
    std::string_view value;
    if (const size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    const OptionDef* def = FindOption(name);
    if (def == nullptr) {
      if (name == "h" || name == "help") {
        outcome.status = ParseStatus::Help;
        return outcome;
      }
      return Fail("flag provided but not defined: -" + std::string(name));
    }

    if (def->kind == OptionKind::Bool) {
      bool flag = true;
      if (has_value && !ParseBool(value, &flag)) {
        return Fail("invalid boolean value " + Quote(value) + " for -" + std::string(name) + ": parse error");
      }
      options.*def->flag = flag;
      continue;
    }

    if (!has_value) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    switch (def->kind) {
      case OptionKind::Bool:
        break;
      case OptionKind::Int: {
        const Int32Parse parsed = ParseInt32(value);
        if (!parsed.reason.empty()) {
          return Fail("invalid value " + Quote(value) + " for flag -" + std::string(name) + ": " +
                      std::string(parsed.reason));
        }
        options.*def->number = parsed.value;
        break;
      }
      case OptionKind::Text:
        options.*def->text = std::string(value);
        break;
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
