// time/posix_tz.cc - POSIX TZ rules: reading "EST5EDT,M3.2.0,M11.1.0" and the type a rule gives an instant.
#include "time/posix_tz.h"

#include <string>

#include "base/ascii.h"
#include "time/timestamp.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

class RuleParser {
 public:
  explicit RuleParser(std::string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ == s_.size(); }
  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }

  // A name is three or more letters, or anything of [A-Za-z0-9+-] inside angle brackets.
  bool Name(std::string* out) {
    if (Take('<')) {
      size_t start = pos_;
      while (pos_ < s_.size() && (IsAsciiAlnum(s_[pos_]) || s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ - start < 3 || !Take('>')) return false;
      *out = std::string(s_.substr(start, pos_ - start - 1));
      return true;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && IsAsciiAlpha(s_[pos_])) ++pos_;
    if (pos_ - start < 3) return false;
    *out = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  // [+-]h[h[h]][:mm[:ss]], as seconds with the sign applied.
  bool Duration(int max_hours, int32_t* out) {
    int sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    int hours = 0;
    if (!Number(3, &hours) || hours > max_hours) return false;
    int minutes = 0;
    int seconds = 0;
    if (Take(':')) {
      if (!Number(2, &minutes) || minutes > 59) return false;
      if (Take(':') && (!Number(2, &seconds) || seconds > 59)) return false;
    }
    *out = sign * (hours * 3600 + minutes * 60 + seconds);
    return true;
  }

  bool Date(PosixRuleDate* out) {
    if (Take('J')) {
      out->kind = PosixRuleDate::Kind::kJulianNoLeap;
      if (!Number(3, &out->day) || out->day < 1 || out->day > 365) return false;
    } else if (Take('M')) {
      out->kind = PosixRuleDate::Kind::kMonthWeekDay;
      if (!Number(2, &out->month) || out->month < 1 || out->month > 12) return false;
      if (!Take('.') || !Number(1, &out->week) || out->week < 1 || out->week > 5) return false;
      if (!Take('.') || !Number(1, &out->day) || out->day > 6) return false;
    } else {
      out->kind = PosixRuleDate::Kind::kZeroBasedDay;
      if (!Number(3, &out->day) || out->day > 365) return false;
    }
    out->time = 2 * 3600;
    // Rule times may run from -167 to 167 hours, so a switch can fall on a neighbouring day.
    if (Take('/')) return Duration(167, &out->time);
    return true;
  }

 private:
  bool Number(int max_digits, int* out) {
    int value = 0;
    int digits = 0;
    while (digits < max_digits && pos_ < s_.size() && IsAsciiDigit(s_[pos_])) {
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    *out = value;
    return digits > 0;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

int64_t RuleDateLocalSeconds(int64_t year, const PosixRuleDate& date) {
  const int64_t jan1 = DaysFromCivil(year, 1, 1);
  int64_t days = 0;
  switch (date.kind) {
    case PosixRuleDate::Kind::kJulianNoLeap:
      // Jn never counts 29 February, so J60 is always 1 March.
      days = jan1 + date.day - 1 + ((IsLeapYear(year) && date.day >= 60) ? 1 : 0);
      break;
    case PosixRuleDate::Kind::kZeroBasedDay:
      days = jan1 + date.day;
      break;
    case PosixRuleDate::Kind::kMonthWeekDay: {
      const unsigned month = static_cast<unsigned>(date.month);
      const int64_t first = DaysFromCivil(year, month, 1);
      const int64_t first_weekday = ((first % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
      int64_t mday = 1 + (date.day - first_weekday + 7) % 7 + int64_t{date.week - 1} * 7;
      while (mday > DaysInMonth(year, month)) mday -= 7;
      days = first + mday - 1;
      break;
    }
  }
  return days * 86400 + date.time;
}

}  // namespace

Result<PosixRule> ParsePosixRule(std::string_view text) {
  RuleParser p(text);
  PosixRule rule;
  int32_t west = 0;
  if (!p.Name(&rule.standard.abbreviation) || !p.Duration(24, &west)) {
    return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  }
  rule.standard.utc_offset = -west;
  if (p.AtEnd()) return rule;
  ZoneType dst{rule.standard.utc_offset + 3600, true, ""};
  if (!p.Name(&dst.abbreviation)) return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  if (!p.AtEnd() && !p.Peek(',')) {
    if (!p.Duration(24, &west)) return Error{"invalid TZ rule \"" + std::string(text) + "\""};
    dst.utc_offset = -west;
  }
  rule.daylight = dst;
  if (p.AtEnd()) {
    // A daylight type without dates keeps the United States dates, the usual ones for such a
    // rule: from 02:00 on the second Sunday of March to 02:00 on the first Sunday of November.
    rule.start = PosixRuleDate{PosixRuleDate::Kind::kMonthWeekDay, 0, 2, 3, 2 * 3600};
    rule.end = PosixRuleDate{PosixRuleDate::Kind::kMonthWeekDay, 0, 1, 11, 2 * 3600};
    return rule;
  }
  if (!p.Take(',') || !p.Date(&rule.start) || !p.Take(',') || !p.Date(&rule.end) || !p.AtEnd()) {
    return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  }
  return rule;
}

ZoneType PosixRuleTypeAt(const PosixRule& rule, int64_t unix_seconds) {
  if (!rule.daylight) return rule.standard;
  const int64_t std_offset = rule.standard.utc_offset;
  const int64_t dst_offset = rule.daylight->utc_offset;
  const int64_t year = CivilFromDays(FloorDiv(unix_seconds + std_offset, 86400)).year;
  const int64_t start = RuleDateLocalSeconds(year, rule.start) - std_offset;
  const int64_t end = RuleDateLocalSeconds(year, rule.end) - dst_offset;
  // In the southern hemisphere daylight time spans the new year, so the start comes after the end.
  const bool dst = start < end ? (unix_seconds >= start && unix_seconds < end)
                               : !(unix_seconds >= end && unix_seconds < start);
  return dst ? *rule.daylight : rule.standard;
}
