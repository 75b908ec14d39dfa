// time/time_zone.cc - what a zone answers: the type in effect at an instant, and what it means by a name.
#include <algorithm>
#include <limits>

#include "time/time_zone.h"

namespace {

constexpr int64_t kMinTime = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

}  // namespace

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

TimeZone TimeZone::FromRule(PosixRule rule) {
  TimeZone z;
  z.types_.push_back(rule.standard);
  z.rule_ = std::move(rule);
  return z;
}

ZoneType TimeZone::TypeAt(int64_t unix_seconds) const {
  if (transitions_.empty()) return rule_ ? PosixRuleTypeAt(*rule_, unix_seconds) : types_[0];
  // Type 0 describes local time before the first transition.
  if (unix_seconds < transitions_.front()) return types_[0];
  if (rule_ && unix_seconds > transitions_.back()) return PosixRuleTypeAt(*rule_, unix_seconds);
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), unix_seconds);
  return types_[transition_types_[static_cast<size_t>(it - transitions_.begin()) - 1]];
}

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
      distance = static_cast<uint64_t>(from) - static_cast<uint64_t>(unix_seconds);
    } else if (unix_seconds >= to) {
      distance = static_cast<uint64_t>(unix_seconds) - static_cast<uint64_t>(to) + 1;
    }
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
