/*
 * Builds TimeZone objects from TZif bytes or POSIX TZ rules and answers which offset and
 * abbreviation apply at an instant. A name goes from LoadZone to LoadZoneFile, whose bytes pass
 * through the header and data readers in FromTzif; a rule in the footer goes to ParsePosixRule.
 * Queries use the transition table first and the rule after its last entry. Loaded files and the
 * local zone sit in two process-wide caches, each with its own mutex; LocalZone holds the local
 * one while a file load takes the other, so code holding the file mutex must not call LocalZone.
 */
#include "time/tzfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "base/ascii.h"
#include "time/timestamp.h"

namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";
constexpr const char* kLocalTimeFile = "/etc/localtime";
// A TZif file of the real database is a few kilobytes; anything this large is not a zone.
constexpr size_t kMaxZoneFileBytes = size_t{4} << 20;
constexpr int64_t kMinTime = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

// Rounds towards minus infinity, where C++ division rounds towards zero. FloorDiv(-1, 86400)
// starts with q = 0 and remainder -1, and the differing signs lower q to -1, so the second before
// the epoch lands on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// ---- POSIX TZ rules ----

class RuleParser {
 public:
  // Each parsing method consumes text from pos_ on and returns false on a mismatch. A failed call
  // may already have moved pos_ or written part of its output, so the caller has to give up the
  // whole rule. The parser only views the text, which must outlive it.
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
      // Take('>') moves pos_ past the bracket, hence the extra -1 in the length below. For
      // "<+0330>" start is 1 and pos_ ends at 7, which gives the five characters "+0330".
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
    // The sign is held back until the end so that it covers minutes and seconds too: "-3:30" is
    // -(3 * 3600 + 30 * 60) = -12600, not -3 hours plus 30 minutes.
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

  // Reads one of three forms: Jn with n from 1 to 365, Mm.w.d, or a bare n from 0 to 365. Number()
  // accepts no sign, so the forms that start at zero need only an upper check.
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
    // A date without "/time" switches at 02:00 local time.
    out->time = 2 * 3600;
    // Rule times may run from -167 to 167 hours, so a switch can fall on a neighbouring day.
    if (Take('/')) return Duration(167, &out->time);
    return true;
  }

 private:
  // Stops after max_digits and leaves further digits unread, so "1234" read with a limit of 3
  // gives 123 and the next step meets the '4'. The limits used here, at most 3, also keep value
  // far from overflow. Without a digit it stores 0 and returns false.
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

