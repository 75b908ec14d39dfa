// net/fetch.h - one GET of a feed address with the fixed request settings.
// The only module that talks to the network. Each call builds a fresh client:
// nothing (connection, cookie, cache) passes from one call to the next.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

/// The product token sent as User-Agent.
inline constexpr std::string_view kUserAgent = "repofeed/1.0";

/// Bounds on one fetch. A fetch that exceeds one fails with a "Get" message.
struct FetchLimits {
  long connect_timeout_ms;  // per connection: name resolution, TCP and TLS handshake
  long stall_seconds;       // a response that delivers no byte for this long once the request
                            // is sent is dropped: "nothing received for 30 seconds" (a header
                            // line counts when it is whole)
  long total_timeout_ms;    // the whole fetch, every redirect included: "no complete answer
                            // within 120 seconds", naming the address as given
  size_t max_body_bytes;    // the body held in memory, counted after decompression
};

/// What FetchBody uses: generous for a slow link, small enough for a small device.
inline constexpr FetchLimits kDefaultFetchLimits{15'000, 30, 120'000, size_t{64} << 20};

/// Starts libcurl and OpenSSL for the process without the parts of OpenSSL's start-up that
/// a run never uses; the TLS policy and every message stay as they are. Call it once, before
/// any fetch; FetchBody works without it, only slower.
void InitFetching();

/// The decompressed body of a 2xx response. Errors are finished messages:
/// parse "addr": reason / Get "addr": cause / http error: 404 Not Found. A gzip body must
/// end where a member ends; any other Content-Encoding than gzip is refused.
Result<std::string> FetchBody(std::string_view address);

/// FetchBody with other bounds; only tests, which need time-outs of a second, pass them.
Result<std::string> FetchBodyWithLimits(std::string_view address, const FetchLimits& limits);
