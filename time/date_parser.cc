// time/date_parser.cc - the date matcher: the forms tokenised at compile time, then matched with
// backtracking.
#include "time/date_parser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "time/zones.h"

namespace {

#include "time/date_forms.inc"

static_assert(std::size(kLocalZoneForms) == 127);
static_assert(std::size(kZoneDatabaseForms) == 45);

// What a token of a form matches. Every number is one kind; its widths, range and the field it fills
// are data in the token, so one loop reads them all.
enum class Tok : uint8_t {
  kLiteral,
  kSpace,      // one or more spaces
  kNumber,     // digits: width, range and field from the token
  kWeekday,    // a weekday name, not compared with the date
  kMonthName,  // a month name, into the month
  kAmPm,       // AM or PM (pm: am or pm)
  kOffset,     // ±hh, ±hhmm or ±hh:mm
  kZOrOffset,  // the letter Z or ±hh:mm
  kZone,       // an abbreviation
};

// The field a number fills; the hour fields also say which clock is in use.
enum class Field : uint8_t { kNone, kDay, kMonth, kYear, kYear2, kHour, kHour12, kMinute, kSecond };

struct Token {
  Tok kind = Tok::kLiteral;
  uint8_t min_width = 0;  // kNumber: digits; kOffset: 0 = hours only, 2 = with minutes
  uint8_t max_width = 0;
  int16_t lo = 0;
  int16_t hi = 0;
  Field field = Field::kNone;
  bool variant = false;  // kNumber: one space may come first (_D); names: written in full;
                         // kAmPm: capitals; kOffset: a colon between hours and minutes
  char literal = 0;
};

struct Spelling {
  std::string_view text;
  Token token;
};

// Longer spellings first, so that "Mmmm" is not read as "Mmm" and a letter.
constexpr Spelling kSpellings[] = {
    {"{Z|±hh:mm}", {Tok::kZOrOffset, 2, 2, 0, 0, Field::kNone, true}},
    {"±hh:mm", {Tok::kOffset, 2, 2, 0, 0, Field::kNone, true}},
    {"±hhmm", {Tok::kOffset, 2, 2, 0, 0, Field::kNone, false}},
    {"±hh", {Tok::kOffset, 0, 0, 0, 0, Field::kNone, false}},
    {"Wwww", {Tok::kWeekday, 0, 0, 0, 0, Field::kNone, true}},
    {"Www", {Tok::kWeekday, 0, 0, 0, 0, Field::kNone, false}},
    {"Mmmm", {Tok::kMonthName, 0, 0, 0, 0, Field::kMonth, true}},
    {"Mmm", {Tok::kMonthName, 0, 0, 0, 0, Field::kMonth, false}},
    {"YYYY", {Tok::kNumber, 4, 4, 0, 9999, Field::kYear}},
    {"YY", {Tok::kNumber, 2, 2, 0, 99, Field::kYear2}},
    {"MM", {Tok::kNumber, 2, 2, 1, 12, Field::kMonth}},
    {"M", {Tok::kNumber, 1, 2, 1, 12, Field::kMonth}},
    {"DD", {Tok::kNumber, 2, 2, 1, 31, Field::kDay}},
    {"_D", {Tok::kNumber, 1, 2, 1, 31, Field::kDay, true}},
    {"D", {Tok::kNumber, 1, 2, 1, 31, Field::kDay}},
    {"II", {Tok::kNumber, 2, 2, 1, 12, Field::kHour12}},
    {"I", {Tok::kNumber, 1, 2, 1, 12, Field::kHour12}},
    {"H", {Tok::kNumber, 1, 2, 0, 23, Field::kHour}},
    {"PM", {Tok::kAmPm, 0, 0, 0, 0, Field::kNone, true}},
    {"pm", {Tok::kAmPm, 0, 0, 0, 0, Field::kNone, false}},
    {"mm", {Tok::kNumber, 2, 2, 0, 59, Field::kMinute}},
    {"m", {Tok::kNumber, 1, 2, 0, 59, Field::kMinute}},
    {"ss", {Tok::kNumber, 2, 2, 0, 59, Field::kSecond}},
    {"s", {Tok::kNumber, 1, 2, 0, 59, Field::kSecond}},
    {"ZZZ", {Tok::kZone}},
    {" ", {Tok::kSpace}},
};

// Letters that stand for themselves although they contain a field letter.
constexpr std::string_view kLiteralWords[] = {"GMT", "UT"};

constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};