// The result is a wall-clock time counted as if it were UTC. It becomes an instant only when the
// caller subtracts the offset in force just before the switch.
int64_t RuleDateLocalSeconds(int64_t year, const PosixRuleDate& date) {
  const int64_t jan1 = DaysFromCivil(year, 1, 1);
  int64_t days = 0;
  switch (date.kind) {
    case PosixRuleDate::Kind::kJulianNoLeap:
      // Jn never counts 29 February, so J60 is always 1 March.
      days = jan1 + date.day - 1 + ((IsLeapYear(year) && date.day >= 60) ? 1 : 0);
      break;
    case PosixRuleDate::Kind::kZeroBasedDay:
      // Unlike Jn this form counts 29 February: day 59 is 29 February in a leap year and 1 March
      // in other years.
      days = jan1 + date.day;
      break;
    case PosixRuleDate::Kind::kMonthWeekDay: {
      const unsigned month = static_cast<unsigned>(date.month);
      const int64_t first = DaysFromCivil(year, month, 1);
      // The remainder is negative for dates before 1970, so 7 is added before the weekday is
      // taken; Sunday is 0.
      const int64_t first_weekday = ((first % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday
      // Finds the first wanted weekday of the month, then adds whole weeks. M3.2.0 in 2024: 1
      // March is a Friday (5), so 1 + (0 - 5 + 7) % 7 + 7 = 10 March. Week 5 means the last such
      // weekday: M10.5.0 in 2024 first gives 34, which the loop brings back to 27 October.
      int64_t mday = 1 + (date.day - first_weekday + 7) % 7 + int64_t{date.week - 1} * 7;
      while (mday > DaysInMonth(year, month)) mday -= 7;
      days = first + mday - 1;
      break;
    }
  }
  return days * 86400 + date.time;
}

// Daylight time begins on the standard clock and ends on the daylight clock, so each date is
// converted with a different offset. For New York in 2024 the start, 02:00 on 10 March, is 07:00
// UTC, and the end, 02:00 on 3 November, is 06:00 UTC. The start itself counts as daylight, the
// end as standard time.
ZoneType EvaluateRule(const PosixRule& rule, int64_t unix_seconds) {
  if (!rule.daylight) return rule.standard;
  const int64_t std_offset = rule.standard.utc_offset;
  const int64_t dst_offset = rule.daylight->utc_offset;
  // The rule is laid out for the year that the standard clock shows, which near New Year can
  // differ from the UTC year.
  const int64_t year = CivilFromDays(FloorDiv(unix_seconds + std_offset, 86400)).year;
  const int64_t start = RuleDateLocalSeconds(year, rule.start) - std_offset;
  const int64_t end = RuleDateLocalSeconds(year, rule.end) - dst_offset;
  // In the southern hemisphere daylight time spans the new year, so the start comes after the end.
  const bool dst = start < end ? (unix_seconds >= start && unix_seconds < end)
                               : !(unix_seconds >= end && unix_seconds < start);
  return dst ? *rule.daylight : rule.standard;
}

// ---- TZif ----

class ByteReader {
 public:
  // Take, U8, U32 and Signed do not check bounds themselves. Callers must first ask Has() for the
  // full length they are about to read.
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  // Comparing with what is left avoids a sum of pos_ and n that could wrap for a huge n taken from
  // header counts.
  bool Has(uint64_t n) const { return n <= remaining(); }
  std::string_view Take(size_t n) {
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  uint8_t U8() { return static_cast<uint8_t>(bytes_[pos_++]); }
  uint32_t U32() {
    uint32_t v = 0;
    // TZif integers are big-endian: the bytes 00 00 01 2C give 300.
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return v;
  }
  int64_t Signed(int size) {
    // The cast through int32_t extends the sign, so four FF bytes become -1 and not 4294967295.
    // Any size other than 4 is read as eight bytes.
    if (size == 4) return static_cast<int32_t>(U32());
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | U8();
    return static_cast<int64_t>(v);
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

struct TzifHeader {
  char version = 0;
  uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  // Computed in 64 bits because each count may be as large as 32 bits allow and a product could
  // wrap. The 6 bytes per type are a four-byte offset, a daylight flag and an abbreviation index.
  uint64_t DataSize(int time_size) const {
    return uint64_t{timecnt} * time_size + timecnt + uint64_t{typecnt} * 6 + charcnt +
           uint64_t{leapcnt} * (time_size + 4) + isstdcnt + isutcnt;
  }
};

Result<TzifHeader> ReadHeader(ByteReader& in) {
  // 44 bytes are the magic (4), the version (1), a skipped stretch (15) and six four-byte counts
  // (24). The counts must be read in exactly the order below.
  if (!in.Has(44)) return Error{"truncated TZif header"};
  if (in.Take(4) != "TZif") return Error{"not a TZif file"};
  TzifHeader h;
  h.version = static_cast<char>(in.U8());
  in.Take(15);
  h.isutcnt = in.U32();
  h.isstdcnt = in.U32();
  h.leapcnt = in.U32();
  h.timecnt = in.U32();
  h.typecnt = in.U32();
  h.charcnt = in.U32();
  // TypeAt falls back to types_[0] without looking, so a zone must have at least one type.
  if (h.typecnt == 0) return Error{"TZif file without local time types"};
  return h;
}

// transitions and indices run in parallel: indices[i] picks the entry of types in force from
// transitions[i] on.
struct TzifData {
  std::vector<int64_t> transitions;
  std::vector<uint8_t> indices;
  std::vector<ZoneType> types;
};

// Reads one data block in file order and leaves the reader just past it, where FromTzif looks for
// a second header's footer text.
Result<TzifData> ReadData(ByteReader& in, const TzifHeader& h, int time_size) {
  // This one check covers the reads below. It also ties the counts to the bytes really present
  // before they size any vector.
  if (!in.Has(h.DataSize(time_size))) return Error{"truncated TZif data"};
  TzifData d;
  d.transitions.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    d.transitions.push_back(in.Signed(time_size));
    // Strictly rising times are what the binary search in TypeAt relies on; duplicates are refused
    // as well.
    if (i > 0 && d.transitions[i] <= d.transitions[i - 1]) return Error{"TZif transitions out of order"};
  }
  d.indices.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    d.indices.push_back(in.U8());
    // Checked once here, so lookups can index types_ without a test of their own.
    if (d.indices.back() >= h.typecnt) return Error{"TZif transition names no local time type"};
  }
  struct RawType {
    int32_t offset;
    bool dst;
    uint8_t abbr_index;
  };
  // The abbreviation text follows all the type records, so the raw indices are kept until it has
  // been read.
  std::vector<RawType> raw(h.typecnt);
  for (RawType& t : raw) {
    t.offset = static_cast<int32_t>(in.U32());
    t.dst = in.U8() != 0;
    t.abbr_index = in.U8();
  }
  const std::string_view chars = in.Take(h.charcnt);
  for (const RawType& t : raw) {
    if (t.abbr_index >= chars.size()) return Error{"TZif abbreviation index out of range"};
    // An index may point anywhere in the text, and the name runs to the next NUL: in "LMT\0EDT\0"
    // index 4 gives "EDT". Several types may share one name.
    const size_t nul = chars.find('\0', t.abbr_index);
    if (nul == std::string_view::npos) return Error{"TZif abbreviation not terminated"};
    d.types.push_back(ZoneType{t.offset, t.dst, std::string(chars.substr(t.abbr_index, nul - t.abbr_index))});
  }
  // Leap-second records and the standard/UT indicators play no part in offsets.
  in.Take(uint64_t{h.leapcnt} * (time_size + 4) + h.isstdcnt + h.isutcnt);
  return d;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Filled only when read() reports the end of the file, so a read error or an oversized file
  // gives nullopt and not a truncated zone.
  std::optional<std::string> out;
  struct stat st {};
  // Only regular files: a device such as /dev/zero would never end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaxZoneFileBytes) {
    std::string data;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(data);
        break;
      }
      data.append(buf, static_cast<size_t>(n));
      // The size is checked again while reading because the file may grow after fstat.
      if (data.size() > kMaxZoneFileBytes) break;
    }
  }
  ::close(fd);
  return out;
}

