// time/date_parser.h - feed dates read against a fixed table of forms.
// Zone abbreviations are resolved by the machine's local zone, then the tz database.
// Errors: "Date string is empty", "Failed to parse date: <text as received>".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "time/timestamp.h"

/// The instant `text` names, with the offset it was written in.
Result<Timestamp> ParseDate(std::string_view text);

/// The list (1 or 2) and the row number in it that read a text; both 0 when no row did.
struct DateFormMatch {
  int list = 0;
  int form = 0;

  friend bool operator==(const DateFormMatch&, const DateFormMatch&) = default;
};

/// The row that ParseDate reads `text` with.
DateFormMatch FindDateForm(std::string_view text);

/// The rows of the first list, in the order they are tried.
std::span<const std::string_view> FirstListDateForms();

/// The rows of the second list, in the order they are tried.
std::span<const std::string_view> SecondListDateForms();

/// What is wrong with a form written in the table's notation, or "" when nothing is.
std::string CheckDateForm(std::string_view form);
