// net/fetch.cc - FetchBody on libcurl: one easy handle per call, redirects followed here.
#include "net/fetch.h"

#include <curl/curl.h>
#include <dirent.h>
#include <openssl/crypto.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/quote.h"
#include "net/gzip.h"
#include "url/url.h"

namespace {

// Redirect responses that are followed; the next one fails the fetch.
constexpr int kMaxRedirects = 9;

// The buffer libcurl receives a body into: larger than its default, so a large body takes few reads.
constexpr long kReceiveBufferBytes = 100 * 1024;

using Clock = std::chrono::steady_clock;
using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Why a callback ended a transfer on purpose.
enum class Stop { kNone, kRedirect, kStatus, kTooLarge, kBadBody, kStalled };

// The fields of one response head that the fetch reads.
struct Head {
  std::string status_text;  // the status line after its protocol version
  std::optional<std::string> location;
  std::string content_encoding;             // every Content-Encoding value, joined by commas
  std::optional<std::string> length;        // the first Content-Length value, as sent
  std::optional<std::string> other_length;  // the first one sent that differs from it
  bool chunked = false;                     // a Transfer-Encoding names chunked
};

// One request and its response, as the callbacks see them.
struct Exchange {
  CURL* handle = nullptr;
  size_t max_body = 0;
  long code = 0;                      // libcurl's reading of the latest status line, known at the head's end
  bool at_status_line = true;         // the next header line begins a response head
  Head head;                          // of the latest response
  bool final_headers = false;         // the header block of a response other than 1xx has ended
  std::chrono::milliseconds stall{};  // how long the response may deliver nothing
  Clock::time_point start;            // of the transfer
  Clock::time_point quiet_since;      // when the last bytes were seen
  size_t received = 0;                // bytes handed over, header lines and body alike
  size_t received_seen = 0;           // as the last progress call found them
  Stop stop = Stop::kNone;
  std::string cause;                     // why, for Stop::kBadBody
  std::unique_ptr<GzipDecoder> decoder;  // set when the body comes gzip-encoded
  std::string body;
};

bool IsSuccess(long code) { return code >= 200 && code <= 299; }

bool IsRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view TrimSpaceTab(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The next element of a comma-separated field value, trimmed, taken off the front of `rest`.
std::string_view NextElement(std::string_view& rest) {
  const size_t comma = std::min(rest.find(','), rest.size());
  const std::string_view element = TrimSpaceTab(rest.substr(0, comma));
  rest.remove_prefix(std::min(comma + 1, rest.size()));
  return element;
}

std::optional<size_t> ParseLength(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  size_t n = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c) || n > (SIZE_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// Only gzip is asked for, so only gzip is read: a body in another coding (deflate, br, zstd
// ...) comes from a server that ignored the request, and is refused rather than guessed at.
// Returns the cause of a refusal, or nullopt with ex.decoder set when the body is gzip.
std::optional<std::string> ChooseDecoding(Exchange& ex) {
  int gzip_layers = 0;
  std::string_view rest = ex.head.content_encoding;
  while (!rest.empty()) {
    const std::string_view coding = NextElement(rest);
    if (coding.empty() || EqualsIgnoreAsciiCase(coding, "identity")) continue;
    if (EqualsIgnoreAsciiCase(coding, "gzip") || EqualsIgnoreAsciiCase(coding, "x-gzip")) {
      ++gzip_layers;
      continue;
    }
    gzip_layers = 2;  // anything else: refused below with the whole value
  }
  if (gzip_layers > 1) return "unsupported Content-Encoding " + Quote(TrimSpaceTab(ex.head.content_encoding));
  if (gzip_layers == 1) ex.decoder = std::make_unique<GzipDecoder>();
  return std::nullopt;
}

// A large body is written once into fresh pages: in 2 MiB pages it costs a few dozen faults
// instead of one per 4 KiB, which on a large feed is more than the transfer itself. The kernel
// may ignore the advice; nothing depends on it.
void AskForHugePages(std::string& body) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (body.capacity() < 2 * kHuge) return;
  const auto start = reinterpret_cast<uintptr_t>(body.data());
  const uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (start + body.capacity()) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Whether two Content-Length values name the same length: "10" and "010" do.
bool SameLength(std::string_view a, std::string_view b) {
  const auto digits = [](std::string_view s) { return !s.empty() && std::ranges::all_of(s, IsAsciiDigit); };
  if (!digits(a) || !digits(b)) return a == b;
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  return a == b;
}

void AddContentLength(Head& head, std::string_view value) {
  while (!value.empty()) {
    const std::string_view length = NextElement(value);
    if (length.empty() || head.other_length) continue;
    if (!head.length) {
      head.length = std::string(length);
    } else if (!SameLength(*head.length, length)) {
      head.other_length = std::string(length);
    }
  }
}

bool NamesChunked(std::string_view value) {
  while (!value.empty()) {
    if (EqualsIgnoreAsciiCase(NextElement(value), "chunked")) return true;
  }
  return false;
}

// The end of a final header block: decides whether the body is read, and how.
size_t OnHeadersEnd(Exchange& ex, size_t n) {
  ex.final_headers = true;
  // A head that gives two lengths cannot say where its body ends, whatever the status; with
  // chunked transfer coding the chunks say it and the lengths count for nothing.
  if (ex.head.other_length && !ex.head.chunked) {
    ex.stop = Stop::kBadBody;
    ex.cause = "conflicting Content-Length values " + Quote(*ex.head.length) + " and " +
               Quote(*ex.head.other_length);
    return CURL_WRITEFUNC_ERROR;
  }
  if (!IsSuccess(ex.code)) {
    // The body of a redirect or of a refused response is never read.
    ex.stop = IsRedirect(ex.code) && ex.head.location ? Stop::kRedirect : Stop::kStatus;
    return CURL_WRITEFUNC_ERROR;
  }
  if (std::optional<std::string> refused = ChooseDecoding(ex)) {
    ex.stop = Stop::kBadBody;
    ex.cause = std::move(*refused);
    return CURL_WRITEFUNC_ERROR;
  }
  // One allocation for a body whose size is announced; the bound caps what a lie can cost.
  if (const std::optional<size_t> length = ex.head.length ? ParseLength(*ex.head.length) : std::nullopt) {
    ex.body.reserve(std::min(*length, ex.max_body));
    AskForHugePages(ex.body);
  }
  return n;
}

size_t OnHeader(Exchange& ex, char* data, size_t n) {
  ex.received += n;
  const std::string_view line = WithoutLineEnd({data, n});
  // Trailers of a chunked body arrive after the decision below and change nothing.
  if (ex.final_headers) return n;
  if (ex.at_status_line) {
    // The first line of a head is its status line, however it is written; a later line that
    // looks like one is a field. A response begins, possibly after an interim one: nothing of
    // the last one carries over.
    ex.at_status_line = false;
    ex.head = Head{};
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    ex.head.status_text = std::string(rest);
    return n;
  }
  if (line.empty()) {
    // The code is libcurl's reading of the status line, which decides how it reads the rest.
    if (curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &ex.code) != CURLE_OK) ex.code = 0;
    if (ex.code >= 100 && ex.code <= 199) {
      ex.at_status_line = true;  // interim: the real response follows
      return n;
    }
    return OnHeadersEnd(ex, n);
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimSpaceTab(line.substr(colon + 1));
  Head& head = ex.head;
  if (!head.location && EqualsIgnoreAsciiCase(name, "Location")) {
    // An empty Location names no target: the response then stands as the final one.
    if (!value.empty()) head.location = std::string(value);
  } else if (EqualsIgnoreAsciiCase(name, "Content-Encoding")) {
    if (!head.content_encoding.empty()) head.content_encoding += ", ";
    head.content_encoding += value;
  } else if (EqualsIgnoreAsciiCase(name, "Content-Length")) {
    AddContentLength(head, value);
  } else if (EqualsIgnoreAsciiCase(name, "Transfer-Encoding")) {
    head.chunked = head.chunked || NamesChunked(value);
  }
  return n;
}

size_t OnBody(Exchange& ex, char* data, size_t n) {
  ex.received += n;
  if (!IsSuccess(ex.code)) {
    ex.stop = Stop::kStatus;
    return CURL_WRITEFUNC_ERROR;
  }
  if (ex.decoder) {
    switch (ex.decoder->Feed({data, n}, &ex.body, ex.max_body)) {
      case GunzipStatus::kOk:
        return n;
      case GunzipStatus::kTooLarge:
        ex.stop = Stop::kTooLarge;
        return CURL_WRITEFUNC_ERROR;
      case GunzipStatus::kInvalid:
        ex.stop = Stop::kBadBody;
        ex.cause = ex.decoder->cause();
        return CURL_WRITEFUNC_ERROR;
    }
  }
  if (n > ex.max_body - ex.body.size()) {
    ex.stop = Stop::kTooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  ex.body.append(data, n);
  return n;
}

// libcurl is C: no exception may unwind through it. The program's new-handler ends the
// process when an allocation fails, so nothing here throws; were anything to, noexcept ends
// the process here, before libcurl's frames.
template <size_t (*Step)(Exchange&, char*, size_t)>
size_t Callback(char* data, size_t size, size_t count, void* user) noexcept {
  return Step(*static_cast<Exchange*>(user), data, size * count);
}

// libcurl calls this at least once a second while a transfer waits, and after every read. Its
// own low-speed check judges a speed averaged over seconds, which lets a silent server that
// has just sent a few bytes hold on for several seconds past the bound; this counts the time
// since anything at all arrived. A header line arrives when it is whole.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  Exchange& ex = *static_cast<Exchange*>(user);
  const Clock::time_point now = Clock::now();
  if (ex.received != ex.received_seen) {
    ex.received_seen = ex.received;
    ex.quiet_since = now;
    return 0;
  }
  // Until the request has gone out, the bound on connecting runs instead.
  curl_off_t sent_us = 0;
  if (curl_easy_getinfo(ex.handle, CURLINFO_PRETRANSFER_TIME_T, &sent_us) != CURLE_OK || sent_us == 0)
    return 0;
  const Clock::time_point since = std::max(ex.quiet_since, ex.start + std::chrono::microseconds(sent_us));
  if (now - since < ex.stall) return 0;
  ex.stop = Stop::kStalled;
  return 1;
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

// Whether `c` may stand in a host name sent as is: a letter, a digit or a mark a host holds unescaped.
bool IsPlainHostChar(char c) {
  return IsAsciiAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// libcurl writes the port into Host as a number and leaves a scheme's default one out;
// an address that names a port keeps it there as written (":080" too), after the host
// with its escapes decoded, which is the host the connection goes to. A host that would
// not decode to plain ASCII (an international name, for one) is left to libcurl.
std::optional<std::string> ExplicitHostHeader(const Url& url) {
  const std::string port = url.Port();
  if (port.empty()) return std::nullopt;
  std::string name = url.Hostname();
  if (!url.host.empty() && url.host[0] == '[') {
    // An IPv6 literal: a zone identifier belongs to this machine and is never sent.
    return "Host: [" + name.substr(0, name.find('%')) + "]:" + port;
  }
  std::string decoded;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size() && HexDigitValue(name[i + 1]) >= 0 &&
        HexDigitValue(name[i + 2]) >= 0) {
      c = static_cast<char>(HexDigitValue(name[i + 1]) * 16 + HexDigitValue(name[i + 2]));
      i += 2;
    }
    if (!IsPlainHostChar(c)) return std::nullopt;
    decoded += c;
  }
  return "Host: " + decoded + ":" + port;
}

std::string RefererFor(Url url) {
  url.has_user = url.has_password = false;
  url.user.clear();
  url.password.clear();
  return url.String();
}

// The name of a root in a hashed directory: eight hex digits, ".", a sequence number.
bool IsHashedCertName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot != 8 || name.size() == 9) return false;
  return std::all_of(name.begin(), name.begin() + 8, IsAsciiHexDigit) &&
         std::all_of(name.begin() + 9, name.end(), IsAsciiDigit);
}

// The directory of trusted roots libcurl was built to use, when it holds hashed links.
// OpenSSL then reads only the roots a chain names, instead of parsing the whole bundle
// for every handshake; the system keeps both from the same roots. Without hashed links
// the bundle stays in use, exactly as before.
std::optional<std::string> HashedCertDir() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->age < CURLVERSION_SEVENTH || info->capath == nullptr) return std::nullopt;
  DIR* dir = opendir(info->capath);
  if (dir == nullptr) return std::nullopt;
  bool hashed = false;
  while (const dirent* entry = readdir(dir)) {
    if ((hashed = IsHashedCertName(entry->d_name))) break;
  }
  closedir(dir);
  if (!hashed) return std::nullopt;
  return std::string(info->capath);
}