// Guards FileCache(). The objects are function-local statics, so they are built at first use and
// do not depend on initialisation order between source files.
std::mutex& FileCacheMutex() {
  static std::mutex m;
  return m;
}
// Keyed by path exactly as given. A null value records that the file could not be loaded.
std::map<std::string, std::shared_ptr<const TimeZone>>& FileCache() {
  static std::map<std::string, std::shared_ptr<const TimeZone>> cache;
  return cache;
}
// Guards CachedLocalZone(), where null means that the zone has not been determined yet.
std::mutex& LocalZoneMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const TimeZone>& CachedLocalZone() {
  static std::shared_ptr<const TimeZone> zone;
  return zone;
}

std::shared_ptr<const TimeZone> UtcZone() {
  static const std::shared_ptr<const TimeZone> utc = std::make_shared<const TimeZone>(TimeZone::Utc());
  return utc;
}

// Runs with the local zone mutex held and does not return null. A TZ value is tried as a zone or
// file first and as a POSIX rule second.
std::shared_ptr<const TimeZone> ReadLocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    if (auto zone = LoadZoneFile(kLocalTimeFile)) return zone;
    return UtcZone();
  }
  std::string_view name(tz);
  // A leading colon is stripped and rules out the POSIX reading, so ":JST-9" ends as UTC while
  // "JST-9" can be parsed as a rule.
  const bool file_only = !name.empty() && name.front() == ':';
  if (file_only) name.remove_prefix(1);
  if (name.empty()) return UtcZone();
  std::shared_ptr<const TimeZone> zone =
      name.front() == '/' ? LoadZoneFile(std::string(name)) : LoadZone(name);
  if (zone) return zone;
  if (!file_only) {
    Result<TimeZone> rule_zone = TimeZone::FromPosixRule(name);
    if (rule_zone.Ok()) return std::make_shared<const TimeZone>(std::move(*rule_zone));
  }
  // The C library falls back to UTC for a TZ it cannot use.
  return UtcZone();
}

}  // namespace

