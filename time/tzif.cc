// time/tzif.cc - the TZif reader: version 1 data, or the 64-bit data and footer rule of later versions.
#include <string>
#include <vector>

#include "time/time_zone.h"

namespace {

class ByteReader {
 public:
  // A cursor over bytes owned by the caller. Only Has() looks at the limit, so it must be asked
  // before a group of reads.
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  bool Has(uint64_t n) const { return n <= remaining(); }
  std::string_view Take(size_t n) {
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  uint8_t U8() { return static_cast<uint8_t>(bytes_[pos_++]); }
  uint32_t U32() {
    uint32_t v = 0;
    // The most significant byte comes first, so each step shifts the earlier bytes up by eight
    // bits.
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return v;
  }
  int64_t Signed(int size) {
    // Four-byte times before 1970 need the signed cast to stay negative when widened to 64 bits.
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

  // For time_size 4, a block with 2 transitions, 2 types, 8 characters and zero for the other
  // counts takes 8 + 2 + 12 + 8 = 30 bytes.
  uint64_t DataSize(int time_size) const {
    return uint64_t{timecnt} * time_size + timecnt + uint64_t{typecnt} * 6 + charcnt +
           uint64_t{leapcnt} * (time_size + 4) + isstdcnt + isutcnt;
  }
};

Result<TzifHeader> ReadHeader(ByteReader& in) {
  // The fixed header length is 4 + 1 + 15 + 6 * 4 = 44 bytes.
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
  // Other code may then rely on type 0 being present.
  if (h.typecnt == 0) return Error{"TZif file without local time types"};
  return h;
}

// Each transition time has its type number at the same position in indices.
struct TzifData {
  std::vector<int64_t> transitions;
  std::vector<uint8_t> indices;
  std::vector<ZoneType> types;
};

Result<TzifData> ReadData(ByteReader& in, const TzifHeader& h, int time_size) {
  // The header's counts are compared with the remaining bytes before any memory is reserved for
  // them.
  if (!in.Has(h.DataSize(time_size))) return Error{"truncated TZif data"};
  TzifData d;
  d.transitions.reserve(h.timecnt);
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    d.transitions.push_back(in.Signed(time_size));
    // Equal times are refused too, so each period between neighbours lasts at least one second.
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
  // Names can be resolved only after the last type record, because the characters are stored
  // behind all of them.
  std::vector<RawType> raw(h.typecnt);
  for (RawType& t : raw) {
    t.offset = static_cast<int32_t>(in.U32());
    t.dst = in.U8() != 0;
    t.abbr_index = in.U8();
  }
  const std::string_view chars = in.Take(h.charcnt);
  for (const RawType& t : raw) {
    if (t.abbr_index >= chars.size()) return Error{"TZif abbreviation index out of range"};
    // The search starts at the type's own index, so a name may also be the tail of a longer one.
    const size_t nul = chars.find('\0', t.abbr_index);
    if (nul == std::string_view::npos) return Error{"TZif abbreviation not terminated"};
    d.types.push_back(ZoneType{t.offset, t.dst, std::string(chars.substr(t.abbr_index, nul - t.abbr_index))});
  }
  // Leap-second records and the standard/UT indicators play no part in offsets.
  in.Take(uint64_t{h.leapcnt} * (time_size + 4) + h.isstdcnt + h.isutcnt);
  return d;
}

}  // namespace

// An error in the header or data rejects the zone, while a bad footer merely leaves it without a
// rule.
Result<TimeZone> TimeZone::FromTzif(std::string_view bytes) {
  ByteReader in(bytes);
  Result<TzifHeader> v1 = ReadHeader(in);
  if (!v1.Ok()) return v1.error;
  TzifHeader header = *v1;
  int time_size = 4;
  if (v1->version != '\0') {
    // Version 2 and later repeat the data with 64-bit times; the first block is only for old readers.
    if (!in.Has(v1->DataSize(4))) return Error{"truncated TZif data"};
    // Stepping over the first block uses its own counts with four-byte times; the second header
    // has counts of its own.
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
  // Whatever follows the 64-bit block is examined as a footer, and it counts only if it starts
  // with a newline and has a closing one.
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
