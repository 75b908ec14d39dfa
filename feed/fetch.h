// feed/fetch.h - one GET of a feed address with the fixed request settings.
// The only module that talks to the network. Each call builds a fresh client:
// nothing (connection, cookie, cache) passes from one call to the next.
#pragma once

#include <string>
#include <string_view>

#include "feed/result.h"

/// The product token sent as User-Agent.
inline constexpr std::string_view kUserAgent = "repofeed/1.0";

/// The decompressed body of a 2xx response. Errors are finished messages:
/// parse "addr": reason / Get "addr": cause / http error: 404 Not Found.
Result<std::string> FetchBody(std::string_view address);
