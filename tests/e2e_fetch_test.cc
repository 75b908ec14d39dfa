// tests/e2e_fetch_test.cc - the request settings seen from outside: the binary against
// loopback HTTP and HTTPS servers, checked by its standard output, its report files and
// the requests that reached the servers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e.h"

namespace {

// Checks how the binary fetches: redirects, status errors, gzip, cookies, credentials, referers
// and TLS. Site() builds one table of scripted routes in which the first path segment selects the
// behaviour, and most cases point the binary at one of those segments. Chain() and
// ReleasesFailure() work out the requests and error text to expect, while kBoth and kBothFiles
// hold the result of a full successful run. The last test uses a server with a certificate from
// the test CA and also inspects the TLS hellos.
constexpr std::string_view kReleasesFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Release notes from p</title>
  <entry>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v2.0.0"/>
    <title>v2.0.0</title>
    <content type="html">&lt;p&gt;Big&lt;/p&gt;</content>
  </entry>
</feed>
)";

// The entry's time, shown eight hours ahead, crosses midnight, a leap day and a month end:
// 2024-02-29T16:00:00Z becomes 2024-03-01 00:00:00 in kCommit.
constexpr std::string_view kCommitsFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Recent Commits to p:main</title>
  <entry>
    <updated>2024-02-29T16:00:00Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/commit/abc"/>
    <title>Fix it</title>
  </entry>
</feed>
)";

constexpr std::string_view kRelease =
    "发布版本：v2.0.0\n"
    "发布时间：2024-01-31 08:05:09\n"
    "发布说明：<p>Big</p>\n"
    "版本链接：https://github.com/o/p/releases/tag/v2.0.0\n"
    "\n";
// A commit block has no notes line, unlike a release block, so the feed entry needs no content
// element.
constexpr std::string_view kCommit =
    "提交说明：Fix it\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";
