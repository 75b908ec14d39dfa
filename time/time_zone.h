// time/time_zone.h - a time zone read from TZif bytes or a POSIX TZ rule.
// A zone answers two questions: the offset in effect at an instant, and the offset it gives an abbreviation.
// Zones are values: reading the database and the machine's local zone is zones.h's work.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "time/posix_tz.h"

class TimeZone {
 public:
  /// UTC, abbreviated "UTC".
  static TimeZone Utc();
  /// Reads TZif bytes: version 1, or the 64-bit data and footer rule of versions 2 and later; fails
  /// with a message that names what in the bytes is broken.
  [[nodiscard]] static Result<TimeZone> FromTzif(std::string_view bytes);
  /// Reads a POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0" or "<+0330>-3:30"; fails as ParsePosixRule.
  [[nodiscard]] static Result<TimeZone> FromPosixRule(std::string_view rule);
  /// A zone that a parsed rule alone governs.
  static TimeZone FromRule(PosixRule rule);

  /// The local time type in effect at `unix_seconds`.
  ZoneType TypeAt(int64_t unix_seconds) const;
  /// The offset in effect at `unix_seconds`.
  int32_t OffsetAt(int64_t unix_seconds) const { return TypeAt(unix_seconds).utc_offset; }
  /// The offset in effect at a wall-clock time (civil seconds counted as if UTC); inside a gap, one of its
  /// two sides.
  int32_t OffsetForLocalTime(int64_t local_seconds) const;
  /// The offset of the type named `abbreviation` in effect nearest to `unix_seconds`; nullopt if the zone
  /// never uses it.
  std::optional<int32_t> OffsetOfAbbreviation(std::string_view abbreviation, int64_t unix_seconds) const;

  /// Transition instants in ascending order (for inspection in tests).
  const std::vector<int64_t>& transitions() const { return transitions_; }
  /// The footer rule governing instants after the last transition, if any.
  const std::optional<PosixRule>& rule() const { return rule_; }

 private:
  TimeZone() = default;

  std::vector<int64_t> transitions_;
  std::vector<uint8_t> transition_types_;  // index into types_, one per transition
  std::vector<ZoneType> types_;            // never empty
  std::optional<PosixRule> rule_;
};
