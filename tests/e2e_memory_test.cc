// tests/e2e_memory_test.cc - documents whose cost could multiply, read by the binary under
// an address-space limit. What a run holds must follow the body and what it reports, so a
// limit far below what the multiplied cost would need still lets the run finish soundly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/http_server.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// 256 MiB: the binary with its libraries and a body of about a megabyte fit with room to
// spare; one resolved megabyte-long link per entry would need gigabytes.
constexpr size_t kAddressSpaceLimit = size_t{256} << 20;

constexpr int kEntries = 2000;

struct HostileCase {
  const char* what;
  std::string body;
  std::string want_out;  // standard output of a run with -n 2
};

std::string ReleaseBlock(const std::string& tag, const std::string& content, const std::string& link) {
  return "发布版本：" + tag + "\n发布时间：2024-01-31 16:05:09\n发布说明：" + content + "\n版本链接：" +
         link + "\n\n";
}

// A megabyte-long xml:base on the root, in effect for every entry.
const std::string kBase = "http://h/" + std::string(1000000, 'a');

std::string AtomLinks() {
  std::string doc = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"" + kBase + "\">";
  for (int i = 0; i < kEntries; ++i) {
    doc += "<entry><title>t" + std::to_string(i) +
           "</title><updated>2024-01-31T08:05:09Z</updated><link href=\"x\"/></entry>";
  }
  return doc + "</feed>";
}

std::string AtomHtml() {
  std::string doc = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"" + kBase + "\">";
  for (int i = 0; i < kEntries; ++i) {
    doc += "<entry><title>t" + std::to_string(i) +
           "</title><updated>2024-01-31T08:05:09Z</updated>"
           "<content type=\"html\">&lt;a href=\"y\"&gt;z&lt;/a&gt;</content></entry>";
  }
  return doc + "</feed>";
}

std::string RssHrefs() {
  std::string doc = "<rss xml:base=\"" + kBase + "\"><channel>";
  for (int i = 0; i < kEntries; ++i) {
    doc += "<item><title>t" + std::to_string(i) +
           "</title><pubDate>Wed, 31 Jan 2024 08:05:09 +0000</pubDate><link href=\"x\"/></item>";
  }
  return doc + "</channel></rss>";
}

TEST(E2eMemory, LongBaseOverManyEntriesStaysBounded) {
  const std::string header = "=== 发布版本信息 ===\n";
  const HostileCase kCases[] = {
      {"atom links", AtomLinks(),
       header + ReleaseBlock("t0", "", kBase + "/x") + ReleaseBlock("t1", "", kBase + "/x")},
      {"atom html content", AtomHtml(),
       header + ReleaseBlock("t0", "<a href=\"" + kBase + "/y\">z</a>", "") +
           ReleaseBlock("t1", "<a href=\"" + kBase + "/y\">z</a>", "")},
      {"rss links from href", RssHrefs(),
       header + ReleaseBlock("t0", "", kBase + "/x") + ReleaseBlock("t1", "", kBase + "/x")},
  };
  HttpServer server;
  ASSERT_EQ("", server.error());
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string target = std::string("/") + c.what;
    for (char& ch : target) ch = ch == ' ' ? '-' : ch;
    ScriptedResponse response;
    response.body = c.body;
    server.Route(target, response);

    const TempDir out;
    ProcessOptions run;
    run.argv = {RepofeedBinary(), "-u", server.Url(target), "-n", "2", "-o", out.path()};
    run.timeout = std::chrono::seconds(20);
    run.address_space_limit = kAddressSpaceLimit;
    const ProcessResult got = RunProcess(run);
    ASSERT_EQ("", got.error);
    EXPECT_FALSE(got.timed_out);
    EXPECT_EQ(0, got.signal);
    EXPECT_EQ(0, got.exit_code);
    EXPECT_EQ("", got.err);
    EXPECT_TRUE(got.out == c.want_out)
        << "standard output differs; its first 300 bytes: " << got.out.substr(0, 300);
  }
}

}  // namespace