// The location may contain {base}, as Site() uses it, because the server's address is not yet
// known when the routes are built.
ScriptedResponse Redirect(std::string status, std::string location) {
  ScriptedResponse r;
  r.status = std::move(status);
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// ok: both feeds; chainN: N redirects ending at ok; the others as their names say.
std::vector<std::pair<std::string, ScriptedResponse>> Site() {
  // The relative location under /moved climbs from /moved/p/ to the root, so it lands on
  // /ok/p/releases.atom.
  std::vector<std::pair<std::string, ScriptedResponse>> routes = {
      {"/ok/p/releases.atom", AtomResponse(kReleasesFeed)},
      {"/ok/p/commits.atom", AtomResponse(kCommitsFeed)},
      {"/moved/p/releases.atom", Redirect("302 Found", "../../ok/p/releases.atom")},
      {"/auth/p/releases.atom", AtomResponse(kReleasesFeed)},
      {"/auth/p/commits.atom", AtomResponse(kCommitsFeed)},
      {"/cookie/p/commits.atom", AtomResponse(kCommitsFeed)},
  };
  // The body is a valid feed, so only the status can make this pass fail.
  ScriptedResponse teapot = AtomResponse(kReleasesFeed);
  teapot.status = "418 I'm a teapot";
  routes.emplace_back("/teapot/p/releases.atom", teapot);
  ScriptedResponse gzip_releases = AtomResponse(kReleasesFeed), gzip_commits = AtomResponse(kCommitsFeed);
  gzip_releases.gzip = gzip_commits.gzip = true;
  routes.emplace_back("/gzip/p/releases.atom", gzip_releases);
  routes.emplace_back("/gzip/p/commits.atom", gzip_commits);
  // Path=/ covers the commits address too, so a client that kept cookies between passes would send
  // this one back.
  ScriptedResponse cookie = AtomResponse(kReleasesFeed);
  cookie.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
  routes.emplace_back("/cookie/p/releases.atom", cookie);
  // Absolute and relative locations, and two of the redirect statuses, alternate.
  for (const int n : {9, 10}) {
    const std::string prefix = "/chain" + std::to_string(n) + "/";
    for (int i = 1; i <= n; ++i) {
      // The first hop must have the address the binary itself builds from {base}/chainN/p; the
      // later ones are plain numbers. For n = 9 the path is p/releases.atom, 2, 3 and so on to 9,
      // then /ok/p/releases.atom.
      const std::string from = i == 1 ? prefix + "p/releases.atom" : prefix + std::to_string(i);
      const std::string to = i == n ? "/ok/p/releases.atom" : prefix + std::to_string(i + 1);
      // Odd hops answer 301 and even ones 307; every third hop gives a location without scheme and
      // host. In the chain of nine, hops 3, 6 and 9 are the relative ones.
      routes.emplace_back(from, Redirect(i % 2 ? "301 Moved Permanently" : "307 Temporary Redirect",
                                         i % 3 ? "{base}" + to : to));
    }
  }
  return routes;
}

// The targets a chain of n redirects visits, its end included when it is followed.
std::vector<E2eRequest> Chain(int n, bool followed) {
  // Must mirror the naming in Site(). Chain(9, true) gives nine redirecting targets plus the feed,
  // and Chain(10, false) gives ten redirecting targets and no feed, so both expect exactly ten
  // requests.
  const std::string prefix = "/chain" + std::to_string(n) + "/";
  std::vector<E2eRequest> targets = {{prefix + "p/releases.atom"}};
  for (int i = 2; i <= n; ++i) targets.push_back({prefix + std::to_string(i)});
  if (followed) targets.push_back({"/ok/p/releases.atom"});
  return targets;
}

// A failed releases pass: the fetch's own line, then the pass's line with the address it was given.
std::string ReleasesFailure(const std::string& address, const std::string& error) {
  // The error appears twice, alone and then after the address. Callers pass the address with its
  // password already replaced by ***, since that is the form to be shown.
  return error + "\n解析发布版本时出错: " + address + " " + error + "\n";
}

// The whole releases pass comes before the commits pass. The gzip, cookie, authentication and TLS
// cases share this text, so none of them may alter what is reported.
const std::string kBoth = Cat({kReleasesHeader, kRelease, kCommitsHeader, kCommit});
// The report files hold the blocks alone, without the headers printed on standard output.
const std::vector<E2eFile> kBothFiles = {{"releases.atom", std::string(kRelease)},
                                         {"commits.atom", std::string(kCommit)}};

TEST(E2eFetch, RequestsAsTheServerSeesThem) {
  // The error names the address that was refused, not the one the chain started from; the line
  // after it in ReleasesFailure() names the starting address.
  const std::string tenth_refused = "Get \"{base}/ok/p/releases.atom\": stopped after 10 redirects";
  const std::string dead_feed = "http://alice:***@{dead}/p/releases.atom";
  const std::string stranger_feed = "{base}/o/p/releases.atom";
  // Cases with -all that fail in the releases pass expect no commits request. The cookie case
  // lists the second request's headers in full, so a Cookie header would show as a difference. The
  // malformed addresses point at the live server yet expect zero connections, which proves they
  // are refused before connecting. The stranger case expects one hello but no request: the
  // handshake starts, and nothing is sent once the certificate is refused.
  const E2eCase kCases[] = {
      {.name = "nine redirects followed",
       .routes = Site(),
       .args = {"-u", "{base}/chain9/p", "-r"},
       .out = Cat({kReleasesHeader, kRelease}),
       .files = {{"releases.atom", std::string(kRelease)}},
       .requests = Chain(9, true)},
      {.name = "the tenth redirect refused",
       .routes = Site(),
       .args = {"-u", "{base}/chain10/p", "-r"},
       .out = ReleasesFailure("{base}/chain10/p/releases.atom", tenth_refused),
       .requests = Chain(10, false)},
      {.name = "a status error with an unusual reason phrase",
       .routes = Site(),
       .args = {"-u", "{base}/teapot/p", "-all"},
       .out = ReleasesFailure("{base}/teapot/p/releases.atom", "http error: 418 I'm a teapot"),
       .requests = Targets({"/teapot/p/releases.atom"})},
      {.name = "both feeds gzip-compressed",
       .routes = Site(),
       .args = {"-u", "{base}/gzip/p", "-all"},
       .out = kBoth,
       .files = kBothFiles,
       .requests = {{{"/gzip/p/releases.atom", {{"Accept-Encoding", "gzip"}}},
                     {"/gzip/p/commits.atom", {{"Accept-Encoding", "gzip"}}}}}},
      {.name = "a cookie is not sent back by the commits pass, on a connection of its own",
       .routes = Site(),
       .args = {"-u", "{base}/cookie/p", "-all"},
       .out = kBoth,
       .files = kBothFiles,
       .requests = {{{"/cookie/p/releases.atom"},
                     {"/cookie/p/commits.atom",
                      {},
                      std::vector<std::string>{"Accept-Encoding: gzip", "Host: {host}",
                                               "User-Agent: repofeed/1.0"}}}},
       .connections = 2},
      {.name = "basic authentication from the address",
       .routes = Site(),
       .args = {"-u", "http://alice:s3cret@{host}/auth/p", "-all"},
       .out = kBoth,
       .files = kBothFiles,
       .requests = {{{"/auth/p/releases.atom", {{"Authorization", "Basic YWxpY2U6czNjcmV0"}}},
                     {"/auth/p/commits.atom", {{"Authorization", "Basic YWxpY2U6czNjcmV0"}}}}}},
      {.name = "the password never shown",
       .args = {"-u", "http://alice:s3cret@{dead}/p", "-r"},
       .out =
           ReleasesFailure(dead_feed, "Get \"" + dead_feed +
                                          "\": Failed to connect to 127.0.0.1 port {dead_port} after N ms: "
                                          "Couldn't connect to server"),
       .elapsed_as_n = true},
      // No authority without the two slashes, but the password was meant as one all the same.
      {.name = "the password never shown in an address without a host",
       .args = {"-u", "http:/alice:s3cret@{host}/p", "-r"},
       .out = ReleasesFailure("http:/alice:***@{host}/p/releases.atom",
                              "Get \"http:/alice:***@{host}/p/releases.atom\": no host in request URL"),
       .connections = 0},
      // Without a scheme the name reads as one; the password is hidden all the same.
      {.name = "the password never shown in an address without a scheme",
       .args = {"-u", "alice:s3cret@{host}/p", "-r"},
       .out =
           ReleasesFailure("alice:***@{host}/p/releases.atom",
                           "Get \"alice:***@{host}/p/releases.atom\": unsupported protocol scheme \"alice\""),
       .connections = 0},
      {.name = "a referer on the redirected request",
       .routes = Site(),
       .args = {"-u", "{base}/moved/p", "-r"},
       .out = Cat({kReleasesHeader, kRelease}),
       .files = {{"releases.atom", std::string(kRelease)}},
       .requests = {{{"/moved/p/releases.atom", {{"Referer", std::nullopt}}},
                     {"/ok/p/releases.atom", {{"Referer", "{base}/moved/p/releases.atom"}}}}}},
      // Trusting the test CA, where that can be arranged, shows that the refusal is about the
      // chain and not about a missing trust store.
      {.name = "a server another CA signed is refused",
       .routes = {{"/o/p/releases.atom", AtomResponse(kReleasesFeed)}},
       .serve = E2eServe::kHttpsStranger,
       .args = {"-u", "{base}/o/p", "-all"},
       .trust = E2eTrust::kTestCaIfPossible,
       .out = ReleasesFailure(stranger_feed, "Get \"" + stranger_feed +
                                                 "\": SSL certificate problem: unable to get local issuer "
                                                 "certificate"),
       .requests = Targets({}),
       .check = [](const E2eRun& run) { EXPECT_EQ(1u, run.server.Hellos().size()); }},
  };
  RunE2eCases(kCases);
}

TEST(E2eFetch, FetchesBothFeedsFromAServerTheTestCaSigned) {
  RunE2eCase({.routes = {{"/o/p/releases.atom", AtomResponse(kReleasesFeed)},
                         {"/o/p/commits.atom", AtomResponse(kCommitsFeed)}},
              .serve = E2eServe::kHttps,
              .args = {"-u", "{base}/o/p", "-all"},
              .trust = E2eTrust::kTestCa,
              .out = kBoth,
              .files = kBothFiles,
              .requests = Targets({"/o/p/releases.atom", "/o/p/commits.atom"}),
              .check = [](const E2eRun& run) {
                const std::vector<TlsHello> hellos = run.server.Hellos();
                // An ASSERT, because with no hellos recorded the loop below would check nothing
                // and still pass.
                ASSERT_EQ(2u, hellos.size());  // one connection per pass
                for (const TlsHello& hello : hellos) {
                  // The client must offer no ALPN protocols at all.
                  EXPECT_EQ(std::vector<std::string>{}, hello.alpn);
                  // TLS 1.3 is offered ahead of 1.2, and nothing older. The extra parentheses keep
                  // the macro from splitting its argument at the comma inside the braces.
                  EXPECT_EQ((std::vector<std::string>{"TLSv1.3", "TLSv1.2"}), hello.versions);
                }
              }});
}

}  // namespace