// `rest` starts with `prefix`. Written out, and the first byte compared first, so that
// tokenising every form stays well inside a compiler's budget for constant evaluation.
constexpr bool StartsWith(std::string_view rest, std::string_view prefix) {
  if (rest.size() < prefix.size() || rest.front() != prefix.front()) return false;
  for (size_t i = 1; i < prefix.size(); ++i) {
    if (rest[i] != prefix[i]) return false;
  }
  return true;
}

// For each first byte, the spellings that start with it in table order; kNoSpelling ends a row.
// Tokenising looks at a handful of spellings per byte instead of the whole table.
constexpr uint8_t kNoSpelling = 0xff;
constexpr auto kSpellingsByFirstByte = [] {
  std::array<std::array<uint8_t, 4>, 256> index{};
  for (auto& row : index) row.fill(kNoSpelling);
  for (size_t i = 0; i < std::size(kSpellings); ++i) {
    auto& row = index[static_cast<unsigned char>(kSpellings[i].text.front())];
    size_t n = 0;
    while (row[n] != kNoSpelling) ++n;  // a fifth spelling with one first byte fails to compile here
    row[n] = static_cast<uint8_t>(i);
  }
  return index;
}();

// The spelling of a field at the start of `rest`, or nullptr for a plain character.
constexpr const Spelling* SpellingAt(std::string_view rest) {
  for (uint8_t i : kSpellingsByFirstByte[static_cast<unsigned char>(rest.front())]) {
    if (i == kNoSpelling) break;
    if (StartsWith(rest, kSpellings[i].text)) return &kSpellings[i];
  }
  return nullptr;
}

// The letters at the start of `rest` that stand for themselves, or "".
constexpr std::string_view LiteralWordAt(std::string_view rest) {
  for (std::string_view w : kLiteralWords) {
    if (StartsWith(rest, w)) return w;
  }
  return {};
}

// Hands each token of `form` to `emit`, in order. It runs at compile time for the tables
// and at run time for CheckDateForm, so both read the notation the same way.
template <class Emit>
constexpr void TokenizeInto(std::string_view form, Emit&& emit) {
  size_t pos = 0;
  while (pos < form.size()) {
    const std::string_view rest = form.substr(pos);
    if (const std::string_view word = LiteralWordAt(rest); !word.empty()) {
      for (char c : word) emit(Token{.literal = c});
      pos += word.size();
    } else if (const Spelling* s = SpellingAt(rest)) {
      emit(s->token);
      pos += s->text.size();
    } else {
      emit(Token{.literal = form[pos]});
      ++pos;
    }
  }
}

std::vector<Token> Tokenize(std::string_view form) {
  std::vector<Token> tokens;
  TokenizeInto(form, [&](const Token& t) { tokens.push_back(t); });
  return tokens;
}

// The fewest bytes a token can match; a text shorter than a form's sum is not tried.
constexpr size_t MinLength(const Token& t) {
  switch (t.kind) {
    case Tok::kLiteral:
    case Tok::kSpace:
    case Tok::kZOrOffset:
      return 1;
    case Tok::kNumber:
      return t.min_width;
    case Tok::kWeekday:
      return t.variant ? 6 : 3;  // "monday"
    case Tok::kMonthName:
      return 3;  // "may", in full too
    case Tok::kAmPm:
      return 2;
    case Tok::kOffset:
      return t.min_width == 0 ? 3 : (t.variant ? 6 : 5);
    case Tok::kZone:
      return 3;
  }
  return 0;
}

// Byte classes, for what the last byte of a text must be.
enum ByteClass : uint8_t { kDigitByte = 1, kUpperByte = 2, kLowerByte = 4 };

constexpr uint8_t ClassOf(char c) {
  if (IsAsciiDigit(c)) return kDigitByte;
  if (c >= 'A' && c <= 'Z') return kUpperByte;
  if (c >= 'a' && c <= 'z') return kLowerByte;
  return 0;
}