// The settings every request of one fetch shares; the first code libcurl refuses one with.
CURLcode ConfigureHandle(CURL* h, char* errbuf, const FetchLimits& limits) {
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
  // Bodies are decoded here (OnBody): libcurl's own decoder reads one gzip member only,
  // takes a stream cut before its trailer for whole and decodes codings never asked for.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  set(CURLOPT_SSL_ENABLE_ALPN, 0L);
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (const std::optional<std::string> dir = HashedCertDir()) {
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, dir->c_str());  // libcurl keeps its own copy
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  set(CURLOPT_NOPROGRESS, 0L);  // for OnProgress, which keeps the bound on a silent response
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  // Fewer, larger reads of a large body: the default 16 KiB costs a poll and a recv per chunk.
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_HEADERFUNCTION, &Callback<OnHeader>);
  set(CURLOPT_WRITEFUNCTION, &Callback<OnBody>);
  return setup;
}

// The header lines of one request: "Accept:" with no value removes the one libcurl would
// add by itself; Accept-Encoding is ours since libcurl no longer decodes.
HeaderList RequestHeaders(const Url& url) {
  HeaderList headers(nullptr, curl_slist_free_all);
  std::vector<std::string> lines = {"Accept:", "Accept-Encoding: gzip"};
  if (std::optional<std::string> host = ExplicitHostHeader(url)) lines.push_back(std::move(*host));
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return HeaderList(nullptr, curl_slist_free_all);  // frees what was built
    (void)headers.release();  // `grown` is the same list, now one line longer
    headers.reset(grown);
  }
  return headers;
}

