// time/date_parser.cc - the date matcher: each form tokenised once, then matched with backtracking.
#include "time/date_parser.h"

#include <array>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "time/time_zone.h"

namespace {

#include "time/date_forms.inc"

static_assert(std::size(kFirstListForms) == 127);
static_assert(std::size(kSecondListForms) == 45);

enum class Tok : uint8_t {
  kLiteral,
  kSpace,
  kWeekdayAbbr,
  kWeekdayFull,
  kMonthAbbr,
  kMonthFull,
  kDay,        // D
  kDay2,       // DD
  kDayPadded,  // _D
  kMonth,      // M
  kMonth2,     // MM
  kYear4,
  kYear2,
  kHour,       // H
  kHour12,     // I
  kHour12Two,  // II
  kAmPmUpper,  // PM
  kAmPmLower,  // pm
  kMinute,     // m
  kMinute2,    // mm
  kSecond,     // s
  kSecond2,    // ss
  kOffsetHhmm,
  kOffsetHhColonMm,
  kOffsetHh,
  kZOrOffset,
  kZone,  // ZZZ
};

struct Token {
  Tok kind;
  char literal = 0;
};

struct Spelling {
  std::string_view text;
  Tok kind;
};

// Longer spellings first, so that "Mmmm" is not read as "Mmm" and a letter.
constexpr Spelling kSpellings[] = {
    {"{Z|±hh:mm}", Tok::kZOrOffset},
    {"±hh:mm", Tok::kOffsetHhColonMm},
    {"±hhmm", Tok::kOffsetHhmm},
    {"±hh", Tok::kOffsetHh},
    {"Wwww", Tok::kWeekdayFull},
    {"Www", Tok::kWeekdayAbbr},
    {"Mmmm", Tok::kMonthFull},
    {"Mmm", Tok::kMonthAbbr},
    {"YYYY", Tok::kYear4},
    {"YY", Tok::kYear2},
    {"MM", Tok::kMonth2},
    {"M", Tok::kMonth},
    {"DD", Tok::kDay2},
    {"_D", Tok::kDayPadded},
    {"D", Tok::kDay},
    {"II", Tok::kHour12Two},
    {"I", Tok::kHour12},
    {"H", Tok::kHour},
    {"PM", Tok::kAmPmUpper},
    {"pm", Tok::kAmPmLower},
    {"mm", Tok::kMinute2},
    {"m", Tok::kMinute},
    {"ss", Tok::kSecond2},
    {"s", Tok::kSecond},
    {"ZZZ", Tok::kZone},
    {" ", Tok::kSpace},
};

// Letters that stand for themselves although they contain a field letter.
constexpr std::string_view kLiteralWords[] = {"GMT", "UT"};

constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};