// The bytes a form's last token can end on: one of `classes`, or `literal` itself.
struct LastByte {
  uint8_t classes = 0;
  char literal = 0;
};

constexpr LastByte LastByteOf(const Token& t) {
  switch (t.kind) {
    case Tok::kLiteral:
      return {0, t.literal};
    case Tok::kSpace:
      return {0, ' '};
    case Tok::kNumber:  // a fraction after the seconds ends on a digit too
    case Tok::kOffset:
      return {kDigitByte, 0};
    case Tok::kWeekday:
    case Tok::kMonthName:
      return {kUpperByte | kLowerByte, 0};
    case Tok::kAmPm:
      return {0, t.variant ? 'M' : 'm'};
    case Tok::kZOrOffset:
      return {kDigitByte, 'Z'};
    case Tok::kZone:  // capitals, or GMT with an hour
      return {kDigitByte | kUpperByte, 0};
  }
  return {};
}

// One form of a compiled list: its tokens, and what a text needs before they are tried.
struct CompiledForm {
  uint16_t first = 0;  // index of its first token in the list's token array
  uint16_t count = 0;
  uint16_t min_length = 0;
  LastByte last;
  // Up to two punctuation bytes at fixed places near the start, such as the space in "DD Mmm"
  // or the comma in "Www, DD": a form that reads the text has them there.
  uint8_t fixed_count = 0;
  std::array<uint8_t, 2> fixed_at{};
  std::array<char, 2> fixed_byte{};
};

// The width of a token that always matches the same number of bytes and leaves the next token
// at a fixed place, or 0.
constexpr size_t FixedWidth(const Token& t) {
  switch (t.kind) {
    case Tok::kLiteral:
      return 1;
    case Tok::kNumber:  // a fraction may follow the seconds
      return t.min_width == t.max_width && !t.variant && t.field != Field::kSecond ? t.max_width : 0;
    case Tok::kWeekday:
    case Tok::kMonthName:
      return t.variant ? 0 : 3;
    case Tok::kAmPm:
      return 2;
    case Tok::kSpace:  // one or more
    case Tok::kOffset:
    case Tok::kZOrOffset:
    case Tok::kZone:
      return 0;
  }
  return 0;
}

// Finds the fixed punctuation of `form`, walking its tokens while each has a fixed width.
constexpr void FindFixedBytes(std::span<const Token> tokens, CompiledForm& form) {
  size_t at = 0;
  for (const Token& t : tokens) {
    if (form.fixed_count == form.fixed_at.size() || at > UINT8_MAX) return;
    if (t.kind == Tok::kLiteral || t.kind == Tok::kSpace) {
      form.fixed_at[form.fixed_count] = static_cast<uint8_t>(at);
      form.fixed_byte[form.fixed_count] = t.kind == Tok::kSpace ? ' ' : t.literal;
      ++form.fixed_count;
    }
    const size_t width = FixedWidth(t);
    if (width == 0) return;
    at += width;
  }
}

// A list tokenised at compile time: a run of dates pays nothing to set it up.
template <size_t kForms, size_t kTokens>
struct CompiledList {
  std::array<Token, kTokens> tokens{};
  std::array<CompiledForm, kForms> forms{};

  constexpr std::span<const Token> TokensOf(size_t i) const {
    return std::span<const Token>(tokens).subspan(forms[i].first, forms[i].count);
  }
};

template <size_t kForms>
constexpr size_t CountTokens(const DateForm (&forms)[kForms]) {
  size_t count = 0;
  for (const DateForm& form : forms) TokenizeInto(form.notation, [&](const Token&) { ++count; });
  return count;
}

template <size_t kTokens, size_t kForms>
constexpr CompiledList<kForms, kTokens> Compile(const DateForm (&forms)[kForms]) {
  CompiledList<kForms, kTokens> list;
  size_t next = 0;
  for (size_t i = 0; i < kForms; ++i) {
    CompiledForm& form = list.forms[i];
    form.first = static_cast<uint16_t>(next);
    TokenizeInto(forms[i].notation, [&](const Token& t) {
      list.tokens[next++] = t;
      form.min_length = static_cast<uint16_t>(form.min_length + MinLength(t));
    });
    form.count = static_cast<uint16_t>(next - form.first);
    if (form.count > 0) form.last = LastByteOf(list.tokens[next - 1]);
    FindFixedBytes(std::span<const Token>(list.tokens).subspan(form.first, form.count), form);
  }
  return list;
}

