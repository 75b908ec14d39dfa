// time/date_parser.h - feed dates read against a fixed table of forms.
// Zone abbreviations are resolved by the machine's local zone, then the tz database.
// Errors: "Date string is empty", "Failed to parse date: <text as received>".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "time/timestamp.h"

/// The instant `text` names, with the offset it was written in.
Result<Timestamp> ParseDate(std::string_view text);

/// The two lists of forms, tried in this order. In the first an abbreviation that the local zone does
/// not use reads as UTC; in the second such an abbreviation is looked up as a tz database zone.
enum class DateFormList : uint8_t { kNone, kLocalZone, kZoneDatabase };

/// One row of a list: its name, which tests and tools cite, and the form in the table's notation.
struct DateForm {
  std::string_view name;
  std::string_view notation;
};

/// The list and the row that read a text; kNone and "" when no row did.
struct DateFormMatch {
  DateFormList list = DateFormList::kNone;
  std::string_view name;

  friend bool operator==(const DateFormMatch&, const DateFormMatch&) = default;
};

/// The row that ParseDate reads `text` with.
DateFormMatch FindDateForm(std::string_view text);

/// The rows of `list`, in the order they are tried (none for kNone).
std::span<const DateForm> DateForms(DateFormList list);

/// What is wrong with a form written in the table's notation, or "" when nothing is.
std::string CheckDateForm(std::string_view form);
