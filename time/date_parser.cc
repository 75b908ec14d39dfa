// time/date_parser.cc - the date matcher: each form tokenised once, then matched with backtracking.
#include "time/date_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "time/time_zone.h"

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

// The spelling of a field at the start of `rest`, or nullptr for a plain character.
const Spelling* SpellingAt(std::string_view rest) {
  for (const Spelling& s : kSpellings) {
    if (rest.starts_with(s.text)) return &s;
  }
  return nullptr;
}

std::vector<Token> Tokenize(std::string_view form) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < form.size()) {
    const std::string_view rest = form.substr(pos);
    const auto word = std::find_if(std::begin(kLiteralWords), std::end(kLiteralWords),
                                   [&](std::string_view w) { return rest.starts_with(w); });
    if (word != std::end(kLiteralWords)) {
      for (char c : *word) tokens.push_back(Token{.literal = c});
      pos += word->size();
    } else if (const Spelling* s = SpellingAt(rest)) {
      tokens.push_back(s->token);
      pos += s->text.size();
    } else {
      tokens.push_back(Token{.literal = form[pos]});
      ++pos;
    }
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
        return At(pos, t.literal) && Step(ti + 1, pos + 1, p);
      case Tok::kSpace: {
        size_t end = pos;
        while (At(end, ' ')) ++end;
        return end > pos && Step(ti + 1, end, p);
      }
      case Tok::kNumber:
        return Number(ti, pos, p);
      case Tok::kWeekday:
      case Tok::kMonthName:
        return Name(ti, pos, p);
      case Tok::kAmPm:
        return AmPm(ti, pos, p);
      case Tok::kZOrOffset:
        if (At(pos, 'Z')) {
          p.zone = Parsed::Zone::kFixed;
          p.offset = 0;
          return Step(ti + 1, pos + 1, p);
        }
        return Offset(ti, pos, p);
      case Tok::kOffset:
        return Offset(ti, pos, p);
      case Tok::kZone:
        return Zone(ti, pos, p);
    }
    return false;  // not reached: the switch covers every token
  }

  bool At(size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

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

  bool Name(size_t ti, size_t pos, Parsed& p) const {
    const Token& t = tokens_[ti];
    size_t index = 0;
    const size_t n = t.kind == Tok::kWeekday ? MatchName(kWeekdays, pos, t.variant, &index)
                                             : MatchName(kMonths, pos, t.variant, &index);
    if (n == 0) return false;
    if (t.field == Field::kMonth) p.month = static_cast<int>(index) + 1;
    return Step(ti + 1, pos + n, p);
  }

  bool AmPm(size_t ti, size_t pos, Parsed& p) const {
    const bool upper = tokens_[ti].variant;
    if (!At(pos + 1, upper ? 'M' : 'm')) return false;
    if (At(pos, upper ? 'A' : 'a')) {
      p.pm = false;
    } else if (At(pos, upper ? 'P' : 'p')) {
      p.pm = true;
    } else {
      return false;
    }
    return Step(ti + 1, pos + 2, p);
  }

  bool Offset(size_t ti, size_t pos, Parsed& p) const {
    const Token& t = tokens_[ti];
    if (!At(pos, '+') && !At(pos, '-')) return false;
    const int sign = text_[pos] == '-' ? -1 : 1;
    size_t at = pos + 1;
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
        *index = i;
        return name.size();
      }
    }
    return 0;
  }

  const std::vector<Token>& tokens_;
  std::string_view text_;
};

struct CompiledForms {
  std::vector<std::vector<Token>> local_zone;
  std::vector<std::vector<Token>> zone_database;
};

const CompiledForms& Forms() {
  static const CompiledForms forms = [] {
    CompiledForms f;
    for (const DateForm& form : kLocalZoneForms) f.local_zone.push_back(Tokenize(form.notation));
    for (const DateForm& form : kZoneDatabaseForms) f.zone_database.push_back(Tokenize(form.notation));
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
  for (size_t i = 0; i < forms.local_zone.size(); ++i) {
    Parsed p;
    if (!FormMatcher(forms.local_zone[i], trimmed).Match(&p)) continue;
    *where = DateFormMatch{DateFormList::kLocalZone, kLocalZoneForms[i].name};
    const int64_t civil = CivilSeconds(p);
    int32_t offset = p.offset;
    if (p.zone == Parsed::Zone::kAbbreviation) offset = ResolveAbbreviation(p, civil, nullptr).offset;
    if (p.zone == Parsed::Zone::kNone) offset = 0;
    return Finish(p, civil, offset);
  }
  for (size_t i = 0; i < forms.zone_database.size(); ++i) {
    Parsed p;
    if (!FormMatcher(forms.zone_database[i], trimmed).Match(&p)) continue;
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