constexpr auto kLocalZoneList = Compile<CountTokens(kLocalZoneForms)>(kLocalZoneForms);
constexpr auto kZoneDatabaseList = Compile<CountTokens(kZoneDatabaseForms)>(kZoneDatabaseForms);
static_assert(kLocalZoneList.tokens.size() < UINT16_MAX && kZoneDatabaseList.tokens.size() < UINT16_MAX);

// Names are told apart by their first three letters, folded to lower case into one number.
constexpr uint32_t NameKey(std::string_view s) {
  return static_cast<uint32_t>(static_cast<unsigned char>(AsciiLower(s[0]))) |
         static_cast<uint32_t>(static_cast<unsigned char>(AsciiLower(s[1]))) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(AsciiLower(s[2]))) << 16;
}

template <size_t N>
constexpr std::array<uint32_t, N> NameKeys(const std::array<std::string_view, N>& names) {
  std::array<uint32_t, N> keys{};
  for (size_t i = 0; i < N; ++i) keys[i] = NameKey(names[i]);
  return keys;
}

template <size_t N>
constexpr bool KeysDiffer(const std::array<uint32_t, N>& keys) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (keys[i] == keys[j]) return false;
    }
  }
  return true;
}

constexpr std::array<uint32_t, 7> kWeekdayKeys = NameKeys(kWeekdays);
constexpr std::array<uint32_t, 12> kMonthKeys = NameKeys(kMonths);
// So at most one name of a list can match a text, abbreviated or in full.
static_assert(KeysDiffer(kWeekdayKeys) && KeysDiffer(kMonthKeys));

// Index of the name whose first three letters make `key`, or N when no name of the list has them.
template <size_t N>
size_t NameIndex(const std::array<uint32_t, N>& keys, uint32_t key) {
  size_t i = 0;
  while (i < N && keys[i] != key) ++i;
  return i;
}

// Length of the name of `names` at the start of `rest`, or 0; abbreviations are the first three letters.
template <size_t N>
size_t MatchName(const std::array<std::string_view, N>& names, const std::array<uint32_t, N>& keys,
                 std::string_view rest, bool full, size_t* index) {
  if (rest.size() < 3) return 0;
  const size_t i = NameIndex(keys, NameKey(rest));
  if (i == N) return 0;
  if (full) {
    const std::string_view name = names[i];
    if (rest.size() < name.size() || !EqualsIgnoreAsciiCase(rest.substr(0, name.size()), name)) return 0;
  }
  *index = i;
  return full ? names[i].size() : 3;
}

// What a text starts with, worked out once so that most forms are turned away at no cost.
struct TextLead {
  char first = 0;
  char last = 0;
  bool weekday = false;       // a weekday abbreviation
  bool full_weekday = false;  // a weekday in full
  bool month = false;
  bool full_month = false;

  explicit TextLead(std::string_view text) : first(text.front()), last(text.back()) {
    if (text.size() < 3 || !IsAsciiAlpha(first)) return;  // no name can start the text
    // One key serves both lists, and only the name it picks can match in full.
    const uint32_t key = NameKey(text);
    if (const size_t i = NameIndex(kWeekdayKeys, key); i < kWeekdays.size()) {
      weekday = true;
      full_weekday = StartsWithIgnoringCase(text, kWeekdays[i]);
    }
    if (const size_t i = NameIndex(kMonthKeys, key); i < kMonths.size()) {
      month = true;
      full_month = StartsWithIgnoringCase(text, kMonths[i]);
    }
  }

  static bool StartsWithIgnoringCase(std::string_view text, std::string_view name) {
    return text.size() >= name.size() && EqualsIgnoreAsciiCase(text.substr(0, name.size()), name);
  }
};

