// net/fetch.cc - FetchBody on libcurl: one easy handle per call, redirects followed here.
#include "net/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"
#include "url/url.h"

namespace {

// Redirect responses that are followed; the next one fails the fetch.
constexpr int kMaxRedirects = 9;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Why a callback ended a transfer on purpose.
enum class Stop { kNone, kRedirect, kStatus, kTooLarge };

// One request and its response, as the callbacks see them.
struct Exchange {
  size_t max_body = 0;
  int code = 0;             // of the latest status line
  std::string status_text;  // the latest status line after its protocol version
  std::optional<std::string> location;
  bool final_headers = false;  // the header block of a response other than 1xx has ended
  Stop stop = Stop::kNone;
  std::string body;
};

bool IsSuccess(int code) { return code >= 200 && code <= 299; }

bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view TrimSpaceTab(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line = WithoutLineEnd({data, n});
  // Trailers of a chunked body arrive after the decision below and change nothing.
  if (ex.final_headers) return n;
  if (line.starts_with("HTTP/")) {
    // A response begins, possibly after an interim one: nothing of the last one carries over.
    ex.location.reset();
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ex.status_text = std::string(rest);
    ex.code = 0;
    for (size_t i = 0; i < 3 && i < rest.size() && IsAsciiDigit(rest[i]); ++i) {
      ex.code = ex.code * 10 + (rest[i] - '0');
    }
    return n;
  }
  if (line.empty()) {
    if (ex.code >= 100 && ex.code <= 199) return n;  // interim: the real response follows
    ex.final_headers = true;
    if (IsSuccess(ex.code)) return n;
    // The body of a redirect or of a refused response is never read.
    ex.stop = IsRedirect(ex.code) && ex.location ? Stop::kRedirect : Stop::kStatus;
    return CURL_WRITEFUNC_ERROR;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && !ex.location &&
      EqualsIgnoreAsciiCase(line.substr(0, colon), "Location")) {
    // An empty Location names no target: the response then stands as the final one.
    const std::string_view value = TrimSpaceTab(line.substr(colon + 1));
    if (!value.empty()) ex.location = std::string(value);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (!IsSuccess(ex.code)) {
    ex.stop = Stop::kStatus;
    return CURL_WRITEFUNC_ERROR;
  }
  if (n > ex.max_body - ex.body.size()) {
    ex.stop = Stop::kTooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  ex.body.append(data, n);
  return n;
}

Error GetError(std::string_view address, std::string_view cause) {
  return Error{"Get " + Quote(RedactPassword(address)) + ": " + std::string(cause)};
}

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Refuses what libcurl must not be given: another scheme, which it might speak, and an
// http(s) address without a host, for which it would guess one.
std::optional<Error> CheckTarget(std::string_view shown, const Url& url) {
  const std::string scheme = AsciiLowerString(url.scheme);
  if (scheme != "http" && scheme != "https") {
    return GetError(shown, "unsupported protocol scheme " + Quote(scheme));
  }
  if (url.Hostname().empty()) return GetError(shown, "no host in request URL");
  return std::nullopt;
}

// libcurl leaves a scheme's default port out of the Host header; an address that
// names the port explicitly keeps it there, as the address was written.
std::optional<std::string> ExplicitHostHeader(const Url& url) {
  const std::string scheme = AsciiLowerString(url.scheme);
  const std::string port = url.Port();
  const bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!default_port) return std::nullopt;
  return "Host: " + url.host;
}

std::string RefererFor(Url url) {
  url.has_user = url.has_password = false;
  url.user.clear();
  url.password.clear();
  return url.String();
}

}  // namespace

Result<std::string> FetchBody(std::string_view address) {
  return FetchBodyWithLimits(address, kDefaultFetchLimits);
}

Result<std::string> FetchBodyWithLimits(std::string_view address, const FetchLimits& limits) {
  Result<Url> parsed = ParseUrl(address);
  if (!parsed.Ok()) return parsed.error;
  if (auto err = CheckTarget(address, *parsed)) return *err;

  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return GetError(address, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  CURL* h = curl.get();
  char errbuf[CURL_ERROR_SIZE] = "";
  // A refused option means a libcurl older than the one built against; say so, never ignore it.
  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PATH_AS_IS, 1L);  // the address goes out as given, dot segments included
  set(CURLOPT_USERAGENT, kUserAgent.data());
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  set(CURLOPT_SSL_ENABLE_ALPN, 0L);
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  if (setup != CURLE_OK) return GetError(address, curl_easy_strerror(setup));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.total_timeout_ms);
  Url current = std::move(*parsed);
  std::string shown(address);  // the address a failure message names: the one being fetched
  std::string referer;         // empty on the first request and after an https-to-http step
  for (int redirects = 0;; ++redirects) {
    Exchange ex;
    ex.max_body = limits.max_body_bytes;
    const std::string target = current.String();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // "Accept:" with no value removes the header libcurl would add by itself.
    HeaderList headers(curl_slist_append(nullptr, "Accept:"), curl_slist_free_all);
    if (const std::optional<std::string> host = ExplicitHostHeader(current); host && headers) {
      curl_slist* with_host = curl_slist_append(headers.get(), host->c_str());
      if (with_host == nullptr) headers.reset();
    }
    if (!headers) return GetError(shown, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    errbuf[0] = '\0';
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_URL, target.c_str());
    set(CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    set(CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    set(CURLOPT_HEADERDATA, &ex);
    set(CURLOPT_WRITEDATA, &ex);
    if (setup != CURLE_OK) return GetError(shown, curl_easy_strerror(setup));
    const CURLcode rc = curl_easy_perform(h);
    switch (ex.stop) {
      case Stop::kStatus:
        return Error{"http error: " + ex.status_text};
      case Stop::kTooLarge:
        return GetError(shown, "response body exceeds " + SizeText(limits.max_body_bytes));
      case Stop::kRedirect:
        break;
      case Stop::kNone:
        if (rc != CURLE_OK) {
          return GetError(shown, WithoutLineEnd(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        }
        if (!IsSuccess(ex.code)) return Error{"http error: " + ex.status_text};
        return std::move(ex.body);
    }
    const std::string& location = *ex.location;
    if (redirects == kMaxRedirects) return GetError(location, "stopped after 10 redirects");
    Result<Url> ref = ParseUrl(location);
    if (!ref.Ok()) return GetError(shown, ref.error.message);
    Url next = ResolveReference(current, *ref);
    std::string next_text = next.String();
    if (auto err = CheckTarget(next_text, next)) return *err;
    const bool to_plain =
        AsciiLowerString(current.scheme) == "https" && AsciiLowerString(next.scheme) == "http";
    referer = to_plain ? "" : RefererFor(current);
    current = std::move(next);
    shown = std::move(next_text);
  }
}
