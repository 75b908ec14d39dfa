// time/time_zone.h - time zones read from TZif files (tzif.cc) and POSIX TZ rules (posix_tz.cc).
// A zone answers two questions: the offset in effect at an instant, and the offset it gives an abbreviation.
// Zones come from the installed tz database or the machine's local zone (zones.cc), read once and cached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class TimeZone {
 public:
  /// UTC, abbreviated "UTC".
  static TimeZone Utc();
  /// Reads TZif bytes: version 1, or the 64-bit data and footer rule of versions 2 and later.
  [[nodiscard]] static Result<TimeZone> FromTzif(std::string_view bytes);
  /// Reads a POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0" or "<+0330>-3:30".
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

/// Parses a POSIX TZ rule string on its own.
[[nodiscard]] Result<PosixRule> ParsePosixRule(std::string_view text);

/// The type that `rule` puts in effect at `unix_seconds`.
ZoneType PosixRuleTypeAt(const PosixRule& rule, int64_t unix_seconds);

/// True for database names made of [A-Za-z0-9_+-] segments joined by single slashes.
bool IsSafeZoneName(std::string_view name);

// Where zones come from (zones.cc), the one place below report/ that reads the environment and
// files. TZ is read at the first LocalZone() and the zone kept; each zone file is read at most
// once, at its first load, and kept by path. Both caches are the process's, for its whole life.

/// The tz database zone called `name`, or nullptr when there is none or the name is unsafe.
std::shared_ptr<const TimeZone> LoadZone(std::string_view name);

/// The zone in the TZif file at `path`, or nullptr when it cannot be read.
std::shared_ptr<const TimeZone> LoadZoneFile(const std::string& path);

/// The machine's local zone as the C library chooses it: TZ, else /etc/localtime, else UTC.
std::shared_ptr<const TimeZone> LocalZone();

/// Forgets the cached local zone and zone files, so a changed TZ takes effect.
void ResetLocalZoneForTesting();