// False only when the form cannot read the text: too short, a wrong fixed punctuation byte, or a wrong
// first or last byte.
bool MayRead(std::span<const Token> tokens, const CompiledForm& form, const TextLead& lead,
             std::string_view text) {
  const size_t size = text.size();
  if (size < form.min_length) return false;
  if (tokens.empty()) return true;
  for (size_t i = 0; i < form.fixed_count; ++i) {
    // min_length counts every byte up to and including a fixed one, so it lies inside the text.
    if (text[form.fixed_at[i]] != form.fixed_byte[i]) return false;
  }
  const LastByte last = form.last;
  if ((ClassOf(lead.last) & last.classes) == 0 && (last.literal == 0 || lead.last != last.literal))
    return false;
  const Token& t = tokens.front();
  switch (t.kind) {
    case Tok::kLiteral:
      return lead.first == t.literal;
    case Tok::kSpace:
      return lead.first == ' ';
    case Tok::kNumber:
      return IsAsciiDigit(lead.first) || (t.variant && lead.first == ' ');
    case Tok::kWeekday:
      return t.variant ? lead.full_weekday : lead.weekday;
    case Tok::kMonthName:
      return t.variant ? lead.full_month : lead.month;
    case Tok::kAmPm:
    case Tok::kOffset:
    case Tok::kZOrOffset:
    case Tok::kZone:
      break;
  }
  return true;
}

struct Parsed {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanos = 0;
  bool twelve_hour = false;
  bool pm = false;
  enum class Zone : uint8_t { kNone, kFixed, kAbbreviation } zone = Zone::kNone;
  int32_t offset = 0;             // kFixed
  std::string_view abbreviation;  // kAbbreviation
  std::optional<int> gmt_hours;   // kAbbreviation written GMT+h or GMT-h
};

void Store(Field field, int value, Parsed& p) {
  switch (field) {
    case Field::kNone:
      break;
    case Field::kDay:
      p.day = value;
      break;
    case Field::kMonth:
      p.month = value;
      break;
    case Field::kYear:
      p.year = value;
      break;
    case Field::kYear2:
      p.year = value >= 69 ? 1900 + value : 2000 + value;
      break;
    case Field::kHour:
    case Field::kHour12:
      p.hour = value;
      p.twelve_hour = field == Field::kHour12;
      break;
    case Field::kMinute:
      p.minute = value;
      break;
    case Field::kSecond:
      p.second = value;
      break;
  }
}

// Matches a whole text against one form, backtracking over fields of one or two digits.
// Tokens with a single reading are taken in a loop; only a choice recurses.
class FormMatcher {
 public:
  FormMatcher(std::span<const Token> tokens, std::string_view text) : tokens_(tokens), text_(text) {}

  bool Match(Parsed* out) { return Step(0, 0, *out); }

 private:
  bool Step(size_t ti, size_t pos, Parsed& p) const {
    for (;; ++ti) {
      if (ti == tokens_.size()) {
        return pos == text_.size() &&
               p.day <= static_cast<int>(DaysInMonth(p.year, static_cast<unsigned>(p.month)));
      }
      const Token& t = tokens_[ti];
      switch (t.kind) {
        case Tok::kLiteral:
          if (!At(pos, t.literal)) return false;
          ++pos;
          break;
        case Tok::kSpace: {
          const size_t start = pos;
          while (At(pos, ' ')) ++pos;
          if (pos == start) return false;
          break;
        }
        case Tok::kNumber:
          if (t.min_width != t.max_width || t.field == Field::kSecond) return Number(ti, pos, p);
          if (!FixedNumber(t, &pos, p)) return false;
          break;
        case Tok::kWeekday:
        case Tok::kMonthName:
          if (!Name(t, &pos, p)) return false;
          break;
        case Tok::kAmPm:
          if (!AmPm(t, &pos, p)) return false;
          break;
        case Tok::kZOrOffset:
          if (At(pos, 'Z')) {
            p.zone = Parsed::Zone::kFixed;
            p.offset = 0;
            ++pos;
          } else if (!Offset(t, &pos, p)) {
            return false;
          }
          break;
        case Tok::kOffset:
          if (!Offset(t, &pos, p)) return false;
          break;
        case Tok::kZone:
          return Zone(ti, pos, p);
      }
    }
  }

