// time/posix_tz.h - POSIX TZ rules such as "EST5EDT,M3.2.0,M11.1.0" and the type a rule gives an instant.
// A rule names a standard type and, optionally, a daylight type with the two dates between them.
// A rule with a daylight type but no dates switches on the United States dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

/// One local time type of a zone.
struct ZoneType {
  int32_t utc_offset = 0;  // seconds east of UTC
  bool is_dst = false;
  std::string abbreviation;

  friend bool operator==(const ZoneType&, const ZoneType&) = default;
};

/// A day and time of year at which a POSIX rule switches between standard and daylight time.
struct PosixRuleDate {
  enum class Kind : uint8_t { kJulianNoLeap, kZeroBasedDay, kMonthWeekDay };
  Kind kind = Kind::kMonthWeekDay;
  int day = 0;              // Jn: 1..365; n: 0..365; Mm.w.d: d, 0 = Sunday
  int week = 0;             // Mm.w.d: 1..5, 5 = last
  int month = 0;            // Mm.w.d: 1..12
  int32_t time = 2 * 3600;  // local wall-clock seconds after midnight, may be negative or past 24h
};

/// The rule of a POSIX TZ string: a standard type, and optionally a daylight type with its dates.
struct PosixRule {
  ZoneType standard;
  std::optional<ZoneType> daylight;
  PosixRuleDate start;  // daylight time begins (in standard wall-clock time)
  PosixRuleDate end;    // daylight time ends (in daylight wall-clock time)
};

/// Parses a POSIX TZ rule string on its own; fails with `invalid TZ rule "<text>"`.
[[nodiscard]] Result<PosixRule> ParsePosixRule(std::string_view text);

/// The type that `rule` puts in effect at `unix_seconds`.
ZoneType PosixRuleTypeAt(const PosixRule& rule, int64_t unix_seconds);
