// time/time_zone.cc - zones read from TZif bytes or a rule: the type in effect at an instant, and names.
#include "time/time_zone.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// Decodes TZif bytes into ascending transitions, a type index for each and a table of types, then
// answers offset queries from them. Header and data are read through one ByteReader whose position
// carries over from step to step, so reads must follow the layout of the bytes. Range checks
// happen while decoding, which lets the lookups index without checking again. TypeAt chooses
// between type 0, the transition table and the optional rule, and the local-time lookup builds on
// it.
constexpr int64_t kMinTime = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

// TZif bytes: version 1 data, or the 64-bit data and footer rule of later versions.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  bool Has(uint64_t n) const { return n <= remaining(); }
  // Callers check Has first: pos_ advances by the full n even if substr returns fewer bytes, and
  // remaining() would then wrap around.
  std::string_view Take(size_t n) {
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  uint8_t U8() { return static_cast<uint8_t>(bytes_[pos_++]); }
  // Big-endian: the bytes 00 00 0E 10 give 3600.
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return v;
  }
  // Four-byte values pass through int32_t so that the sign carries into 64 bits: FF FF F1 F0 gives
  // -3600. Any other size reads eight bytes.
  int64_t Signed(int size) {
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

  // Size of the block after a header. Products are widened to 64 bits so large counts cannot wrap
  // and slip past Has. Two transitions, two types and 8 characters take 8 + 2 + 12 + 8 = 30 bytes
  // with 4-byte times.
  uint64_t DataSize(int time_size) const {
    return uint64_t{timecnt} * time_size + timecnt + uint64_t{typecnt} * 6 + charcnt +
           uint64_t{leapcnt} * (time_size + 4) + isstdcnt + isutcnt;
  }
};

Result<TzifHeader> ReadHeader(ByteReader& in) {
  // One check covers the whole header: 4 magic bytes, 1 version byte, 15 skipped bytes and six
  // 4-byte counts.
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
  // Keeps types_ non-empty, which TypeAt relies on when it returns types_[0].
  if (h.typecnt == 0) return Error{"TZif file without local time types"};
  return h;
}

struct TzifData {
  std::vector<int64_t> transitions;
  std::vector<uint8_t> indices;
  std::vector<ZoneType> types;
};

Result<TzifData> ReadData(ByteReader& in, const TzifHeader& h, int time_size) {
  // Comes before the reserve calls, so a count larger than the input can back fails here instead
  // of causing a huge allocation. It also covers the reads below.
  if (!in.Has(h.DataSize(time_size))) return Error{"truncated TZif data"};
  TzifData d;
  d.transitions.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    d.transitions.push_back(in.Signed(time_size));
    // Strict order is what the binary search in TypeAt needs; duplicates are refused too.
    if (i > 0 && d.transitions[i] <= d.transitions[i - 1]) return Error{"TZif transitions out of order"};
  }
  d.indices.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    d.indices.push_back(in.U8());
    if (d.indices.back() >= h.typecnt) return Error{"TZif transition names no local time type"};
  }
  struct RawType {
    int32_t offset;
    bool dst;
    uint8_t abbr_index;
  };
  // Types precede the characters they point into, so the names can be resolved only after both are
  // read.
  std::vector<RawType> raw(h.typecnt);
  for (RawType& t : raw) {
    t.offset = static_cast<int32_t>(in.U32());
    t.dst = in.U8() != 0;
    t.abbr_index = in.U8();
  }
  const std::string_view chars = in.Take(h.charcnt);
  for (const RawType& t : raw) {
    if (t.abbr_index >= chars.size()) return Error{"TZif abbreviation index out of range"};
    // The index is a byte position, not a name count: in "XST\0XDT\0", index 4 yields "XDT".
    const size_t nul = chars.find('\0', t.abbr_index);
    if (nul == std::string_view::npos) return Error{"TZif abbreviation not terminated"};
    d.types.push_back(ZoneType{t.offset, t.dst, std::string(chars.substr(t.abbr_index, nul - t.abbr_index))});
  }
  // Leap-second records and the standard/UT indicators play no part in offsets.
  in.Take(uint64_t{h.leapcnt} * (time_size + 4) + h.isstdcnt + h.isutcnt);
  return d;
}

}  // namespace