// "30 seconds", "1 second", "1500 milliseconds".
std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " milliseconds";
  const long long seconds = d.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The bound on a whole fetch, every redirect included.
struct Deadline {
  Clock::time_point at;
  std::chrono::milliseconds total;
  std::chrono::milliseconds connect;  // libcurl's only other bound of time, on making a connection
  std::string_view address;           // as first requested: named whichever hop runs out of time

  Error Passed() const { return GetError(address, "no complete answer within " + DurationText(total)); }

  // Whether libcurl's time-out of a hop that had `budget` and ran for `ran` was this bound's.
  // libcurl keeps its own clock and may end a hop a moment before ours reads the deadline as
  // passed; the connect bound fires near its own time, so a hop that ran closer to its budget
  // than to that bound ended on the whole fetch's.
  bool EndedHop(std::chrono::milliseconds budget, Clock::duration ran) const {
    if (Clock::now() >= at || connect >= budget) return true;
    return ran >= (connect + budget) / 2;
  }
};

// What one request of a fetch goes out with.
struct Hop {
  const Url& url;
  const std::string& shown;    // the address a failure message names
  const std::string& referer;  // "" for none
};

// Sends one request on `h` and reads its response into `ex`; an Error when the hop fails.
std::optional<Error> PerformHop(CURL* h, char* errbuf, const Hop& hop, const Deadline& deadline,
                                Exchange& ex) {
  const std::string target = hop.url.String();
  // Rounded up, so that libcurl's time-out never comes before the deadline it stands for.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
  if (left.count() <= 0) return deadline.Passed();
  HeaderList headers = RequestHeaders(hop.url);
  if (!headers) return GetError(hop.shown, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(h, option, value);
  };
  errbuf[0] = '\0';
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_URL, target.c_str());
  set(CURLOPT_REFERER, hop.referer.empty() ? nullptr : hop.referer.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  set(CURLOPT_HEADERDATA, &ex);
  set(CURLOPT_WRITEDATA, &ex);
  set(CURLOPT_XFERINFODATA, &ex);
  if (setup != CURLE_OK) return GetError(hop.shown, curl_easy_strerror(setup));
  ex.start = ex.quiet_since = Clock::now();
  const CURLcode rc = curl_easy_perform(h);
  // What a callback stopped on purpose explains the transfer's end better than libcurl can.
  switch (ex.stop) {
    case Stop::kStatus:
      return Error{"http error: " + ex.head.status_text};
    case Stop::kTooLarge:
      return GetError(hop.shown, "response body exceeds " + SizeText(ex.max_body));
    case Stop::kBadBody:
      return GetError(hop.shown, ex.cause);
    case Stop::kStalled:
      return GetError(hop.shown, "nothing received for " + DurationText(ex.stall));
    case Stop::kRedirect:
      return std::nullopt;
    case Stop::kNone:
      break;
  }
  // libcurl refuses a header line longer than its buffer with the code of a failed allocation
  // and no words of its own; while a head is read its allocations are that buffer's.
  if (rc == CURLE_OUT_OF_MEMORY && !ex.final_headers && errbuf[0] == '\0') {
    return GetError(hop.shown, "response header too large");
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && deadline.EndedHop(left, Clock::now() - ex.start))
    return deadline.Passed();
  if (rc != CURLE_OK) return GetError(hop.shown, WithoutLineEnd(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  if (!IsSuccess(ex.code)) return Error{"http error: " + ex.head.status_text};
  if (ex.decoder && ex.decoder->Finish() != GunzipStatus::kOk)
    return GetError(hop.shown, ex.decoder->cause());
  return std::nullopt;
}

// The address a redirect response leads to, checked as the first address was.
Result<Url> NextHop(const Url& current, const std::string& shown, const std::string& location,
                    int redirects) {
  static const std::string kTooMany = "stopped after " + std::to_string(kMaxRedirects + 1) + " redirects";
  if (redirects == kMaxRedirects) return GetError(location, kTooMany);
  Result<Url> ref = ParseUrl(location);
  if (!ref.Ok()) return GetError(shown, ref.error.message);
  Url next = ResolveReference(current, *ref);
  if (auto err = CheckTarget(next.String(), next)) return *err;
  return next;
}

}  // namespace

void InitFetching() {
  // Set before libcurl starts OpenSSL with its defaults, which would fix them for the process.
  // The configuration file, the error texts and the engines still load as they always did.
  // - No table of the cipher names from before providers: TLS fetches each cipher from a
  //   provider under the name the provider gives it, so copying that table into the
  //   provider name map at the first fetch is work no fetch uses. The digest table stays:
  //   certificate checks look digests up in it.
  // - No freeing of OpenSSL's tables when the process ends, which frees them anyway.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ATEXIT, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Result<std::string> FetchBody(std::string_view address) {
  return FetchBodyWithLimits(address, kDefaultFetchLimits);
}

Result<std::string> FetchBodyWithLimits(std::string_view address, const FetchLimits& limits) {
  Result<Url> parsed = ParseUrl(address);
  if (!parsed.Ok()) return parsed.error;
  if (auto err = CheckTarget(address, *parsed)) return *err;

  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return GetError(address, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  char errbuf[CURL_ERROR_SIZE] = "";
  if (const CURLcode setup = ConfigureHandle(curl.get(), errbuf, limits); setup != CURLE_OK) {
    return GetError(address, curl_easy_strerror(setup));
  }

  const std::chrono::milliseconds total(limits.total_timeout_ms);
  const Deadline deadline{Clock::now() + total, total, std::chrono::milliseconds(limits.connect_timeout_ms),
                          address};
  Url current = std::move(*parsed);
  std::string shown(address);  // the address a failure message names: the one being fetched
  std::string referer;         // empty on the first request and after an https-to-http step
  for (int redirects = 0;; ++redirects) {
    Exchange ex;
    ex.handle = curl.get();
    ex.max_body = limits.max_body_bytes;
    ex.stall = std::chrono::seconds(limits.stall_seconds);
    if (std::optional<Error> err = PerformHop(curl.get(), errbuf, {current, shown, referer}, deadline, ex)) {
      return *err;
    }
    if (ex.stop != Stop::kRedirect) return std::move(ex.body);
    Result<Url> next = NextHop(current, shown, *ex.head.location, redirects);
    if (!next.Ok()) return next.error;
    const bool to_plain =
        AsciiLowerString(current.scheme) == "https" && AsciiLowerString(next->scheme) == "http";
    referer = to_plain ? "" : RefererFor(current);
    current = std::move(*next);
    shown = current.String();
  }
}
