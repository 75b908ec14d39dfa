// feed/date_parser.h - feed dates read against a fixed table of forms.
// Zone abbreviations are resolved by the machine's local zone, then the tz database.
// Errors: "Date string is empty", "Failed to parse date: <text as received>".
#pragma once

#include <string_view>

#include "feed/result.h"
#include "feed/timestamp.h"

/// The instant `text` names, with the offset it was written in.
Result<Timestamp> ParseDate(std::string_view text);
