// feed/feed_reader_test.cc - feed kind recognition and what ReadFeed refuses.
#include "feed/feed_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/feed_testing.h"

namespace {

using std::string_literals::operator""s;

const char* KindName(FeedKind kind) {
  switch (kind) {
    case FeedKind::Unknown:
      return "unknown";
    case FeedKind::Atom:
      return "atom";
    case FeedKind::Rss:
      return "rss";
    case FeedKind::Json:
      return "json";
  }
  return "?";
}

TEST(DetectFeedKind, Table) {
  struct Case {
    std::string body;
    FeedKind want;
  };
  const Case kCases[] = {
      // body                                                       // kind
      {"", FeedKind::Unknown},
      {" \t\r\n\xEF\xBB\xBF\xFE\xFF"s + '\0', FeedKind::Unknown},  // only skipped bytes
      {"<html><body>no</body></html>", FeedKind::Unknown},
      {"<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", FeedKind::Atom},
      {"\xEF\xBB\xBF\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed>", FeedKind::Atom},
      {"\xBB\xEF\0\xFF <feed/>"s, FeedKind::Atom},  // the skipped bytes in any order
      {"\v<feed/>", FeedKind::Unknown},             // other white space is not skipped
      {"\f{}", FeedKind::Unknown},
      {"\xEF\xBB\xBE<feed/>", FeedKind::Unknown},  // nor other bytes of that range
      {"<rss version=\"2.0\"><channel/></rss>", FeedKind::Rss},
      {"<RSS/>", FeedKind::Rss},
      {"<RDF/>", FeedKind::Rss},
      {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>", FeedKind::Rss},
      {"<atom:feed xmlns:atom=\"urn:not-atom\"/>", FeedKind::Atom},  // the namespace is not examined
      {"<x:rss/>", FeedKind::Rss},
      {"<entry/>", FeedKind::Unknown},
      {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE feed><?pi x?>text<feed/>", FeedKind::Atom},
      {"<?xml version=\"1.1\"?><feed/>", FeedKind::Unknown},
      {"<?xml version=\"1.0\" encoding=\"no-such-label\"?><feed/>", FeedKind::Unknown},
      {"<?xml version=\"1.0\" encoding=\"\"?><feed/>", FeedKind::Unknown},
      {"<?xml version=\"1.0\" encoding=\" Latin1 \"?><feed/>", FeedKind::Atom},
      {"<!-- unterminated <feed/>", FeedKind::Unknown},  // broken markup before the root
      {"<feed", FeedKind::Unknown},
      {"<feed><entry>", FeedKind::Atom},                   // nothing after the root's start tag is examined
      {"\xFF\xFE<\0f\0e\0e\0d\0>\0"s, FeedKind::Unknown},  // UTF-16 is not sniffed
      {"{}", FeedKind::Json},
      {"\xEF\xBB\xBF {\"items\":[]}", FeedKind::Json},
      {"{\"a\":[1,{\"b\":null}]} and then anything", FeedKind::Json},
      {"{\"a\":\"\\ud800\",\"b\":1e999}", FeedKind::Json},  // refused by some readers, yet well-formed
      {"{\"a\":\"\\udc00\\ud800x\",\"b\":-1e-999}", FeedKind::Json},
      // What follows the object is not looked at, even in the block its last string ends in.
      {"{\"a\":\"" + std::string(40, 'b') + "\"}\\x" + std::string(40, ' '), FeedKind::Json},
      {"{}\0"s, FeedKind::Json},
      {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", FeedKind::Json},
      {"{\"a\":" + std::string(100000, '[') + std::string(99999, ']') + "}", FeedKind::Unknown},
      {"{\"a\":\"\xC3\x28\"}", FeedKind::Unknown},      // invalid UTF-8
      {"{\"a\":\"\xED\xA0\x80\"}", FeedKind::Unknown},  // a surrogate in UTF-8
      {"{\"a\":\"\xC0\xAF\"}", FeedKind::Unknown},      // an overlong form
      {"{\"a\":\"\t\"}", FeedKind::Unknown},            // a raw control
      {"{\"a\":\0}"s, FeedKind::Unknown},
      {"{\"a\":1e}", FeedKind::Unknown},
      {"{\"a\":01e999}", FeedKind::Unknown},
      {"{\"a\":\"\\ud80\"}", FeedKind::Unknown},
      {"{\"a\":", FeedKind::Unknown},
      {"{\"a\" 1}", FeedKind::Unknown},
      {"[{}]", FeedKind::Unknown},
      {"feed", FeedKind::Unknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    EXPECT_STREQ(KindName(c.want), KindName(DetectFeedKind(c.body)));
  }
}

TEST(ReadFeed, UnrecognisedBodies) {
  for (const std::string& body : {""s, "<html/>"s, "[1]"s, "<?xml version=\"2.0\"?><rss/>"s}) {
    SCOPED_TRACE(body);
    ExpectFailure(body, "Failed to detect feed type");
  }
}

TEST(ReadFeed, ParsesFromTheFirstByte) {
  // Recognition looks past a UTF-16 byte-order mark; the parse does not.
  const Result<std::vector<FeedEntry>> got = ReadFeed("\xFF\xFE<feed/>");
  ASSERT_FALSE(got.Ok());
  EXPECT_EQ("XML syntax error on line 1: invalid UTF-8", got.error.message);
  // A UTF-8 byte-order mark is character data before the root.
  ExpectEntries("\xEF\xBB\xBF<feed><entry><title>t</title></entry></feed>", {{"t", "", "", std::nullopt}});
  // So are blank lines ahead of the declaration.
  ExpectEntries(
      "\r\n\n<?xml version=\"1.0\" encoding=\"latin1\"?>\n<rss><item><title>\xE9</title></item></rss>",
      {{"\xC3\xA9", "", "", std::nullopt}});
}

TEST(ReadFeed, DeclaredEncodings) {
  struct Case {
    const char* what;
    std::string doc;
    std::string title;
  };
  const Case kCases[] = {
      {"iso-8859-1 is read as windows-1252",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><feed><entry><title>caf\xE9 "
       "\x80</title></entry></feed>",
       "caf\xC3\xA9 \xE2\x82\xAC"},
      {"a label is trimmed and compared without case",
       "<?xml version='1.0' encoding=' KOI8-R '?>\n<rss><channel><item><title>\xC4\xC1</title></item>"
       "</channel></rss>",
       "\xD0\xB4\xD0\xB0"},
      {"Shift_JIS",
       "<?xml version=\"1.0\" "
       "encoding=\"shift_jis\"?><feed><entry><title>\x93\xfa\x96\x7b</title></entry></feed>",
       "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"utf-8 in any case is taken as it stands",
       "<?xml version=\"1.0\" encoding=\"UtF-8\"?><feed><entry><title>\xC3\xA9</title></entry></feed>",
       "\xC3\xA9"},
      {"any other UTF-8 label goes through its decoder",
       "<?xml version=\"1.0\" encoding=\"utf8\"?><feed><entry><title>a\xFF</title></entry></feed>",
       "a\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ExpectEntries(c.doc, {{c.title, "", "", std::nullopt}});
  }
  // Without conversion, bytes that are not UTF-8 break the document.
  ExpectFailure("<?xml version=\"1.0\" encoding=\"utf-8\"?><feed><entry><title>a\xFF</title></entry></feed>",
                "XML syntax error on line 1: invalid UTF-8");
  // The converted document keeps the body's line numbers.
  ExpectFailure("\n<?xml version=\"1.0\"\n encoding=\"windows-1252\"?>\n<feed>\n\xE9</x>",
                "XML syntax error on line 5: unexpected end element </x>");
}

}  // namespace

namespace {

// Contents are decoded from the document only when finished, so the entries must keep
// it: the body given to the reader is gone long before the texts are finished, and a
// converted document stands in for its body.
TEST(ReadOwnedFeed, ContentsOutliveTheBody) {
  struct Case {
    const char* what;
    std::string body;
    std::string content;
  };
  const Case kCases[] = {
      {"atom html",
       "<feed><entry><content type=\"html\">&lt;p&gt;A &amp;amp; B&lt;/p&gt;</content></entry></feed>",
       "<p>A &amp; B</p>"},
      {"atom under a base",
       "<feed xml:base=\"http://e.com/d/\"><entry><content type=\"html\">&lt;a href=\"x\"&gt;y&lt;/a&gt;"
       "</content></entry></feed>",
       "<a href=\"http://e.com/d/x\">y</a>"},
      {"rss",
       "<rss xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><item>"
       "<content:encoded><![CDATA[<b>x</b>]]> &amp;</content:encoded></item></channel></rss>",
       "<b>x</b> &"},
      {"converted rss",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss xmlns:content="
       "\"http://purl.org/rss/1.0/modules/content/\"><item><content:encoded>\x80</content:encoded>"
       "</item></rss>",
       "\u20AC"},
      {"json", R"({"items":[{"content_html":"<i>\u00e9</i>\n"}]})", "<i>\u00e9</i>\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Result<std::vector<FeedEntry>> got = ReadOwnedFeed(std::string(c.body));
    ASSERT_TRUE(got.Ok()) << got.error.message;
    ASSERT_EQ(1u, got->size());
    // A copy finishes on its own and agrees; so does the text moved out of the list.
    const FeedEntry copy = got->front();
    std::vector<FeedEntry> moved = std::move(*got);
    EXPECT_EQ(c.content, FinishText(copy.content));
    EXPECT_EQ(c.content, FinishText(std::move(moved.front().content)));
  }
}

}  // namespace