  bool At(size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

  bool Digits(size_t pos, size_t width, int* out) const {
    if (pos + width > text_.size()) return false;
    int value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
      // One comparison per byte: anything below '0' wraps around to a large value.
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text_[i])) - unsigned{'0'};
      if (digit > 9) return false;
      value = value * 10 + static_cast<int>(digit);
    }
    *out = value;
    return true;
  }

  // A number of one width: the one reading there is.
  bool FixedNumber(const Token& t, size_t* pos, Parsed& p) const {
    if (t.variant && At(*pos, ' ')) ++*pos;
    int value = 0;
    if (!Digits(*pos, t.max_width, &value) || value < t.lo || value > t.hi) return false;
    Store(t.field, value, p);
    *pos += t.max_width;
    return true;
  }

  // The widest reading first; a narrower one only when the rest of the form fails after it.
  bool Number(size_t ti, size_t pos, Parsed& p) const {
    const Token& t = tokens_[ti];
    if (t.variant && At(pos, ' ')) ++pos;
    for (size_t width = t.max_width; width >= t.min_width; --width) {
      int value = 0;
      if (!Digits(pos, width, &value) || value < t.lo || value > t.hi) continue;
      Store(t.field, value, p);
      if (t.field == Field::kSecond ? AfterSeconds(ti, pos + width, p) : Step(ti + 1, pos + width, p)) {
        return true;
      }
    }
    return false;
  }

  // Any form with seconds takes a fraction: a point or a comma and one or more digits.
  bool AfterSeconds(size_t ti, size_t after, Parsed& p) const {
    if (At(after, '.') || At(after, ',')) {
      size_t end = after + 1;
      int32_t nanos = 0;
      int scale = 0;
      for (; end < text_.size() && IsAsciiDigit(text_[end]); ++end) {
        if (scale < 9) {
          nanos = nanos * 10 + (text_[end] - '0');
          ++scale;
        }
      }
      if (end > after + 1) {
        for (; scale < 9; ++scale) nanos *= 10;
        p.nanos = nanos;
        if (Step(ti + 1, end, p)) return true;
      }
    }
    p.nanos = 0;
    return Step(ti + 1, after, p);
  }

  bool Name(const Token& t, size_t* pos, Parsed& p) const {
    size_t index = 0;
    const std::string_view rest = text_.substr(*pos);
    const size_t n = t.kind == Tok::kWeekday ? MatchName(kWeekdays, kWeekdayKeys, rest, t.variant, &index)
                                             : MatchName(kMonths, kMonthKeys, rest, t.variant, &index);
    if (n == 0) return false;
    if (t.field == Field::kMonth) p.month = static_cast<int>(index) + 1;
    *pos += n;
    return true;
  }

  bool AmPm(const Token& t, size_t* pos, Parsed& p) const {
    const bool upper = t.variant;
    if (!At(*pos + 1, upper ? 'M' : 'm')) return false;
    if (At(*pos, upper ? 'A' : 'a')) {
      p.pm = false;
    } else if (At(*pos, upper ? 'P' : 'p')) {
      p.pm = true;
    } else {
      return false;
    }
    *pos += 2;
    return true;
  }

  bool Offset(const Token& t, size_t* pos, Parsed& p) const {
    if (!At(*pos, '+') && !At(*pos, '-')) return false;
    const int sign = text_[*pos] == '-' ? -1 : 1;
    size_t at = *pos + 1;
    int hh = 0;
    int mm = 0;
    if (!Digits(at, 2, &hh) || hh > 23) return false;
    at += 2;
    if (t.min_width > 0) {
      if (t.variant && !At(at++, ':')) return false;
      if (!Digits(at, 2, &mm) || mm > 59) return false;
      at += 2;
    }
    p.zone = Parsed::Zone::kFixed;
    p.offset = sign * (hh * 3600 + mm * 60);
    *pos = at;
    return true;
  }

  // "GMT" with a signed hour, then four or five capitals ending in T, then three capitals.
  bool Zone(size_t ti, size_t pos, Parsed& p) const {
    const std::string_view rest = text_.substr(pos);
    p.zone = Parsed::Zone::kAbbreviation;
    if (rest.size() > 4 && rest.starts_with("GMT") && (rest[3] == '+' || rest[3] == '-')) {
      const int sign = rest[3] == '-' ? -1 : 1;
      for (size_t width = 2; width >= 1; --width) {
        int hours = 0;
        if (Digits(pos + 4, width, &hours) && hours <= 23) {
          p.abbreviation = rest.substr(0, 4 + width);
          p.gmt_hours = sign * hours;
          if (Step(ti + 1, pos + 4 + width, p)) return true;
        }
      }
    }
    p.gmt_hours.reset();
    size_t capitals = 0;
    while (capitals < rest.size() && capitals < 5 && rest[capitals] >= 'A' && rest[capitals] <= 'Z')
      ++capitals;
    for (size_t length = capitals; length >= 3; --length) {
      if (length > 3 && rest[length - 1] != 'T') continue;
      p.abbreviation = rest.substr(0, length);
      if (Step(ti + 1, pos + length, p)) return true;
    }
    return false;
  }

  std::span<const Token> tokens_;
  std::string_view text_;
};

