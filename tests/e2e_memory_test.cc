// tests/e2e_memory_test.cc - documents whose cost could multiply, read by the binary under
// an address-space limit. What a run holds must follow the body and what it reports, so a
// limit far below what the multiplied cost would need still lets the run finish soundly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

// 256 MiB: the binary with its libraries and a body of about a megabyte fit with room to
// spare; one resolved megabyte-long link per entry would need gigabytes.
constexpr rlim_t kAddressSpaceLimit = rlim_t{256} << 20;

constexpr int kEntries = 2000;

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
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  const std::vector<std::string> kArgs = {"-u", "{base}/feed", "-n", "2", "-o", "out"};
  const std::string kLinks = ReleaseBlock("t0", "", kBase + "/x") + ReleaseBlock("t1", "", kBase + "/x");
  const std::string kHtml = ReleaseBlock("t0", "<a href=\"" + kBase + "/y\">z</a>", "") +
                            ReleaseBlock("t1", "<a href=\"" + kBase + "/y\">z</a>", "");
  const E2eCase kCases[] = {
      {.name = "atom links",
       .routes = {{"/feed", AtomResponse(AtomLinks())}},
       .args = kArgs,
       .given = {GivenDir("out")},
       .address_space_limit = kAddressSpaceLimit,
       .out = Cat({kReleasesHeader, kLinks}),
       .files = {{"out/releases.atom", kLinks}}},
      {.name = "atom html content",
       .routes = {{"/feed", AtomResponse(AtomHtml())}},
       .args = kArgs,
       .given = {GivenDir("out")},
       .address_space_limit = kAddressSpaceLimit,
       .out = Cat({kReleasesHeader, kHtml}),
       .files = {{"out/releases.atom", kHtml}}},
      {.name = "rss links from href",
       .routes = {{"/feed", AtomResponse(RssHrefs())}},
       .args = kArgs,
       .given = {GivenDir("out")},
       .address_space_limit = kAddressSpaceLimit,
       .out = Cat({kReleasesHeader, kLinks}),
       .files = {{"out/releases.atom", kLinks}}},
  };
  RunE2eCases(kCases);
}

// Every entry reported (-n all) and every entry's content a megabyte once its links are
// resolved: together far more than the limit allows, so the run finishes only if each
// entry's texts go once its block is written. Standard output is counted, not kept, and
// the report file is a link to /dev/null, so neither the test nor the disk holds it all.
TEST(E2eMemory, EveryEntryReportedHoldsOneEntryAtATime) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  // 96 MiB: the binary, the body and a few entries' texts fit; all of them do not.
  constexpr rlim_t kWideLimit = rlim_t{96} << 20;
  constexpr int kWideEntries = 128;
  constexpr int kLinksPerEntry = 100;
  const std::string base = "http://h/" + std::string(10000, 'b');
  std::string content_raw;
  std::string content;
  for (int i = 0; i < kLinksPerEntry; ++i) {
    content_raw += "&lt;a href=\"y\"&gt;z&lt;/a&gt;";
    content += "<a href=\"" + base + "/y\">z</a>";
  }
  std::string doc = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"" + base + "\">";
  size_t out_bytes = kReleasesHeader.size();
  for (int i = 0; i < kWideEntries; ++i) {
    const std::string tag = "t" + std::to_string(i);
    doc += "<entry><title>" + tag + "</title><updated>2024-01-31T08:05:09Z</updated><content type=\"html\">" +
           content_raw + "</content></entry>";
    out_bytes += ReleaseBlock(tag, content, "").size();
  }
  doc += "</feed>";
  ASSERT_GT(out_bytes, kWideLimit);
  const E2eCase kCase = {
      .name = "atom, all entries",
      .routes = {{"/feed", AtomResponse(doc)}},
      .args = {"-u", "{base}/feed", "-n", "1000000", "-o", "."},
      .given = {GivenLink("releases.atom", "/dev/null")},
      .shell = "\"$0\" \"$@\" | wc -c",
      .address_space_limit = kWideLimit,
      .out = std::to_string(out_bytes) + "\n",
  };
  RunE2eCase(kCase);
}

}  // namespace
