// tests/e2e_fetch_test.cc - the request settings seen from outside: the binary against
// loopback HTTP and HTTPS servers, checked by its standard output, its report files and
// the requests that reached the servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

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
constexpr std::string_view kCommit =
    "提交说明：Fix it\n"
    "提交时间：2024-03-01 00:00:00\n"
    "详细链接：https://github.com/o/p/commit/abc\n"
    "\n";
constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out += p;
  return out;
}

ScriptedResponse Feed(std::string_view body) {
  ScriptedResponse r;
  r.headers = {{"Content-Type", "application/atom+xml; charset=utf-8"}};
  r.body = std::string(body);
  return r;
}

ScriptedResponse Redirect(std::string status, std::string location) {
  ScriptedResponse r;
  r.status = std::move(status);
  r.headers = {{"Location", std::move(location)}};
  return r;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// libcurl puts elapsed times into some causes; everything else is compared byte for byte.
std::string WithoutTimes(const std::string& text) {
  static const std::regex kTime("[0-9]+ (ms|milliseconds)");
  return std::regex_replace(text, kTime, "N $1");
}

struct Outcome {
  std::string out;                      // standard output, times replaced by N
  std::optional<std::string> releases;  // out/releases.atom, nullopt when absent
  std::optional<std::string> commits;   // out/commits.atom
};

// Runs the binary with `args` and "-o out" in a fresh directory holding an empty out/.
Outcome RunRepofeed(std::vector<std::string> args, const std::string& trust_dir = "") {
  const TempDir cwd;
  std::filesystem::create_directory(cwd.Join("out"));
  ProcessOptions options;
  options.argv = {RepofeedBinary()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.argv.insert(options.argv.end(), {"-o", "out"});
  options.cwd = cwd.path();
  options.trust_dir = trust_dir;
  options.timeout = std::chrono::seconds(30);
  const ProcessResult got = RunProcess(options);
  EXPECT_EQ("", got.error);
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ("", got.err);
  EXPECT_EQ(0, got.exit_code);
  Outcome outcome{WithoutTimes(got.out), std::nullopt, std::nullopt};
  bool ok = false;
  std::string text = ReadFile(cwd.Join("out/releases.atom"), &ok);
  if (ok) outcome.releases = text;
  text = ReadFile(cwd.Join("out/commits.atom"), &ok);
  if (ok) outcome.commits = text;
  return outcome;
}

struct RunCase {
  std::string name;
  std::vector<std::string> args;
  std::string want_out;
  std::optional<std::string> want_releases, want_commits;
  std::function<void(const std::vector<RecordedRequest>&)> check;  // may be empty
};

TEST(E2eFetch, RequestsAsTheServerSeesThem) {
  HttpServer server;
  ASSERT_EQ("", server.error());
  const std::string base = server.Url("");
  server.Route("/ok/p/releases.atom", Feed(kReleasesFeed));
  server.Route("/ok/p/commits.atom", Feed(kCommitsFeed));
  // Chains of 9 and 10 redirects, each ending at /ok/p/releases.atom.
  for (const int n : {9, 10}) {
    const std::string prefix = "/chain" + std::to_string(n) + "/";
    for (int i = 1; i <= n; ++i) {
      const std::string from = i == 1 ? prefix + "p/releases.atom" : prefix + std::to_string(i);
      const std::string to = i == n ? "/ok/p/releases.atom" : prefix + std::to_string(i + 1);
      server.Route(
          from, Redirect(i % 2 ? "301 Moved Permanently" : "307 Temporary Redirect", i % 3 ? base + to : to));
    }
  }
  ScriptedResponse teapot = Feed(kReleasesFeed);
  teapot.status = "418 I'm a teapot";
  server.Route("/teapot/p/releases.atom", teapot);
  ScriptedResponse gzip_releases = Feed(kReleasesFeed), gzip_commits = Feed(kCommitsFeed);
  gzip_releases.gzip = gzip_commits.gzip = true;
  server.Route("/gzip/p/releases.atom", gzip_releases);
  server.Route("/gzip/p/commits.atom", gzip_commits);
  ScriptedResponse cookie = Feed(kReleasesFeed);
  cookie.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
  server.Route("/cookie/p/releases.atom", cookie);
  server.Route("/cookie/p/commits.atom", Feed(kCommitsFeed));
  server.Route("/auth/p/releases.atom", Feed(kReleasesFeed));
  server.Route("/auth/p/commits.atom", Feed(kCommitsFeed));
  server.Route("/moved/p/releases.atom", Redirect("302 Found", "../../ok/p/releases.atom"));

  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string tenth_refused = "Get \"" + base + "/ok/p/releases.atom\": stopped after 10 redirects";
  const std::string teapot_error = "http error: 418 I'm a teapot";
  DeadPort dead;
  const std::string dead_feed =
      "http://alice:***@127.0.0.1:" + std::to_string(dead.port()) + "/p/releases.atom";
  const std::string dead_error = "Get \"" + dead_feed + "\": Failed to connect to 127.0.0.1 port " +
                                 std::to_string(dead.port()) + " after N ms: Couldn't connect to server";

  const RunCase cases[] = {
      {"nine redirects followed",
       {"-u", base + "/chain9/p", "-r"},
       Cat({kReleasesHeader, kRelease}),
       std::string(kRelease),
       std::nullopt,
       [&](const std::vector<RecordedRequest>& requests) {
         ASSERT_EQ(10u, requests.size());
         EXPECT_EQ("/ok/p/releases.atom", requests.back().target);
       }},
      {"the tenth redirect refused",
       {"-u", base + "/chain10/p", "-r"},
       tenth_refused + "\n解析发布版本时出错: " + base + "/chain10/p/releases.atom " + tenth_refused + "\n",
       std::nullopt,
       std::nullopt,
       [](const std::vector<RecordedRequest>& requests) { EXPECT_EQ(10u, requests.size()); }},
      {"a status error with an unusual reason phrase",
       {"-u", base + "/teapot/p", "-all"},
       teapot_error + "\n解析发布版本时出错: " + base + "/teapot/p/releases.atom " + teapot_error + "\n",
       std::nullopt,
       std::nullopt,
       nullptr},
      {"both feeds gzip-compressed",
       {"-u", base + "/gzip/p", "-all"},
       Cat({kReleasesHeader, kRelease, kCommitsHeader, kCommit}),
       std::string(kRelease),
       std::string(kCommit),
       [](const std::vector<RecordedRequest>& requests) {
         ASSERT_EQ(2u, requests.size());
         for (const RecordedRequest& r : requests) EXPECT_EQ("gzip", r.Header("Accept-Encoding"));
       }},
      {"a cookie is not sent back by the commits pass",
       {"-u", base + "/cookie/p", "-all"},
       Cat({kReleasesHeader, kRelease, kCommitsHeader, kCommit}),
       std::string(kRelease),
       std::string(kCommit),
       [&](const std::vector<RecordedRequest>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_EQ("/cookie/p/commits.atom", requests[1].target);
         EXPECT_EQ(std::nullopt, requests[1].Header("Cookie"));
         EXPECT_NE(requests[0].connection, requests[1].connection);
         EXPECT_EQ(
             (std::vector<std::string>{"Accept-Encoding: gzip", "Host: " + host, "User-Agent: repofeed/1.0"}),
             Sorted(requests[1].header_lines));
       }},
      {"basic authentication from the address",
       {"-u", "http://alice:s3cret@" + host + "/auth/p", "-all"},
       Cat({kReleasesHeader, kRelease, kCommitsHeader, kCommit}),
       std::string(kRelease),
       std::string(kCommit),
       [](const std::vector<RecordedRequest>& requests) {
         ASSERT_EQ(2u, requests.size());
         for (const RecordedRequest& r : requests) {
           EXPECT_EQ("Basic YWxpY2U6czNjcmV0", r.Header("Authorization"));
         }
       }},
      {"the password never shown",
       {"-u", "http://alice:s3cret@127.0.0.1:" + std::to_string(dead.port()) + "/p", "-r"},
       dead_error + "\n解析发布版本时出错: " + dead_feed + " " + dead_error + "\n",
       std::nullopt,
       std::nullopt,
       nullptr},
      {"a referer on the redirected request",
       {"-u", base + "/moved/p", "-r"},
       Cat({kReleasesHeader, kRelease}),
       std::string(kRelease),
       std::nullopt,
       [&](const std::vector<RecordedRequest>& requests) {
         ASSERT_EQ(2u, requests.size());
         EXPECT_EQ(std::nullopt, requests[0].Header("Referer"));
         EXPECT_EQ(base + "/moved/p/releases.atom", requests[1].Header("Referer"));
       }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t seen = server.Requests().size();
    const Outcome got = RunRepofeed(c.args);
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ(c.want_releases, got.releases);
    EXPECT_EQ(c.want_commits, got.commits);
    const std::vector<RecordedRequest> all = server.Requests();
    if (c.check) c.check(std::vector<RecordedRequest>(all.begin() + static_cast<long>(seen), all.end()));
  }
}

class E2eFetchTls : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<TestCa> trusted = CreateTestCa(dir_.path(), "trusted", "repofeed test CA");
    ASSERT_TRUE(trusted.Ok()) << trusted.error.message;
    Result<TestCa> stranger = CreateTestCa(dir_.path(), "stranger", "repofeed unrelated CA");
    ASSERT_TRUE(stranger.Ok()) << stranger.error.message;
    trusted_ = *trusted;
    stranger_ = *stranger;
  }

  TempDir dir_;
  TestCa trusted_, stranger_;
};

TEST_F(E2eFetchTls, FetchesBothFeedsFromAServerTheTestCaSigned) {
  std::string why;
  if (!TrustNamespaceAvailable(&why)) GTEST_SKIP() << why;
  HttpServer server({trusted_.server_cert_path, trusted_.server_key_path});
  ASSERT_EQ("", server.error());
  server.Route("/o/p/releases.atom", Feed(kReleasesFeed));
  server.Route("/o/p/commits.atom", Feed(kCommitsFeed));
  const Outcome got = RunRepofeed({"-u", server.Url("/o/p"), "-all"}, trusted_.trust_dir);
  EXPECT_EQ(Cat({kReleasesHeader, kRelease, kCommitsHeader, kCommit}), got.out);
  EXPECT_EQ(std::string(kRelease), got.releases);
  EXPECT_EQ(std::string(kCommit), got.commits);
  EXPECT_EQ(2u, server.Requests().size());
  const std::vector<TlsHello> hellos = server.Hellos();
  ASSERT_EQ(2u, hellos.size());  // one connection per pass
  for (const TlsHello& hello : hellos) {
    EXPECT_EQ(std::vector<std::string>{}, hello.alpn);
    EXPECT_EQ((std::vector<std::string>{"TLSv1.3", "TLSv1.2"}), hello.versions);
  }
}

TEST_F(E2eFetchTls, RefusesAServerAnotherCaSigned) {
  // Trusting the test CA, when that can be arranged, shows that the refusal is about the
  // chain and not about a missing trust store.
  std::string trust_dir;
  if (TrustNamespaceAvailable(nullptr)) trust_dir = trusted_.trust_dir;
  HttpServer server({stranger_.server_cert_path, stranger_.server_key_path});
  ASSERT_EQ("", server.error());
  server.Route("/o/p/releases.atom", Feed(kReleasesFeed));
  const std::string feed = server.Url("/o/p/releases.atom");
  const std::string error =
      "Get \"" + feed + "\": SSL certificate problem: unable to get local issuer certificate";
  const Outcome got = RunRepofeed({"-u", server.Url("/o/p"), "-all"}, trust_dir);
  EXPECT_EQ(error + "\n解析发布版本时出错: " + feed + " " + error + "\n", got.out);
  EXPECT_EQ(std::nullopt, got.releases);
  EXPECT_EQ(std::nullopt, got.commits);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(1u, server.Hellos().size());
}

}  // namespace