// Parses a name and offset, optionally followed by a daylight name, its offset and two switch
// dates. The whole text must be used up; anything left over makes the rule invalid.
Result<PosixRule> ParsePosixRule(std::string_view text) {
  RuleParser p(text);
  PosixRule rule;
  int32_t west = 0;
  if (!p.Name(&rule.standard.abbreviation) || !p.Duration(24, &west)) {
    return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  }
  // POSIX counts offsets positive to the west, ZoneType to the east, so "EST5" reads as 18000 and
  // is stored as -18000.
  rule.standard.utc_offset = -west;
  if (p.AtEnd()) return rule;
  // Daylight time is one hour ahead of standard unless the rule gives its own offset.
  ZoneType dst{rule.standard.utc_offset + 3600, true, ""};
  if (!p.Name(&dst.abbreviation)) return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  if (!p.AtEnd() && !p.Peek(',')) {
    if (!p.Duration(24, &west)) return Error{"invalid TZ rule \"" + std::string(text) + "\""};
    dst.utc_offset = -west;
  }
  rule.daylight = dst;
  // The dates filled in here amount to M3.2.0 and M11.1.0, both at 02:00.
  if (p.AtEnd()) {
    // Without dates the C library takes the United States rules of its posixrules zone.
    rule.start = PosixRuleDate{PosixRuleDate::Kind::kMonthWeekDay, 0, 2, 3, 2 * 3600};
    rule.end = PosixRuleDate{PosixRuleDate::Kind::kMonthWeekDay, 0, 1, 11, 2 * 3600};
    return rule;
  }
  if (!p.Take(',') || !p.Date(&rule.start) || !p.Take(',') || !p.Date(&rule.end) || !p.AtEnd()) {
    return Error{"invalid TZ rule \"" + std::string(text) + "\""};
  }
  return rule;
}

TimeZone TimeZone::Utc() {
  TimeZone z;
  z.types_.push_back(ZoneType{0, false, "UTC"});
  return z;
}

Result<TimeZone> TimeZone::FromPosixRule(std::string_view rule) {
  Result<PosixRule> parsed = ParsePosixRule(rule);
  if (!parsed.Ok()) return parsed.error;
  return FromRule(std::move(*parsed));
}

// The standard type is copied before the rule is moved away, which keeps types_ from being empty.
// With no transitions, TypeAt asks the rule for all instants.
TimeZone TimeZone::FromRule(PosixRule rule) {
  TimeZone z;
  z.types_.push_back(rule.standard);
  z.rule_ = std::move(rule);
  return z;
}

