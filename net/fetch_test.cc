// net/fetch_test.cc - FetchBody against real HTTP and HTTPS servers on 127.0.0.1.
#include "net/fetch.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

// "Get <address>: <cause>" for the route the rows fetch, or "" for a row that must succeed.
std::string GetCause(const HttpServer& server, std::string_view cause) {
  return cause.empty() ? std::string() : "Get \"" + server.Url("/feed") + "\": " + std::string(cause);
}

// A row's outcome: `want` when `error` is empty, else a failure with exactly that message.
void ExpectFetched(const Result<std::string>& body, std::string_view want, std::string_view error) {
  if (error.empty()) {
    ASSERT_TRUE(body.Ok()) << body.error.message;
    EXPECT_EQ(want, *body);
  } else {
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ(error, body.error.message);
  }
}

// The HTTPS tests that need a trusted server run this program again as a child whose
// /etc/ssl/certs holds the test CA alone; the child fetches one address, prints the
// outcome and exits before any test runs.
constexpr const char* kChildAddressVariable = "REPOFEED_FETCH_TEST_CHILD_ADDRESS";

[[maybe_unused]] const bool kRunAsChild = [] {
  const char* address = std::getenv(kChildAddressVariable);
  if (address == nullptr) return false;
  InitFetching();  // as the program starts
  Result<std::string> body = FetchBody(address);
  const std::string out = body.Ok() ? "body\n" + *body : "error\n" + body.error.message;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
  return true;
}();

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitFetching(); }
  void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] ::testing::Environment* const kCurl =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

ScriptedResponse Ok(std::string body) {
  ScriptedResponse r;
  r.body = std::move(body);
  return r;
}