int64_t CivilSeconds(const Parsed& p) {
  const int hour = p.twelve_hour ? (p.hour % 12) + (p.pm ? 12 : 0) : p.hour;
  return DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) * 86400 +
         int64_t{hour} * 3600 + int64_t{p.minute} * 60 + p.second;
}

struct ZoneOffset {
  int32_t offset = 0;
  bool fell_through = false;  // nothing knew the abbreviation, so it was read as UTC
};

// `reference` is a zone of the database named after the abbreviation; without one the local zone decides.
ZoneOffset ResolveAbbreviation(const Parsed& p, int64_t civil_seconds, const TimeZone* reference) {
  if (p.abbreviation == "UTC") return {};
  std::shared_ptr<const TimeZone> local;
  const TimeZone* zone = reference;
  if (zone == nullptr) {
    local = LocalZone();
    zone = local.get();
  }
  // The wall-clock time read as UTC is within a day of the instant, near enough to pick the type.
  if (std::optional<int32_t> offset = zone->OffsetOfAbbreviation(p.abbreviation, civil_seconds)) {
    return {*offset, false};
  }
  if (reference != nullptr) {
    // A database zone such as PRC never calls itself by its name: its own offset at that date counts.
    return {reference->OffsetForLocalTime(civil_seconds), false};
  }
  if (p.gmt_hours) return {*p.gmt_hours * 3600, false};
  return {0, true};
}

Timestamp Finish(const Parsed& p, int64_t civil_seconds, int32_t offset) {
  return Timestamp{civil_seconds - offset, p.nanos, offset};
}

// Tries the forms of `list` in order; `finish` turns the first reading into the result.
template <class List, class Finish>
std::optional<Timestamp> ReadWith(const List& list, std::string_view trimmed, const TextLead& lead,
                                  Finish&& finish) {
  for (size_t i = 0; i < list.forms.size(); ++i) {
    const std::span<const Token> tokens = list.TokensOf(i);
    if (!MayRead(tokens, list.forms[i], lead, trimmed)) continue;
    Parsed p;
    if (FormMatcher(tokens, trimmed).Match(&p)) return finish(i, p);
  }
  return std::nullopt;
}

std::optional<Timestamp> Read(std::string_view trimmed, DateFormMatch* where) {
  const TextLead lead(trimmed);
  std::optional<Timestamp> ts = ReadWith(kLocalZoneList, trimmed, lead, [&](size_t i, const Parsed& p) {
    *where = DateFormMatch{DateFormList::kLocalZone, kLocalZoneForms[i].name};
    const int64_t civil = CivilSeconds(p);
    int32_t offset = p.offset;
    if (p.zone == Parsed::Zone::kAbbreviation) offset = ResolveAbbreviation(p, civil, nullptr).offset;
    if (p.zone == Parsed::Zone::kNone) offset = 0;
    return Finish(p, civil, offset);
  });
  if (ts) return ts;
  return ReadWith(kZoneDatabaseList, trimmed, lead, [&](size_t i, const Parsed& p) {
    *where = DateFormMatch{DateFormList::kZoneDatabase, kZoneDatabaseForms[i].name};
    const int64_t civil = CivilSeconds(p);
    ZoneOffset zone = ResolveAbbreviation(p, civil, nullptr);
    if (zone.fell_through) {
      // Reading the same form again with the named zone as reference changes only the abbreviation's offset.
      if (std::shared_ptr<const TimeZone> named = LoadZone(p.abbreviation)) {
        zone = ResolveAbbreviation(p, civil, named.get());
      }
    }
    return Finish(p, civil, zone.offset);
  });
}