// The version byte decides the layout: zero means a single block with 32-bit times. Otherwise that
// block is stepped over, and a second header describes the 64-bit block whose counts are used
// instead.
Result<TimeZone> TimeZone::FromTzif(std::string_view bytes) {
  ByteReader in(bytes);
  Result<TzifHeader> v1 = ReadHeader(in);
  if (!v1.Ok()) return v1.error;
  TzifHeader header = *v1;
  int time_size = 4;
  if (v1->version != '\0') {
    // Version 2 and later repeat the data with 64-bit times; the first block is only for old readers.
    if (!in.Has(v1->DataSize(4))) return Error{"truncated TZif data"};
    in.Take(v1->DataSize(4));
    Result<TzifHeader> v2 = ReadHeader(in);
    if (!v2.Ok()) return v2.error;
    header = *v2;
    time_size = 8;
  }
  Result<TzifData> data = ReadData(in, header, time_size);
  if (!data.Ok()) return data.error;
  TimeZone z;
  z.transitions_ = std::move(data->transitions);
  z.transition_types_ = std::move(data->indices);
  z.types_ = std::move(data->types);
  // Only the 64-bit layout has a footer, a rule between two newlines. An empty one, "\n\n", leaves
  // rule_ unset, and the last listed type then holds from there on.
  if (time_size == 8 && in.Has(1)) {
    std::string_view rest = in.Take(in.remaining());
    if (rest.front() == '\n') {
      rest.remove_prefix(1);
      const size_t nl = rest.find('\n');
      // A footer that cannot be read only costs precision after the last transition.
      if (nl != std::string_view::npos && nl > 0) {
        Result<PosixRule> rule = ParsePosixRule(rest.substr(0, nl));
        if (rule.Ok()) z.rule_ = std::move(*rule);
      }
    }
  }
  return z;
}

ZoneType TimeZone::TypeAt(int64_t unix_seconds) const {
  if (transitions_.empty()) return rule_ ? EvaluateRule(*rule_, unix_seconds) : types_[0];
  // Type 0 describes local time before the first transition.
  if (unix_seconds < transitions_.front()) return types_[0];
  // At the last transition itself the table still answers; the rule takes over one second later.
  if (rule_ && unix_seconds > transitions_.back()) return EvaluateRule(*rule_, unix_seconds);
  // upper_bound finds the first transition after the instant, and the one before it is in force.
  // With transitions {100, 200}, instant 100 gives position 1 and so entry 0. The test against
  // front() above keeps the subtraction from going below zero.
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), unix_seconds);
  return types_[transition_types_[static_cast<size_t>(it - transitions_.begin()) - 1]];
}

// Guesses by reading the wall time as UTC, then corrects the guess. For 04:00 on 10 March 2024 in
// New York the first guess is -18000, the second -14400, and the third confirms -14400. For 02:30
// that day, which the clocks skip, the guesses alternate and -18000 is returned.
int32_t TimeZone::OffsetForLocalTime(int64_t local_seconds) const {
  const int32_t first = OffsetAt(local_seconds);
  const int32_t second = OffsetAt(local_seconds - first);
  if (second == first) return first;
  const int32_t third = OffsetAt(local_seconds - second);
  if (third == second) return second;
  return first;  // a wall time inside a gap belongs to neither side
}