ScriptedResponse Redirect(std::string status, std::string location) {
  ScriptedResponse r;
  r.status = std::move(status);
  r.headers = {{"Location", std::move(location)}};
  r.body = "moved\n";
  return r;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Host(const HttpServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

// libcurl puts elapsed times into some causes; everything else is compared byte for byte.
std::string WithoutTimes(const std::string& message) {
  static const std::regex kTime("[0-9]+ (ms|milliseconds)");
  return std::regex_replace(message, kTime, "N $1");
}

TEST(FetchBody, SendsTheFixedRequestAndNothingElse) {
  HttpServer server;
  server.Route("/feed", Ok("<feed/>"));
  Result<std::string> body = FetchBody(server.Url("/feed"));
  ASSERT_TRUE(body.Ok()) << body.error.message;
  EXPECT_EQ("<feed/>", *body);
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET /feed HTTP/1.1", requests[0].request_line);
  EXPECT_EQ(Sorted({"Host: " + Host(server), "User-Agent: repofeed/1.0", "Accept-Encoding: gzip"}),
            Sorted(requests[0].header_lines));
}

// The Host header names the port whenever the address does, the scheme's default too.
// Port 80 can only be had as root and when nothing else holds it.
bool CanBind(uint16_t port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (probe >= 0) close(probe);
  return free;
}

TEST(FetchBody, HostHeaderKeepsAnExplicitDefaultPort) {
  if (!CanBind(80)) GTEST_SKIP() << "127.0.0.1:80 cannot be bound here";
  HttpServerOptions options;
  options.port = 80;
  HttpServer server(options);
  server.Route("/feed", Ok("ok"));
  struct Case {
    std::string_view address;
    std::string_view host;
  };
  static constexpr Case kCases[] = {
      {"http://127.0.0.1:80/feed", "127.0.0.1:80"},       {"http://127.0.0.1/feed", "127.0.0.1"},
      {"http://%31%32%37.0.0.1:80/feed", "127.0.0.1:80"},  // the host the connection goes to
      {"http://localhost:080/feed", "localhost:080"},      // the port as the address writes it
      {"http://localhost:80/feed", "localhost:80"},       {"http://LocalHost/feed", "LocalHost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body = FetchBody(c.address);
    ASSERT_TRUE(body.Ok()) << body.error.message;
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(std::string(c.host), requests.back().Header("Host"));
    EXPECT_EQ(3u, requests.back().header_lines.size());  // still nothing but the fixed three
  }
}

TEST(FetchBody, HostHeaderCarriesTheDecodedHostAndThePortAsWritten) {
  HttpServer server;
  server.Route("/feed", Ok("ok"));
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string address;
    std::string host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/feed", "127.0.0.1:" + port},
      {"http://%31%32%37.0.0.1:" + port + "/feed", "127.0.0.1:" + port},
      {"http://%31%32%37.0.0.1:0" + port + "/feed", "127.0.0.1:0" + port},
      {"http://localhost:00" + port + "/feed", "localhost:00" + port},
      {"http://u:pw@LOCALHOST:" + port + "/feed", "LOCALHOST:" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body = FetchBody(c.address);
    ASSERT_TRUE(body.Ok()) << body.error.message;
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(c.host, requests.back().Header("Host"));
    const size_t expected_lines = c.address.find('@') == std::string::npos ? 3 : 4;  // + Authorization
    EXPECT_EQ(expected_lines, requests.back().header_lines.size());
  }
}

TEST(FetchBody, SendsTheRequestTargetAsTheAddressNormalised) {
  struct Case {
    std::string_view path;    // after http://127.0.0.1:PORT
    std::string_view target;  // expected in the request line
  };
  static constexpr Case kCases[] = {
      {"/feed?x=1&y=%2F", "/feed?x=1&y=%2F"},
      {"/a/../b/./feed", "/a/../b/./feed"},  // dot segments go out as written
      {"/feed#top", "/feed"},                // a fragment never leaves the client
      {"/caf\xC3\xA9 x", "/caf%C3%A9%20x"},  // escaped where the address may not hold it raw
      {"", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    HttpServer server;
    server.Route(std::string(c.target), Ok("ok"));
    Result<std::string> body = FetchBody(server.Url(c.path));
    EXPECT_TRUE(body.Ok()) << body.error.message;
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET " + std::string(c.target) + " HTTP/1.1", requests[0].request_line);
  }
}

TEST(FetchBody, DecodesAGzipBody) {
  std::string feed = "<?xml version=\"1.0\"?>\n<feed>";
  for (int i = 0; i < 200; ++i)
    feed += "<entry><title>v1." + std::to_string(i) + " \xE2\x9C\x93</title></entry>";
  feed += "</feed>\n";
  HttpServer server;
  ScriptedResponse r = Ok(feed);
  r.gzip = true;
  server.Route("/feed", r);
  Result<std::string> body = FetchBody(server.Url("/feed"));
  ASSERT_TRUE(body.Ok()) << body.error.message;
  EXPECT_EQ(feed, *body);
  ASSERT_LT(GzipCompress(feed).size(), feed.size());  // it really went compressed
}

// `data` as one zlib stream: what a server sends as Content-Encoding: deflate.
std::string ZlibCompress(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
               data.size()) != Z_OK) {
    ADD_FAILURE() << "compress failed";
  }
  out.resize(size);
  return out;
}

// Chunked transfer coding of `body` in pieces of `piece` bytes.
std::string Chunked(std::string_view body, size_t piece) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += piece) {
    const std::string_view chunk = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + std::string(chunk) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Only a whole gzip body counts, however many members it has; no other coding is read.
TEST(FetchBody, ReadsWholeGzipBodiesAndRefusesOtherCodings) {
  std::string feed = "<?xml version=\"1.0\"?>\n<feed>";
  for (int i = 0; i < 300; ++i) feed += "<entry><title>v" + std::to_string(i) + "</title></entry>";
  feed += "</feed>\n";
  const std::string half1 = feed.substr(0, feed.size() / 2), half2 = feed.substr(feed.size() / 2);
  const std::string whole = GzipCompress(feed);
  const std::string members = GzipCompress(half1) + GzipCompress(half2);
  struct Case {
    std::string name;
    std::string encoding;  // the Content-Encoding value sent; "" for none
    std::string bytes;     // the body as sent
    std::string error;     // after "Get "ADDRESS": "; "" when the feed is returned
  };
  const Case cases[] = {
      {"one member", "gzip", whole, ""},
      {"two members", "gzip", members, ""},
      {"the old name", "x-gzip", whole, ""},
      {"any case", "GZip", members, ""},
      {"gzip then identity", "gzip, identity", whole, ""},
      {"identity", "identity", feed, ""},
      {"cut before the trailer", "gzip", whole.substr(0, whole.size() - 8), "truncated gzip body"},
      {"second member cut", "gzip", members.substr(0, members.size() - 3), "truncated gzip body"},
      {"not gzip at all", "gzip", feed, "invalid gzip body: incorrect header check"},
      {"garbage after a member", "gzip", whole + "junk", "invalid gzip body: incorrect header check"},
      {"deflate", "deflate", ZlibCompress(feed), "unsupported Content-Encoding \"deflate\""},
      {"brotli", "br", "\x1b\x03\x00\xf8\x25\x00\xa2\x8f\xd3\x04", "unsupported Content-Encoding \"br\""},
      {"zstd", "zstd", "\x28\xb5\x2f\xfd\x00\x58\x29\x00\x00", "unsupported Content-Encoding \"zstd\""},
      {"gzip twice", "gzip, gzip", GzipCompress(whole), "unsupported Content-Encoding \"gzip, gzip\""},
      {"gzip and brotli", "gzip, br", whole, "unsupported Content-Encoding \"gzip, br\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r = Ok(c.bytes);
    if (!c.encoding.empty()) r.headers = {{"Content-Encoding", c.encoding}};
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, feed, GetCause(server, c.error));
  }
}

// Chunks cut members anywhere; members and their ends are judged on the bytes, not the chunks.
TEST(FetchBody, ReadsAChunkedGzipBodyAcrossPieces) {
  const std::string feed = "<feed>" + std::string(50'000, 'x') + "</feed>";
  const std::string members = GzipCompress(feed.substr(0, 10)) + GzipCompress(feed.substr(10));
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"whole", members, ""},
      {"cut before the trailer", members.substr(0, members.size() - 1), "truncated gzip body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
            Chunked(c.bytes, 5);
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, feed, GetCause(server, c.error));
  }
}

TEST(FetchBody, AcceptsOnly2xxAndQuotesTheStatusLineAsSent) {
  struct Case {
    std::string_view status;  // as the server sends it after "HTTP/1.1 "
    std::string_view error;   // "" when the body is returned
  };
  static constexpr Case kCases[] = {
      {"200 OK", ""},
      {"203 Non-Authoritative Information", ""},
      {"299 Odd   Spacing", ""},
      {"404 Not Found", "http error: 404 Not Found"},
      {"418 I'm a teapot", "http error: 418 I'm a teapot"},
      {"304 Not Modified", "http error: 304 Not Modified"},
      {"500 Internal Server Error", "http error: 500 Internal Server Error"},
      {"503  Slow \t Down ", "http error: 503  Slow \t Down "},
      {"404", "http error: 404"},
      // Redirect codes without a Location, or codes that are never followed.
      {"302 Found", "http error: 302 Found"},
      {"300 Multiple Choices", "http error: 300 Multiple Choices"},
      {"305 Use Proxy", "http error: 305 Use Proxy"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    HttpServer server;
    ScriptedResponse r = Ok("body");
    r.status = std::string(c.status);
    if (c.status.starts_with("30") && c.status != "302 Found") r.headers = {{"Location", "/other"}};
    server.Route("/feed", r);
    server.Route("/other", Ok("other"));
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, "body", c.error);
    EXPECT_EQ(1u, server.Requests().size());
  }
}

// A redirect code whose Location names no target is the final response, refused by its status.
TEST(FetchBody, ARedirectWithoutATargetIsRefused) {
  struct Case {
    std::string_view status;
    std::optional<std::string_view> location;
  };
  static constexpr Case kCases[] = {
      {"308 Permanent Redirect", std::nullopt},
      {"301 Moved Permanently", ""},
      {"307 Temporary Redirect", " \t "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    HttpServer server;
    ScriptedResponse r = Ok("moved");
    r.status = std::string(c.status);
    if (c.location) r.headers = {{"Location", std::string(*c.location)}};
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ("http error: " + std::string(c.status), body.error.message);
    EXPECT_EQ(1u, server.Requests().size());
  }
}

TEST(FetchBody, JudgesTheResponseAfterInterimOnes) {
  struct Case {
    std::string_view name;
    std::string_view raw;
    std::string_view body, error;
  };
  static constexpr Case kCases[] = {
      {"early hints then 200",
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "ok", ""},
      {"continue then 404",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Gone Fishing\r\nContent-Length: 0\r\n\r\n", "",
       "http error: 404 Gone Fishing"},
      {"HTTP/1.0 answer", "HTTP/1.0 200 Fine\r\n\r\nold school", "old school", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = std::string(c.raw);
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, c.body, c.error);
  }
}

// The status is the one libcurl read from the first line of the head, whatever later lines
// look like; the reason phrase comes from that same line.
TEST(FetchBody, TakesTheStatusFromTheStatusLine) {
  struct Case {
    std::string_view name;
    std::string_view raw;
    std::string_view body, error;
  };
  static constexpr Case kCases[] = {
      {"a refusal with a field that looks like a success",
       "HTTP/1.1 404 Not Found\r\nHTTP/1.1 200 OK: x\r\nContent-Length: 4\r\n\r\nbody", "",
       "http error: 404 Not Found"},
      {"a success with a field that looks like a status line",
       "HTTP/1.1 200 OK\r\nHTTP/2: x\r\nContent-Length: 4\r\n\r\nbody", "body", ""},
      {"a lower-case status line, which libcurl reads as 200",
       "http/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", "body", ""},
      {"an interim head with a field that looks like a refusal",
       "HTTP/1.1 103 Early Hints\r\nHTTP/1.1 500 Oops: x\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "ok", ""},
      {"a refusal after an interim head keeps its own reason",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\nHTTP/1.1 200 OK: x\r\nContent-Length: 0\r\n\r\n",
       "", "http error: 503 Busy"},
      {"a redirect with a field that looks like a success",
       "HTTP/1.1 302 Found\r\nHTTP/1.1 200 OK: x\r\nLocation: /feed\r\nContent-Length: 4\r\n\r\nbody",
       "the feed", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = std::string(c.raw);
    server.Route("/start", r);
    server.Route("/feed", Ok("the feed"));
    Result<std::string> body = FetchBody(server.Url("/start"));
    ExpectFetched(body, c.body, c.error);
  }
}

// A head that gives two different lengths cannot say where its body ends: refused in any
// response of the chain. The same length twice is one length; chunks make lengths moot.
TEST(FetchBody, RefusesAHeadWithConflictingLengths) {
  struct Case {
    std::string_view name;
    std::string_view head;   // the /feed response's head without its blank line
    std::string_view body;   // as sent
    std::string_view error;  // after the quoted address; "" when "body" is returned
  };
  static constexpr Case kCases[] = {
      {"the real length first", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 10", "body",
       "conflicting Content-Length values \"4\" and \"10\""},
      {"the real length last", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 4", "body",
       "conflicting Content-Length values \"10\" and \"4\""},
      {"in one field", "HTTP/1.1 200 OK\r\nContent-Length: 4, 10", "body",
       "conflicting Content-Length values \"4\" and \"10\""},
      {"the first two that differ", "HTTP/1.1 200 OK\r\nContent-Length: 4,4\r\nContent-Length: 04, 20, 30",
       "body", "conflicting Content-Length values \"4\" and \"20\""},
      {"in a refused response", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nContent-Length: 5", "body",
       "conflicting Content-Length values \"4\" and \"5\""},
      {"the same value in one field", "HTTP/1.1 200 OK\r\nContent-Length: 4, 4", "body", ""},
      {"the same field twice", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4", "body", ""},
      {"the same length written with a leading zero",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 004", "body", ""},
      {"chunked transfer coding wins",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\nContent-Length: 10",
       "4\r\nbody\r\n0\r\n\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = std::string(c.head) + "\r\n\r\n" + std::string(c.body);
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, "body", GetCause(server, c.error));
  }
}

// A redirect that contradicts itself is refused, named by its own address as other failures
// of a hop are; a password there stays hidden.
TEST(FetchBody, RefusesARedirectWithConflictingLengths) {
  HttpServer server;
  server.Route("/start", Redirect("302 Found", "/middle"));
  ScriptedResponse middle;
  middle.raw =
      "HTTP/1.1 301 Moved Permanently\r\nLocation: /feed\r\nContent-Length: 213\r\n"
      "Content-Length: 10\r\n\r\n";
  server.Route("/middle", middle);
  server.Route("/feed", Ok("feed"));
  Result<std::string> body = FetchBody("http://alice:s3cret@" + Host(server) + "/start");
  ASSERT_FALSE(body.Ok());
  EXPECT_EQ("Get \"http://alice:***@" + Host(server) +
                "/middle\": conflicting Content-Length values \"213\" and \"10\"",
            body.error.message);
  EXPECT_EQ(2u, server.Requests().size());
}

TEST(FetchBody, ReadsNoBodyOfARefusedOrRedirectResponse) {
  // Each body below stalls far beyond the whole-fetch limit: reading it would end in a
  // time-out instead of the expected outcome.
  HttpServer server;
  ScriptedResponse refused = Ok("never read");
  refused.status = "500 Internal Server Error";
  refused.stall_before_body = std::chrono::seconds(20);
  server.Route("/refused", refused);
  ScriptedResponse moved = Redirect("302 Found", "/feed");
  moved.stall_before_body = std::chrono::seconds(20);
  server.Route("/moved", moved);
  server.Route("/feed", Ok("feed"));
  const FetchLimits limits{5'000, 30, 3'000, size_t{1} << 20};

  Result<std::string> refused_body = FetchBodyWithLimits(server.Url("/refused"), limits);
  EXPECT_EQ("http error: 500 Internal Server Error", refused_body.error.message);
  Result<std::string> moved_body = FetchBodyWithLimits(server.Url("/moved"), limits);
  ASSERT_TRUE(moved_body.Ok()) << moved_body.error.message;
  EXPECT_EQ("feed", *moved_body);
}

// A chain /hop1 -> /hop2 -> ... of `redirects` redirect responses ending at /feed, with
// every redirect code and both absolute and relative Location values.
void RouteChain(HttpServer& server, int redirects) {
  static const char* const kCodes[] = {"301 Moved Permanently", "302 Found", "303 See Other",
                                       "307 Temporary Redirect", "308 Permanent Redirect"};
  for (int i = 1; i <= redirects; ++i) {
    const std::string next = i == redirects ? "/feed" : "/hop" + std::to_string(i + 1);
    server.Route("/hop" + std::to_string(i),
                 Redirect(kCodes[i % 5], i % 2 ? server.Url(next) : next.substr(1)));
  }
  server.Route("/feed", Ok("the feed"));
}

TEST(FetchBody, FollowsNineRedirectsWithARefererEach) {
  HttpServer server;
  RouteChain(server, 9);
  Result<std::string> body = FetchBody(server.Url("/hop1"));
  ASSERT_TRUE(body.Ok()) << body.error.message;
  EXPECT_EQ("the feed", *body);
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(10u, requests.size());
  EXPECT_EQ(std::nullopt, requests[0].Header("Referer"));
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i < 9 ? "/hop" + std::to_string(i + 1) : "/feed", requests[i].target);
    EXPECT_EQ(server.Url("/hop" + std::to_string(i)), requests[i].Header("Referer"));
    EXPECT_EQ(Sorted({"Host: " + Host(server), "User-Agent: repofeed/1.0", "Accept-Encoding: gzip",
                      "Referer: " + server.Url("/hop" + std::to_string(i))}),
              Sorted(requests[i].header_lines));
  }
}

TEST(FetchBody, RefusesTheTenthRedirect) {
  HttpServer server;
  RouteChain(server, 10);
  Result<std::string> body = FetchBody(server.Url("/hop1"));
  ASSERT_FALSE(body.Ok());
  // The tenth response's Location is named as it was sent: relative here.
  EXPECT_EQ("Get \"feed\": stopped after 10 redirects", body.error.message);
  EXPECT_EQ(10u, server.Requests().size());
}

TEST(FetchBody, RedirectFailuresNameTheAddressBeingFetched) {
  DeadPort dead;
  const std::string dead_url = "http://127.0.0.1:" + std::to_string(dead.port()) + "/next";
  struct Case {
    std::string location;
    std::string error;  // times replaced by N
  };
  const Case cases[] = {
      {dead_url, "Get \"" + dead_url + "\": Failed to connect to 127.0.0.1 port " +
                     std::to_string(dead.port()) + " after N ms: Couldn't connect to server"},
      {"ftp://127.0.0.1/x", "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {"http://[::1/x", "Get \"http://127.0.0.1:PORT/start\": parse \"http://[::1/x\": missing ']' in host"},
      {"http://u:pw@[::1/x",
       "Get \"http://127.0.0.1:PORT/start\": parse \"http://u:***@[::1/x\": missing ']' in host"},
      {"http:nohost", "Get \"http:nohost\": no host in request URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    HttpServer server;
    server.Route("/start", Redirect("302 Found", c.location));
    Result<std::string> body = FetchBody(server.Url("/start"));
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ(std::regex_replace(c.error, std::regex("PORT"), std::to_string(server.port())),
              WithoutTimes(body.error.message));
  }
}

TEST(FetchBody, RefererCarriesNoUserInformation) {
  HttpServer server;
  server.Route("/start", Redirect("301 Moved Permanently", "/feed"));
  server.Route("/feed", Ok("feed"));
  const std::string start = "http://alice:s3cret@" + Host(server) + "/start";
  Result<std::string> body = FetchBody(start);
  ASSERT_TRUE(body.Ok()) << body.error.message;
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(server.Url("/start"), requests[1].Header("Referer"));
  // The relative Location resolves to an address with the same user information.
  EXPECT_EQ("Basic YWxpY2U6czNjcmV0", requests[1].Header("Authorization"));
}

TEST(FetchBody, SendsBasicAuthenticationOnlyFromTheAddress) {
  struct Case {
    std::string_view userinfo;                      // put before the host, "" for none
    std::optional<std::string_view> authorization;  // expected header value
  };
  static constexpr Case kCases[] = {
      {"", std::nullopt},
      {"alice:s3cret@", "Basic YWxpY2U6czNjcmV0"},
      {"al%40ice:p%3Ass%20w@", "Basic YWxAaWNlOnA6c3Mgdw=="},  // escapes decoded first
      {"bob:@", "Basic Ym9iOg=="},
      {"bob@", "Basic Ym9iOg=="},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.userinfo);
    HttpServer server;
    server.Route("/feed", Ok("feed"));
    Result<std::string> body = FetchBody("http://" + std::string(c.userinfo) + Host(server) + "/feed");
    ASSERT_TRUE(body.Ok()) << body.error.message;
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(c.authorization, requests[0].Header("Authorization"));
  }
}

TEST(FetchBody, CredentialsStayWithTheirAddress) {
  HttpServer origin, elsewhere;
  origin.Route("/start", Redirect("307 Temporary Redirect", elsewhere.Url("/feed")));
  elsewhere.Route("/feed", Ok("feed"));
  Result<std::string> body = FetchBody("http://alice:s3cret@" + Host(origin) + "/start");
  ASSERT_TRUE(body.Ok()) << body.error.message;
  ASSERT_EQ(1u, origin.Requests().size());
  EXPECT_TRUE(origin.Requests()[0].Header("Authorization").has_value());
  ASSERT_EQ(1u, elsewhere.Requests().size());
  EXPECT_EQ(std::nullopt, elsewhere.Requests()[0].Header("Authorization"));
}

TEST(FetchBody, NeverSendsCookiesBack) {
  HttpServer server;
  ScriptedResponse start = Redirect("302 Found", "/feed");
  start.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
  server.Route("/start", start);
  ScriptedResponse feed = Ok("feed");
  feed.headers.push_back({"Set-Cookie", "other=def; Path=/"});
  server.Route("/feed", feed);
  // Within one fetch, across a redirect, and from one call to the next.
  ASSERT_TRUE(FetchBody(server.Url("/start")).Ok());
  ASSERT_TRUE(FetchBody(server.Url("/start")).Ok());
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(4u, requests.size());
  for (const RecordedRequest& r : requests) {
    SCOPED_TRACE(r.request_line);
    EXPECT_EQ(std::nullopt, r.Header("Cookie"));
  }
  // Each call is a client of its own: the second does not reuse the first one's connection.
  EXPECT_NE(requests[0].connection, requests[2].connection);
}

TEST(FetchBody, IgnoresProxySettingsInTheEnvironment) {
  DeadPort dead;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead.port());
  ScopedEnv env;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    env.Set(name, proxy);
  }
  env.Set("NO_PROXY", "");
  env.Set("no_proxy", "");
  HttpServer server;
  server.Route("/feed", Ok("direct"));
  Result<std::string> body = FetchBody(server.Url("/feed"));
  ASSERT_TRUE(body.Ok()) << body.error.message;
  EXPECT_EQ("direct", *body);
  EXPECT_EQ(1u, server.Requests().size());

  // Over TLS the handshake reaching the server shows the client came straight to it.
  TempDir dir;
  Result<TestCa> ca = CreateTestCa(dir.path(), "ca", "repofeed untrusted test CA");
  ASSERT_TRUE(ca.Ok()) << ca.error.message;
  HttpServer tls({ca->server_cert_path, ca->server_key_path});
  Result<std::string> tls_body = FetchBody(tls.Url("/feed"));
  EXPECT_EQ(
      "Get \"" + tls.Url("/feed") + "\": SSL certificate problem: unable to get local issuer certificate",
      tls_body.error.message);
  EXPECT_EQ(1u, tls.Hellos().size());
}

TEST(FetchBody, RefusesAddressesItCannotFetchBeforeConnecting) {
  HttpServer server;
  const std::string host = Host(server);
  struct Case {
    std::string address;
    std::string error;
  };
  const Case cases[] = {
      {"github.com/owner/repo/releases.atom",
       "Get \"github.com/owner/repo/releases.atom\": unsupported protocol scheme \"\""},
      {"ftp://" + host + "/feed", "Get \"ftp://" + host + "/feed\": unsupported protocol scheme \"ftp\""},
      {"FTP://" + host + "/feed", "Get \"FTP://" + host + "/feed\": unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"ftp://user:pw@" + host + "/",
       "Get \"ftp://user:***@" + host + "/\": unsupported protocol scheme \"ftp\""},
      {"http:feed", "Get \"http:feed\": no host in request URL"},
      {"https:///feed", "Get \"https:///feed\": no host in request URL"},
      {"http:/user:topsecret@" + host + "/feed",
       "Get \"http:/user:***@" + host + "/feed\": no host in request URL"},
      {"http:user:topsecret@" + host + "/feed",
       "Get \"http:user:***@" + host + "/feed\": no host in request URL"},
      {"http://[::1/feed", "parse \"http://[::1/feed\": missing ']' in host"},
      {"http://u:pw@[::1/feed", "parse \"http://u:***@[::1/feed\": missing ']' in host"},
      {"http://" + host + "/a\"b\x01",
       "parse \"http://" + host + "/a\\\"b\\x01\": invalid control character in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body = FetchBody(c.address);
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ(c.error, body.error.message);
  }
  EXPECT_EQ(0, server.Connections());
}

TEST(FetchBody, TransportFailuresGiveTheClientsCause) {
  DeadPort dead;
  const std::string port = std::to_string(dead.port());
  struct Case {
    std::string address;
    std::string error;  // times replaced by N
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/feed", "Get \"http://127.0.0.1:" + port +
                                                 "/feed\": Failed to connect to 127.0.0.1 port " + port +
                                                 " after N ms: Couldn't connect to server"},
      {"http://alice:s3cret@127.0.0.1:" + port + "/feed",
       "Get \"http://alice:***@127.0.0.1:" + port + "/feed\": Failed to connect to 127.0.0.1 port " + port +
           " after N ms: Couldn't connect to server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body = FetchBody(c.address);
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ(c.error, WithoutTimes(body.error.message));
  }

  HttpServer server;
  ScriptedResponse truncated;
  truncated.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this";
  server.Route("/truncated", truncated);
  Result<std::string> body = FetchBody(server.Url("/truncated"));
  EXPECT_EQ("Get \"" + server.Url("/truncated") + "\": transfer closed with 91 bytes remaining to read",
            body.error.message);
}

// A header line longer than libcurl holds is the server's fault, not the machine's memory.
TEST(FetchBody, SaysWhenAResponseHeaderIsTooLarge) {
  struct Case {
    std::string name;
    std::string head;   // the /feed response's head without its blank line
    std::string error;  // after the quoted address; "" when "ok" is returned
  };
  const Case cases[] = {
      {"a Location of 200 KB", "HTTP/1.1 302 Found\r\nLocation: /" + std::string(200'000, 'a'),
       "response header too large"},
      {"a field of 200 KB in a success", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200'000, 'b'),
       "response header too large"},
      {"an interim head's field of 200 KB",
       "HTTP/1.1 103 Early Hints\r\nLink: " + std::string(200'000, 'c') + "\r\n\r\nHTTP/1.1 200 OK",
       "response header too large"},
      {"a field of 90 KB is read", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(90'000, 'd'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = c.head + "\r\nContent-Length: 2\r\n\r\nok";
    server.Route("/feed", r);
    Result<std::string> body = FetchBody(server.Url("/feed"));
    ExpectFetched(body, "ok", GetCause(server, c.error));
  }
}

TEST(FetchBody, BoundsTheBodyAfterDecompression) {
  struct Case {
    std::string_view name;
    size_t size;  // of the plain body
    bool gzip;
    size_t limit;
    std::string_view error;  // after the quoted address; "" when accepted
  };
  static constexpr Case kCases[] = {
      {"exactly at the bound", 1024, false, 1024, ""},
      {"one byte over", 1025, false, 1024, "response body exceeds 1 KiB"},
      {"small when compressed", 64 * 1024, true, 1024, "response body exceeds 1 KiB"},
      {"an odd bound", 1001, false, 1000, "response body exceeds 1000 bytes"},
      {"a MiB bound", (1 << 20) + 1, true, 1 << 20, "response body exceeds 1 MiB"},
      {"a bomb at the default bound", kDefaultFetchLimits.max_body_bytes + 1, true,
       kDefaultFetchLimits.max_body_bytes, "response body exceeds 64 MiB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r = Ok(std::string(c.size, 'a'));
    r.gzip = c.gzip;
    server.Route("/feed", r);
    Result<std::string> body =
        FetchBodyWithLimits(server.Url("/feed"), FetchLimits{5'000, 30, 60'000, c.limit});
    if (c.error.empty()) {
      ASSERT_TRUE(body.Ok()) << body.error.message;
      EXPECT_EQ(c.size, body->size());
    } else {
      ASSERT_FALSE(body.Ok());
      EXPECT_EQ("Get \"" + server.Url("/feed") + "\": " + std::string(c.error), body.error.message);
    }
  }
}

// The buffer is sized from Content-Length, but never beyond the bound: a length of a TiB
// must not be allocated (it would end the process), only found to be a lie.
TEST(FetchBody, SizesTheBodyFromContentLengthWithinTheBound) {
  struct Case {
    std::string_view name;
    std::string_view raw;
    size_t more;                   // bytes of "a" sent after `raw`
    std::string_view body, error;  // error after the quoted address
  };
  static constexpr Case kCases[] = {
      {"as announced", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfeed!", 0, "feed!", ""},
      {"a TiB announced", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc", 0, "",
       "transfer closed with 1099511627773 bytes remaining to read"},
      {"more than the bound announced and sent", "HTTP/1.1 200 OK\r\nContent-Length: 2048\r\n\r\n", 2048, "",
       "response body exceeds 1 KiB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r;
    r.raw = std::string(c.raw) + std::string(c.more, 'a');
    server.Route("/feed", r);
    Result<std::string> body = FetchBodyWithLimits(server.Url("/feed"), FetchLimits{5'000, 30, 60'000, 1024});
    ExpectFetched(body, c.body, GetCause(server, c.error));
  }
}

// The bound counts the time since the last byte arrived, not an average speed: a server that
// falls silent after a few bytes is dropped as soon as one that sent none. Each row's
// whole-fetch bound is well past the stall bound, so a stall missed shows in the message.
TEST(FetchBody, GivesUpOnAStalledServer) {
  struct Case {
    std::string_view name;
    std::chrono::milliseconds before_headers, before_body;
    size_t body_before_stall;
    std::chrono::milliseconds trickle;
    std::string_view cause;  // "" when the body is returned
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {"silent after the request", std::chrono::seconds(20), {}, 0, {}, "nothing received for 1 second"},
      {"silent after the headers", {}, std::chrono::seconds(20), 0, {}, "nothing received for 1 second"},
      {"silent after part of the body",
       {},
       std::chrono::seconds(20),
       50,
       {},
       "nothing received for 1 second"},
      {"a byte now and then keeps it going", milliseconds(600), {}, 0, milliseconds(600), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    ScriptedResponse r = Ok(std::string(100, 'a'));
    r.stall_before_headers = c.before_headers;
    r.stall_before_body = c.before_body;
    r.body_before_stall = c.body_before_stall;
    if (c.trickle.count() != 0) r.body = "abcd";
    r.trickle = c.trickle;
    server.Route("/feed", r);
    Result<std::string> body = FetchBodyWithLimits(server.Url("/feed"), FetchLimits{5'000, 1, 4'500, 1024});
    ExpectFetched(body, "abcd", GetCause(server, c.cause));
  }
}

// Whichever hop the bound ends, the message names the address as first requested and the
// bound itself, not what was left of it for that hop.
TEST(FetchBody, BoundsTheWholeFetchAcrossRedirects) {
  HttpServer server;
  // Each hop alone stays well within the bound; together they exceed it.
  for (int i = 1; i <= 5; ++i) {
    ScriptedResponse hop = Redirect("302 Found", "/hop" + std::to_string(i + 1));
    hop.stall_before_headers = std::chrono::milliseconds(400);
    server.Route("/hop" + std::to_string(i), hop);
  }
  server.Route("/hop6", Ok("too late"));
  ScriptedResponse silent = Ok("late");
  silent.stall_before_body = std::chrono::seconds(20);
  server.Route("/silent", silent);
  server.Route("/to-silent", Redirect("302 Found", "/silent"));
  struct Case {
    std::string address;
    long total_ms;
    std::string error;
  };
  const Case cases[] = {
      {server.Url("/hop1"), 1'000, "Get \"" + server.Url("/hop1") + "\": no complete answer within 1 second"},
      {server.Url("/to-silent"), 1'500,
       "Get \"" + server.Url("/to-silent") + "\": no complete answer within 1500 milliseconds"},
      {"http://alice:s3cret@" + Host(server) + "/to-silent", 2'000,
       "Get \"http://alice:***@" + Host(server) + "/to-silent\": no complete answer within 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body =
        FetchBodyWithLimits(c.address, FetchLimits{5'000, 30, c.total_ms, size_t{1} << 20});
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ(c.error, body.error.message);
  }
}

// A TLS handshake that never gets an answer ends on the connect bound, long before the
// whole fetch's, and keeps libcurl's words for it.
TEST(FetchBody, AHandshakeWithoutAnswerEndsOnTheConnectBound) {
  HttpServer plain;  // reads the ClientHello as the start of a request head and waits for more
  const std::string address = "https://" + Host(plain) + "/feed";
  Result<std::string> body = FetchBodyWithLimits(address, FetchLimits{300, 30, 20'000, 1024});
  ASSERT_FALSE(body.Ok());
  EXPECT_EQ("Get \"" + address + "\": SSL connection timeout", body.error.message);
}

class FetchBodyTls : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<TestCa> trusted = CreateTestCa(dir_.path(), "trusted", "repofeed test CA");
    ASSERT_TRUE(trusted.Ok()) << trusted.error.message;
    Result<TestCa> stranger = CreateTestCa(dir_.path(), "stranger", "repofeed unrelated CA");
    ASSERT_TRUE(stranger.Ok()) << stranger.error.message;
    trusted_ = *trusted;
    stranger_ = *stranger;
  }

  // FetchBody(address) in a child process whose /etc/ssl/certs is `trust_dir`: by default
  // the test CA alone, as a bundle and as a hashed link.
  Result<std::string> FetchTrusting(const std::string& address, std::string trust_dir = "") {
    ProcessOptions options;
    options.argv = {"/proc/self/exe"};
    options.env = {{kChildAddressVariable, address}};
    options.trust_dir = trust_dir.empty() ? trusted_.trust_dir : trust_dir;
    const ProcessResult r = RunProcess(options);
    if (!r.error.empty() || r.exit_code != 0) {
      return Error{"child failed: " + r.error + " exit " + std::to_string(r.exit_code) + " " + r.err};
    }
    if (r.out.starts_with("body\n")) return r.out.substr(5);
    if (r.out.starts_with("error\n")) return Error{r.out.substr(6)};
    return Error{"child printed " + r.out};
  }

  HttpServerOptions Serve(const TestCa& ca) const { return {ca.server_cert_path, ca.server_key_path}; }

  // A directory to stand at /etc/ssl/certs: `bundle` as the text of ca-certificates.crt and
  // the root at `linked` under the hashed name `openssl rehash` gives it; "" leaves either out.
  std::string TrustDir(const std::string& name, const std::string& bundle, const std::string& linked) {
    const std::string dir = dir_.path() + "/" + name;
    std::filesystem::create_directory(dir);
    if (!bundle.empty()) WriteFile(dir + "/ca-certificates.crt", bundle);
    if (!linked.empty()) {
      std::filesystem::copy_file(linked, dir + "/root.pem");
      ProcessOptions rehash;
      rehash.argv = {"/usr/bin/openssl", "rehash", dir};
      const ProcessResult r = RunProcess(rehash);
      EXPECT_EQ(0, r.exit_code) << r.error << r.err;
    }
    return dir;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  TempDir dir_;
  TestCa trusted_, stranger_;
};

TEST_F(FetchBodyTls, RefusesACertificateFromAnUntrustedCa) {
  struct Case {
    std::string_view host;
    std::string_view server_name;  // sent in the ClientHello
  };
  static constexpr Case kCases[] = {
      {"127.0.0.1", ""},  // an address literal is never sent as a server name
      {"localhost", "localhost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host);
    HttpServer server(Serve(stranger_));
    server.Route("/feed", Ok("secret"));
    const std::string address =
        "https://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/feed";
    Result<std::string> body = FetchBody(address);
    ASSERT_FALSE(body.Ok());
    EXPECT_EQ("Get \"" + address + "\": SSL certificate problem: unable to get local issuer certificate",
              body.error.message);
    EXPECT_TRUE(server.Requests().empty());
    const std::vector<TlsHello> hellos = server.Hellos();
    ASSERT_EQ(1u, hellos.size());
    EXPECT_EQ(c.server_name, hellos[0].server_name);
    EXPECT_EQ(std::vector<std::string>{}, hellos[0].alpn);  // no HTTP/2 on offer
    EXPECT_EQ((std::vector<std::string>{"TLSv1.3", "TLSv1.2"}), hellos[0].versions);
  }
}

TEST_F(FetchBodyTls, FetchesFromATrustedServer) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  struct Case {
    std::string_view name;
    int max_version;
    std::string_view tls12_ciphers;  // "" for the server's default
  };
  // The TLS 1.2 suites of other ciphers and MACs than the default one: each cipher comes
  // from OpenSSL's provider by name, none from its table of legacy cipher names.
  static constexpr Case kCases[] = {
      {"TLS 1.3", 0, ""},
      {"TLS 1.2 only", TLS1_2_VERSION, ""},
      {"TLS 1.2, AES-CBC and SHA-256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256"},
      {"TLS 1.2, AES-CBC and SHA-1", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA"},
      {"TLS 1.2, ChaCha20-Poly1305", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpServerOptions options = Serve(trusted_);
    options.max_tls_version = c.max_version;
    options.tls12_ciphers = std::string(c.tls12_ciphers);
    HttpServer server(options);
    ScriptedResponse r = Ok("<feed>over tls</feed>");
    r.gzip = true;
    server.Route("/feed", r);
    Result<std::string> body = FetchTrusting(server.Url("/feed"));
    ASSERT_TRUE(body.Ok()) << body.error.message;
    EXPECT_EQ("<feed>over tls</feed>", *body);
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(Sorted({"Host: " + Host(server), "User-Agent: repofeed/1.0", "Accept-Encoding: gzip"}),
              Sorted(requests[0].header_lines));
  }
}

// Where the system keeps hashed links to its roots they are looked up one by one; where it
// keeps only the bundle, the bundle is read. Either way only those roots are trusted.
TEST_F(FetchBodyTls, TrustsTheSystemRootsFromTheHashedDirectoryOrTheBundle) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  const std::string trusted_pem = ReadFile(trusted_.ca_cert_path);
  const std::string stranger_pem = ReadFile(stranger_.ca_cert_path);
  struct Case {
    std::string name;
    std::string trust_dir;
    std::string error;  // after "Get "ADDRESS": "; "" when the body is returned
  };
  const std::string unknown_issuer = "SSL certificate problem: unable to get local issuer certificate";
  const Case cases[] = {
      {"hashed links only", TrustDir("links", "", trusted_.ca_cert_path), ""},
      // Read by the directory lookup alone: a bundle that cannot be parsed is never opened.
      {"hashed links and a broken bundle",
       TrustDir("links-broken", "not a certificate\n", trusted_.ca_cert_path), ""},
      {"bundle only", TrustDir("bundle", stranger_pem + trusted_pem, ""), ""},
      {"links to another root", TrustDir("other-links", "", stranger_.ca_cert_path), unknown_issuer},
      {"bundle of another root", TrustDir("other-bundle", stranger_pem, ""), unknown_issuer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(Serve(trusted_));
    server.Route("/feed", Ok("<feed/>"));
    Result<std::string> body = FetchTrusting(server.Url("/feed"), c.trust_dir);
    ExpectFetched(body, "<feed/>", GetCause(server, c.error));
  }
}

// The https default port is kept in Host like the http one; port 443 needs root and a free port.
TEST_F(FetchBodyTls, HostHeaderKeepsAnExplicitDefaultPort) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  if (!CanBind(443)) GTEST_SKIP() << "127.0.0.1:443 cannot be bound here";
  HttpServerOptions options = Serve(trusted_);
  options.port = 443;
  HttpServer server(options);
  server.Route("/feed", Ok("ok"));
  struct Case {
    std::string_view address;
    std::string_view host;
  };
  static constexpr Case kCases[] = {
      {"https://127.0.0.1:443/feed", "127.0.0.1:443"},
      {"https://localhost:0443/feed", "localhost:0443"},
      {"https://%6c%6fcalhost:443/feed", "localhost:443"},
      {"https://127.0.0.1/feed", "127.0.0.1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    Result<std::string> body = FetchTrusting(std::string(c.address));
    ASSERT_TRUE(body.Ok()) << body.error.message;
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(std::string(c.host), requests.back().Header("Host"));
  }
}

// A plain HTTP server that answers the first connection's first bytes, a TLS ClientHello
// among them, with a 400 response and closes; gone after five seconds at most.
class PlainReplyServer {
 public:
  PlainReplyServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([fd = fd_] {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return;
      const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;
      pollfd c{conn, POLLIN, 0};
      char buf[4096];
      if (poll(&c, 1, 5000) == 1 && recv(conn, buf, sizeof buf, 0) > 0) {
        static constexpr std::string_view kReply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)send(conn, kReply.data(), kReply.size(), MSG_NOSIGNAL);
      }
      close(conn);
    });
  }
  ~PlainReplyServer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  PlainReplyServer(const PlainReplyServer&) = delete;
  PlainReplyServer& operator=(const PlainReplyServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The cause of a failed handshake comes with OpenSSL's own words for it, which OpenSSL
// holds only once its error texts are loaded at start-up.
TEST_F(FetchBodyTls, NamesTheCauseWhenTheServerDoesNotSpeakTls) {
  PlainReplyServer server;
  const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/feed";
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(nullptr, info->ssl_version);
  Result<std::string> body = FetchBody(address);
  ASSERT_FALSE(body.Ok());
  EXPECT_EQ(
      "Get \"" + address + "\": " + info->ssl_version + ": error:0A00010B:SSL routines::wrong version number",
      body.error.message);
}

TEST_F(FetchBodyTls, ChecksTheHostNameAgainstTheCertificate) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  HttpServer server({trusted_.wrong_name_cert_path, trusted_.wrong_name_key_path});
  server.Route("/feed", Ok("feed"));
  Result<std::string> body = FetchTrusting(server.Url("/feed"));
  ASSERT_FALSE(body.Ok());
  EXPECT_EQ("Get \"" + server.Url("/feed") +
                "\": SSL: no alternative certificate subject name matches target host name "
                "'127.0.0.1'",
            body.error.message);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(FetchBodyTls, DropsTheRefererOnlyFromHttpsToHttp) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  HttpServer secure(Serve(trusted_)), plain;
  secure.Route("/start", Redirect("302 Found", "/second"));             // https -> https
  secure.Route("/second", Redirect("302 Found", plain.Url("/third")));  // https -> http
  plain.Route("/third", Redirect("302 Found", secure.Url("/feed")));    // http -> https
  secure.Route("/feed", Ok("feed"));
  Result<std::string> body = FetchTrusting(secure.Url("/start"));
  ASSERT_TRUE(body.Ok()) << body.error.message;
  const std::vector<RecordedRequest> secure_requests = secure.Requests();
  const std::vector<RecordedRequest> plain_requests = plain.Requests();
  ASSERT_EQ(3u, secure_requests.size());
  ASSERT_EQ(1u, plain_requests.size());
  EXPECT_EQ(std::nullopt, secure_requests[0].Header("Referer"));
  EXPECT_EQ(secure.Url("/start"), secure_requests[1].Header("Referer"));
  EXPECT_EQ(std::nullopt, plain_requests[0].Header("Referer"));
  EXPECT_EQ(plain.Url("/third"), secure_requests[2].Header("Referer"));
}

}  // namespace
