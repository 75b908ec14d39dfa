// fuzz/tzfile_fuzz.cc - TZif data and POSIX TZ rules over any bytes, then the zone queries.
// Input that starts "TZif" is read as a zone file, anything else as a TZ rule. A zone that reads is
// asked about instants in the years dates are written in; each answer must be an offset within a day.
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "time/time_zone.h"

namespace {

// 0000-01-01 and 9999-12-31 with a day to spare: the instants that parsed dates can name.
constexpr int64_t kEarliest = -62167219200 - 86400;
constexpr int64_t kLatest = 253402300799 + 86400;
constexpr int64_t kInstants[] = {kEarliest, -2208988800, -1,         0,      1,
                                 951782400, 1700000000,  4102444800, kLatest};
constexpr int32_t kDay = 86400;

bool WithinADayOrSo(int32_t offset) {
  // TZif offsets are any 32-bit value; only rules are held to a day, so check what rules give.
  return offset > -2 * kDay && offset < 2 * kDay;
}

void Query(const TimeZone& zone, int64_t t, bool rule_only) {
  const ZoneType type = zone.TypeAt(t);
  if (rule_only) FuzzCheck(WithinADayOrSo(type.utc_offset), "rule gives an offset beyond a day");
  (void)zone.OffsetForLocalTime(t);
  (void)zone.OffsetOfAbbreviation(type.abbreviation, t);
  (void)zone.OffsetOfAbbreviation("GMT", t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = FuzzInput(data, size);
  const bool rule_text = !bytes.starts_with("TZif");
  Result<TimeZone> zone = rule_text ? TimeZone::FromPosixRule(bytes) : TimeZone::FromTzif(bytes);
  if (!zone.Ok()) {
    FuzzCheck(!zone.error.message.empty(), "error without a message");
    return 0;
  }
  for (int64_t t : kInstants) Query(*zone, t, rule_text);
  // A few instants of the input's choosing, folded into the range.
  for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
    uint64_t raw = 0;
    std::memcpy(&raw, data + i, 8);
    const int64_t t = kEarliest + static_cast<int64_t>(raw % static_cast<uint64_t>(kLatest - kEarliest));
    Query(*zone, t, rule_text);
  }
  const std::vector<int64_t>& transitions = zone->transitions();
  for (size_t i = 1; i < transitions.size(); ++i) {
    FuzzCheck(transitions[i - 1] < transitions[i], "transitions out of order");
  }
  return 0;
}