std::vector<Token> Tokenize(std::string_view form) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < form.size()) {
    const std::string_view rest = form.substr(pos);
    bool done = false;
    for (std::string_view word : kLiteralWords) {
      if (rest.starts_with(word)) {
        for (char c : word) tokens.push_back(Token{Tok::kLiteral, c});
        pos += word.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const Spelling& s : kSpellings) {
      if (rest.starts_with(s.text)) {
        tokens.push_back(Token{s.kind});
        pos += s.text.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    tokens.push_back(Token{Tok::kLiteral, form[pos]});
    ++pos;
  }
  return tokens;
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

// Matches a whole text against one form, backtracking over fields of one or two digits.
class FormMatcher {
 public:
  FormMatcher(const std::vector<Token>& tokens, std::string_view text) : tokens_(tokens), text_(text) {}

  bool Match(Parsed* out) { return Step(0, 0, *out); }

 private:
  bool Step(size_t ti, size_t pos, Parsed& p) const {
    if (ti == tokens_.size()) {
      return pos == text_.size() &&
             p.day <= static_cast<int>(DaysInMonth(p.year, static_cast<unsigned>(p.month)));
    }
    const Token& t = tokens_[ti];
    switch (t.kind) {
      case Tok::kLiteral:
        return pos < text_.size() && text_[pos] == t.literal && Step(ti + 1, pos + 1, p);
      case Tok::kSpace: {
        size_t end = pos;
        while (end < text_.size() && text_[end] == ' ') ++end;
        return end > pos && Step(ti + 1, end, p);
      }
      case Tok::kWeekdayAbbr:
      case Tok::kWeekdayFull: {
        // The weekday must be there but is never compared with the date.
        const size_t n = MatchName(kWeekdays, pos, t.kind == Tok::kWeekdayFull, nullptr);
        return n > 0 && Step(ti + 1, pos + n, p);
      }
      case Tok::kMonthAbbr:
      case Tok::kMonthFull: {
        size_t index = 0;
        const size_t n = MatchName(kMonths, pos, t.kind == Tok::kMonthFull, &index);
        if (n == 0) return false;
        p.month = static_cast<int>(index) + 1;
        return Step(ti + 1, pos + n, p);
      }
      case Tok::kDay:
        return Number(ti, pos, 1, 2, 1, 31, &p.day, p);
      case Tok::kDay2:
        return Number(ti, pos, 2, 2, 1, 31, &p.day, p);
      case Tok::kDayPadded:
        if (pos < text_.size() && text_[pos] == ' ') ++pos;
        return Number(ti, pos, 1, 2, 1, 31, &p.day, p);
      case Tok::kMonth:
        return Number(ti, pos, 1, 2, 1, 12, &p.month, p);
      case Tok::kMonth2:
        return Number(ti, pos, 2, 2, 1, 12, &p.month, p);
      case Tok::kYear4: {
        int year = 0;
        if (!Digits(pos, 4, &year)) return false;
        p.year = year;
        return Step(ti + 1, pos + 4, p);
      }
      case Tok::kYear2: {
        int year = 0;
        if (!Digits(pos, 2, &year)) return false;
        p.year = year >= 69 ? 1900 + year : 2000 + year;
        return Step(ti + 1, pos + 2, p);
      }
      case Tok::kHour:
        p.twelve_hour = false;
        return Number(ti, pos, 1, 2, 0, 23, &p.hour, p);
      case Tok::kHour12:
        p.twelve_hour = true;
        return Number(ti, pos, 1, 2, 1, 12, &p.hour, p);
      case Tok::kHour12Two:
        p.twelve_hour = true;
        return Number(ti, pos, 2, 2, 1, 12, &p.hour, p);
      case Tok::kAmPmUpper:
      case Tok::kAmPmLower: {
        if (pos + 2 > text_.size()) return false;
        const bool upper = t.kind == Tok::kAmPmUpper;
        const char m = text_[pos + 1];
        if (m != (upper ? 'M' : 'm')) return false;
        const char a = text_[pos];
        if (a == (upper ? 'A' : 'a')) {
          p.pm = false;
        } else if (a == (upper ? 'P' : 'p')) {
          p.pm = true;
        } else {
          return false;
        }
        return Step(ti + 1, pos + 2, p);
      }
      case Tok::kMinute:
        return Number(ti, pos, 1, 2, 0, 59, &p.minute, p);
      case Tok::kMinute2:
        return Number(ti, pos, 2, 2, 0, 59, &p.minute, p);
      case Tok::kSecond:
        return Seconds(ti, pos, 1, p);
      case Tok::kSecond2:
        return Seconds(ti, pos, 2, p);
      case Tok::kOffsetHhmm:
        return Offset(ti, pos, /*colon=*/false, /*minutes=*/true, p);
      case Tok::kOffsetHhColonMm:
        return Offset(ti, pos, /*colon=*/true, /*minutes=*/true, p);
      case Tok::kOffsetHh:
        return Offset(ti, pos, /*colon=*/false, /*minutes=*/false, p);
      case Tok::kZOrOffset:
        if (pos < text_.size() && text_[pos] == 'Z') {
          p.zone = Parsed::Zone::kFixed;
          p.offset = 0;
          return Step(ti + 1, pos + 1, p);
        }
        return Offset(ti, pos, /*colon=*/true, /*minutes=*/true, p);
      case Tok::kZone:
        return Zone(ti, pos, p);
    }
    return false;  // not reached: the switch covers every token
  }

  bool Digits(size_t pos, size_t width, int* out) const {
    if (pos + width > text_.size()) return false;
    int value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
      if (!IsAsciiDigit(text_[i])) return false;
      value = value * 10 + (text_[i] - '0');
    }
    *out = value;
    return true;
  }

  bool Number(size_t ti, size_t pos, size_t min_width, size_t max_width, int lo, int hi, int* field,
              Parsed& p) const {
    for (size_t width = max_width; width >= min_width; --width) {
      int value = 0;
      if (Digits(pos, width, &value) && value >= lo && value <= hi) {
        *field = value;
        if (Step(ti + 1, pos + width, p)) return true;
      }
    }
    return false;
  }

  bool Seconds(size_t ti, size_t pos, size_t min_width, Parsed& p) const {
    for (size_t width = 2; width >= min_width; --width) {
      int value = 0;
      if (!Digits(pos, width, &value) || value > 59) continue;
      p.second = value;
      const size_t after = pos + width;
      // Any form with seconds takes a fraction: a point or a comma and one or more digits.
      if (after < text_.size() && (text_[after] == '.' || text_[after] == ',')) {
        size_t end = after + 1;
        int32_t nanos = 0;
        int scale = 0;
        while (end < text_.size() && IsAsciiDigit(text_[end])) {
          if (scale < 9) {
            nanos = nanos * 10 + (text_[end] - '0');
            ++scale;
          }
          ++end;
        }
        if (end > after + 1) {
          for (; scale < 9; ++scale) nanos *= 10;
          p.nanos = nanos;
          if (Step(ti + 1, end, p)) return true;
        }
      }
      p.nanos = 0;
      if (Step(ti + 1, after, p)) return true;
    }
    return false;
  }

  bool Offset(size_t ti, size_t pos, bool colon, bool minutes, Parsed& p) const {
    if (pos >= text_.size() || (text_[pos] != '+' && text_[pos] != '-')) return false;
    const int sign = text_[pos] == '-' ? -1 : 1;
    size_t at = pos + 1;
    int hh = 0;
    int mm = 0;
    if (!Digits(at, 2, &hh) || hh > 23) return false;
    at += 2;
    if (minutes) {
      if (colon) {
        if (at >= text_.size() || text_[at] != ':') return false;
        ++at;
      }
      if (!Digits(at, 2, &mm) || mm > 59) return false;
      at += 2;
    }
    p.zone = Parsed::Zone::kFixed;
    p.offset = sign * (hh * 3600 + mm * 60);
    return Step(ti + 1, at, p);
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

  // Length of the name matched at pos, or 0; abbreviations are the first three letters.
  template <size_t N>
  size_t MatchName(const std::array<std::string_view, N>& names, size_t pos, bool full, size_t* index) const {
    const std::string_view rest = text_.substr(pos);
    for (size_t i = 0; i < N; ++i) {
      const std::string_view name = full ? names[i] : names[i].substr(0, 3);
      if (rest.size() >= name.size() && EqualsIgnoreAsciiCase(rest.substr(0, name.size()), name)) {
        if (index != nullptr) *index = i;
        return name.size();
      }
    }
    return 0;
  }

  const std::vector<Token>& tokens_;
  std::string_view text_;
};

struct CompiledForms {
  std::vector<std::vector<Token>> first;
  std::vector<std::vector<Token>> second;
};

const CompiledForms& Forms() {
  static const CompiledForms forms = [] {
    CompiledForms f;
    for (std::string_view form : kFirstListForms) f.first.push_back(Tokenize(form));
    for (std::string_view form : kSecondListForms) f.second.push_back(Tokenize(form));
    return f;
  }();
  return forms;
}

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

std::optional<Timestamp> Read(std::string_view trimmed, DateFormMatch* where) {
  const CompiledForms& forms = Forms();
  for (size_t i = 0; i < forms.first.size(); ++i) {
    Parsed p;
    if (!FormMatcher(forms.first[i], trimmed).Match(&p)) continue;
    *where = DateFormMatch{1, static_cast<int>(i) + 1};
    const int64_t civil = CivilSeconds(p);
    int32_t offset = p.offset;
    if (p.zone == Parsed::Zone::kAbbreviation) offset = ResolveAbbreviation(p, civil, nullptr).offset;
    if (p.zone == Parsed::Zone::kNone) offset = 0;
    return Finish(p, civil, offset);
  }
  for (size_t i = 0; i < forms.second.size(); ++i) {
    Parsed p;
    if (!FormMatcher(forms.second[i], trimmed).Match(&p)) continue;
    *where = DateFormMatch{2, static_cast<int>(i) + 1};
    const int64_t civil = CivilSeconds(p);
    ZoneOffset zone = ResolveAbbreviation(p, civil, nullptr);
    if (zone.fell_through) {
      // Reading the same form again with the named zone as reference changes only the abbreviation's offset.
      if (std::shared_ptr<const TimeZone> named = LoadZone(p.abbreviation)) {
        zone = ResolveAbbreviation(p, civil, named.get());
      }
    }
    return Finish(p, civil, zone.offset);
  }
  *where = DateFormMatch{};
  return std::nullopt;
}

Result<Timestamp> ReadDate(std::string_view text, DateFormMatch* where) {
  *where = DateFormMatch{};
  const std::string_view trimmed = TrimUnicodeSpace(text);
  if (trimmed.empty()) return Error{"Date string is empty"};
  if (std::optional<Timestamp> ts = Read(trimmed, where)) return *ts;
  return Error{"Failed to parse date: " + std::string(text)};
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

std::span<const std::string_view> FirstListDateForms() { return kFirstListForms; }

std::span<const std::string_view> SecondListDateForms() { return kSecondListForms; }

std::string CheckDateForm(std::string_view form) {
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
    kGroupCount
  };
  static constexpr std::string_view kGroupNames[] = {"weekday", "day",    "month", "year", "hour",
                                                     "minute",  "second", "AM/PM", "zone"};
  int count[kGroupCount] = {};
  bool twelve_hour = false;
  for (const Token& t : Tokenize(form)) {
    switch (t.kind) {
      case Tok::kLiteral:
      case Tok::kSpace:
        break;
      case Tok::kWeekdayAbbr:
      case Tok::kWeekdayFull:
        ++count[kWeekday];
        break;
      case Tok::kDay:
      case Tok::kDay2:
      case Tok::kDayPadded:
        ++count[kDayGroup];
        break;
      case Tok::kMonth:
      case Tok::kMonth2:
      case Tok::kMonthAbbr:
      case Tok::kMonthFull:
        ++count[kMonthGroup];
        break;
      case Tok::kYear4:
      case Tok::kYear2:
        ++count[kYearGroup];
        break;
      case Tok::kHour12:
      case Tok::kHour12Two:
        twelve_hour = true;
        ++count[kHourGroup];
        break;
      case Tok::kHour:
        ++count[kHourGroup];
        break;
      case Tok::kAmPmUpper:
      case Tok::kAmPmLower:
        ++count[kAmPm];
        break;
      case Tok::kMinute:
      case Tok::kMinute2:
        ++count[kMinuteGroup];
        break;
      case Tok::kSecond:
      case Tok::kSecond2:
        ++count[kSecondGroup];
        break;
      case Tok::kOffsetHhmm:
      case Tok::kOffsetHhColonMm:
      case Tok::kOffsetHh:
      case Tok::kZOrOffset:
      case Tok::kZone:
        ++count[kZoneGroup];
        break;
    }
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
