// fuzz/json_oracle.h - JSON Feed read on nlohmann's parser: what the product's reader is held to.
// The same rules and the same type errors as the product's reader; syntax errors carry the
// library's own words. Only fuzz targets use it.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

namespace json_oracle {

/// True when `text` begins with one complete, well-formed JSON object; false for anything else.
bool StartsWithJsonObject(std::string_view text);

/// The items of a JSON Feed body, from its first byte; fails with the type error the product
/// gives, or with a parse error in the library's words.
Result<std::vector<FeedEntry>> ReadJsonFeed(std::string_view body);

}  // namespace json_oracle