// Picks the offset from the period bearing the name that lies nearest to the instant, since one
// abbreviation can stand for different offsets over a zone's history.
std::optional<int32_t> TimeZone::OffsetOfAbbreviation(std::string_view abbreviation,
                                                      int64_t unix_seconds) const {
  std::optional<int32_t> best;
  uint64_t best_distance = std::numeric_limits<uint64_t>::max();
  // Periods are [from, to); the distance from an instant outside one is counted to its nearer end.
  auto consider = [&](int64_t from, int64_t to, const ZoneType& type) {
    if (type.abbreviation != abbreviation) return;
    uint64_t distance = 0;
    if (unix_seconds < from) {
      // Subtracting as unsigned gives the right distance even where the signed difference would
      // overflow.
      distance = static_cast<uint64_t>(from) - static_cast<uint64_t>(unix_seconds);
    } else if (unix_seconds >= to) {
      // The end is exclusive, so for [100, 200) instant 200 is at distance 1 and not 0.
      distance = static_cast<uint64_t>(unix_seconds) - static_cast<uint64_t>(to) + 1;
    }
    // On equal distances the period considered first is kept.
    if (!best || distance < best_distance) {
      best = type.utc_offset;
      best_distance = distance;
    }
  };
  const int64_t rule_from = transitions_.empty() ? kMinTime : transitions_.back();
  if (transitions_.empty()) {
    // With a rule and no transitions, types_[0] is left to the rule block below.
    if (!rule_) consider(kMinTime, kMaxTime, types_[0]);
  } else {
    consider(kMinTime, transitions_.front(), types_[0]);
    for (size_t i = 0; i < transitions_.size(); ++i) {
      int64_t to = kMaxTime;
      if (i + 1 < transitions_.size()) {
        to = transitions_[i + 1];
      } else if (rule_ && transitions_[i] < kMaxTime) {
        to = transitions_[i] + 1;  // the rule takes over a second later, if the file leaves one
      }
      consider(transitions_[i], to, types_[transition_types_[i]]);
    }
  }
  if (rule_) {
    // Both names count for the rule's whole span, not season by season, so asking for the daylight
    // name in winter finds it at distance 0 once the rule applies.
    consider(rule_from, kMaxTime, rule_->standard);
    if (rule_->daylight) consider(rule_from, kMaxTime, *rule_->daylight);
  }
  if (best) return best;
  // A type that no period uses still tells what the zone means by the name.
  for (const ZoneType& type : types_) {
    if (type.abbreviation == abbreviation) return type.utc_offset;
  }
  return std::nullopt;
}

bool IsSafeZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  // Starting with '/' treats the beginning of the name like the beginning of a segment; a slash
  // right after another is refused.
  char prev = '/';
  for (char c : name) {
    if (c == '/') {
      if (prev == '/') return false;
    } else if (!IsAsciiAlnum(c) && c != '_' && c != '+' && c != '-') {
      // Dots are refused outright, so neither "." nor ".." can climb out of the database.
      return false;
    }
    prev = c;
  }
  return true;
}

// The lock is held through reading and parsing, so threads asking for the same path cause one read
// and share one object.
std::shared_ptr<const TimeZone> LoadZoneFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(FileCacheMutex());
  auto& cache = FileCache();
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::shared_ptr<const TimeZone> zone;
  if (std::optional<std::string> bytes = ReadSmallFile(path)) {
    Result<TimeZone> parsed = TimeZone::FromTzif(*bytes);
    if (parsed.Ok()) zone = std::make_shared<const TimeZone>(std::move(*parsed));
  }
  // Failures are stored too: a file that appears later stays unseen under this path until the
  // cache is cleared.
  cache.emplace(path, zone);
  return zone;
}

std::shared_ptr<const TimeZone> LoadZone(std::string_view name) {
  // The check must precede the path being built, as LoadZoneFile opens whatever path it is given.
  if (!IsSafeZoneName(name)) return nullptr;
  return LoadZoneFile(std::string(kZoneInfoDir) + "/" + std::string(name));
}

std::shared_ptr<const TimeZone> LocalZone() {
  std::lock_guard<std::mutex> lock(LocalZoneMutex());
  std::shared_ptr<const TimeZone>& zone = CachedLocalZone();
  // ReadLocalZone always yields a zone, falling back to UTC, so it runs once until the next reset.
  if (!zone) zone = ReadLocalZone();
  return zone;
}

// The inner scope releases the first mutex before the second is taken. Zones that callers still
// hold stay valid through their shared_ptr.
void ResetLocalZoneForTesting() {
  {
    std::lock_guard<std::mutex> lock(LocalZoneMutex());
    CachedLocalZone().reset();
  }
  std::lock_guard<std::mutex> lock(FileCacheMutex());
  FileCache().clear();
}