TimeZone TimeZone::Utc() {
  TimeZone z;
  z.types_.push_back(ZoneType{0, false, "UTC"});
  return z;
}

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
  if (time_size == 8 && in.Has(1)) {
    std::string_view rest = in.Take(in.remaining());
    if (rest.front() == '\n') {
      rest.remove_prefix(1);
      // The footer is a newline, the rule text and another newline. Empty text puts the second
      // newline at 0 and leaves rule_ unset, so the last transition's type stays in effect.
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

Result<TimeZone> TimeZone::FromPosixRule(std::string_view rule) {
  Result<PosixRule> parsed = ParsePosixRule(rule);
  if (!parsed.Ok()) return parsed.error;
  return FromRule(std::move(*parsed));
}

TimeZone TimeZone::FromRule(PosixRule rule) {
  TimeZone z;
  // Copied before the move below empties rule; it keeps types_ non-empty although TypeAt answers
  // from rule_ here.
  z.types_.push_back(rule.standard);
  z.rule_ = std::move(rule);
  return z;
}

ZoneType TimeZone::TypeAt(int64_t unix_seconds) const {
  if (transitions_.empty()) return rule_ ? PosixRuleTypeAt(*rule_, unix_seconds) : types_[0];
  // Type 0 describes local time before the first transition.
  if (unix_seconds < transitions_.front()) return types_[0];
  // The comparison is strict, so the last transition's own second still takes its type from the
  // table.
  if (rule_ && unix_seconds > transitions_.back()) return PosixRuleTypeAt(*rule_, unix_seconds);
  // Finds the first transition after the instant; the one before it is in effect. With transitions
  // {1000, 2000}, 1500 finds position 1 and uses entry 0. The check against front() ensures there
  // is an entry before it.
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), unix_seconds);
  return types_[transition_types_[static_cast<size_t>(it - transitions_.begin()) - 1]];
}

// Guesses an offset by reading the wall time as UTC, then corrects it until two lookups agree. For
// "EST5EDT,M3.2.0,M11.1.0", 03:30 on 2024-03-10 gives -18000, then -14400 twice, so -14400. In the
// gap at 02:30 the results are -18000, -14400, -18000, and the first is returned.
int32_t TimeZone::OffsetForLocalTime(int64_t local_seconds) const {
  const int32_t first = OffsetAt(local_seconds);
  const int32_t second = OffsetAt(local_seconds - first);
  if (second == first) return first;
  const int32_t third = OffsetAt(local_seconds - second);
  if (third == second) return second;
  return first;  // a wall time inside a gap belongs to neither side
}

std::optional<int32_t> TimeZone::OffsetOfAbbreviation(std::string_view abbreviation,
                                                      int64_t unix_seconds) const {
  std::optional<int32_t> best;
  uint64_t best_distance = std::numeric_limits<uint64_t>::max();
  // Periods are [from, to); the distance from an instant outside one is counted to its nearer end.
  auto consider = [&](int64_t from, int64_t to, const ZoneType& type) {
    if (type.abbreviation != abbreviation) return;
    uint64_t distance = 0;
    if (unix_seconds < from) {
      // Unsigned subtraction, because the span between two int64 values can exceed the int64
      // range.
      distance = static_cast<uint64_t>(from) - static_cast<uint64_t>(unix_seconds);
    } else if (unix_seconds >= to) {
      // The end is exclusive, hence the extra 1: for [1000, 2000), instant 2000 is at distance 1,
      // not 0.
      distance = static_cast<uint64_t>(unix_seconds) - static_cast<uint64_t>(to) + 1;
    }
    // Ties keep the period considered first.
    if (!best || distance < best_distance) {
      best = type.utc_offset;
      best_distance = distance;
    }
  };
  const int64_t rule_from = transitions_.empty() ? kMinTime : transitions_.back();
  if (transitions_.empty()) {
    if (!rule_) consider(kMinTime, kMaxTime, types_[0]);
  } else {
    consider(kMinTime, transitions_.front(), types_[0]);
    for (size_t i = 0; i < transitions_.size(); ++i) {
      // The kMaxTime test below guards the + 1 from overflowing when the last transition sits at
      // the maximum.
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
    // Both rule types count as present throughout the rule's span, whatever the season, so asking
    // for "XDT" in January finds the daylight offset at distance 0.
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