// Almost every feed date is trimmed already; only an edge byte that may be white space needs the full trim.
std::string_view Trimmed(std::string_view text) {
  const auto plain = [](char c) { return c > ' ' && c < '\x7f'; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return TrimUnicodeSpace(text);
}

Result<Timestamp> ReadDate(std::string_view text, DateFormMatch* where) {
  *where = DateFormMatch{};
  const std::string_view trimmed = Trimmed(text);
  if (trimmed.empty()) return Error{"Date string is empty"};
  if (std::optional<Timestamp> ts = Read(trimmed, where)) return *ts;
  return Error{"Failed to parse date: " + std::string(text)};
}

// What a field counts as when a form is checked: at most one of each.
enum Group {
  kWeekday,
  kDayGroup,
  kMonthGroup,
  kYearGroup,
  kHourGroup,
  kMinuteGroup,
  kSecondGroup,
  kAmPm,
  kZoneGroup,
  kGroupCount,
  kNoGroup
};
constexpr std::string_view kGroupNames[] = {"weekday", "day",    "month", "year", "hour",
                                            "minute",  "second", "AM/PM", "zone"};

// A number's group is its field's; the other kinds are a group each.
Group GroupOf(const Token& t) {
  switch (t.kind) {
    case Tok::kLiteral:
    case Tok::kSpace:
      return kNoGroup;
    case Tok::kWeekday:
      return kWeekday;
    case Tok::kMonthName:
      return kMonthGroup;
    case Tok::kAmPm:
      return kAmPm;
    case Tok::kOffset:
    case Tok::kZOrOffset:
    case Tok::kZone:
      return kZoneGroup;
    case Tok::kNumber:
      break;
  }
  switch (t.field) {
    case Field::kDay:
      return kDayGroup;
    case Field::kMonth:
      return kMonthGroup;
    case Field::kYear:
    case Field::kYear2:
      return kYearGroup;
    case Field::kHour:
    case Field::kHour12:
      return kHourGroup;
    case Field::kMinute:
      return kMinuteGroup;
    case Field::kSecond:
      return kSecondGroup;
    case Field::kNone:
      break;
  }
  return kNoGroup;
}

}  // namespace

Result<Timestamp> ParseDate(std::string_view text) {
  DateFormMatch where;
  return ReadDate(text, &where);
}

DateFormMatch FindDateForm(std::string_view text) {
  DateFormMatch where;
  (void)ReadDate(text, &where);
  return where;
}

std::span<const DateForm> DateForms(DateFormList list) {
  switch (list) {
    case DateFormList::kNone:
      break;
    case DateFormList::kLocalZone:
      return kLocalZoneForms;
    case DateFormList::kZoneDatabase:
      return kZoneDatabaseForms;
  }
  return {};
}

std::string CheckDateForm(std::string_view form) {
  int count[kGroupCount] = {};
  bool twelve_hour = false;
  for (const Token& t : Tokenize(form)) {
    if (t.field == Field::kHour12) twelve_hour = true;
    if (const Group g = GroupOf(t); g != kNoGroup) ++count[g];
  }
  for (int g = 0; g < kGroupCount; ++g) {
    if (count[g] > 1) return "more than one " + std::string(kGroupNames[g]) + " field";
  }
  if (count[kYearGroup] == 0 || count[kMonthGroup] == 0) return "no year or month";
  if (count[kMinuteGroup] != count[kHourGroup]) return "an hour without minutes or minutes without an hour";
  if (count[kSecondGroup] > count[kMinuteGroup]) return "seconds without minutes";
  if (twelve_hour != (count[kAmPm] == 1)) return "a 12-hour clock needs AM/PM and only it";
  if (count[kDayGroup] == 0 && count[kHourGroup] > 0) return "a time without a day";
  return "";
}
