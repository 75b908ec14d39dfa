// feed/json_feed.h - JSON Feed: telling a body for one, and reading its items, in one pass.
// Reading takes the body from its first byte and stops at the first fault, which its message
// names by line and column; recognition reads one object and nothing after it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/scan.h"
#include "feed/records.h"

/// True when `text` begins with one complete, well-formed JSON object; what follows that
/// object is not looked at.
bool StartsWithJsonObject(std::string_view text);

/// The items of a JSON Feed body, which must be white space, one object and white space;
/// contents wait on the body. Fails with "parse error at line L, column C: reason" or, for
/// a value of the wrong type, "type error at line L, column C: ...".
Result<std::vector<FeedEntry>> ReadJsonFeed(const std::shared_ptr<const std::string>& body);

/// The text of a JSON string that ReadJsonFeed has accepted, quotes included.
std::string UnescapeJsonString(std::string_view quoted);

/// ReadJsonFeed and UnescapeJsonString with the strings looked at by the portable scan
/// backend instead of the target's own, so that tests hold the two to the same results and
/// messages.
Result<std::vector<FeedEntry>> ReadJsonFeed(const std::shared_ptr<const std::string>& body, scan::Portable);
std::string UnescapeJsonString(std::string_view quoted, scan::Portable);
