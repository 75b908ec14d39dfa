// feed/json_feed_test.cc - JSON Feed items as read, and the messages of refused documents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/feed_testing.h"
#include "feed/json_feed.h"

namespace {

// Checks the JSON Feed reader by tables, where a row pairs a body with the entries it must give or
// the message it must be refused with. Items and Failures hand their rows to ExpectEntries and
// ExpectFailure; SyntaxFaults and EveryOffsetInABlock call the reader directly through ReadWith,
// and ContentsUnescapedFromTheBody calls the unescaper through UnescapeWith. Those last three run
// each row once per scan backend against a single expected result, which is how the two backends
// are held alike. The tests share only constants and helpers, so they can run in any order.
struct Case {
  const char* what;
  std::string doc;
  std::vector<WantEntry> want;
};

// JSON Feed times are held as the date parser returns them, offset included.
Timestamp At(int64_t utc_seconds, int32_t offset) { return Timestamp{utc_seconds, 0, offset}; }

// The reader looks at strings with the target's own scan backend; tests hold the portable
// one to the same readings.
enum class Scan { Native, Portable };
// A test that loops over this array covers both backends; a backend added to Scan needs a place
// here and a branch in ReadWith and UnescapeWith, whose conditionals take whatever is not Native
// as Portable.
constexpr Scan kScans[] = {Scan::Native, Scan::Portable};

// Copies `doc` into a shared body, because the reader takes shared ownership rather than a view.
// The pointer made here ends with the call, while callers read contents from the returned entries
// later, so an entry whose content still waits on the body has to hold its own share of it.
Result<std::vector<FeedEntry>> ReadWith(Scan with, const std::string& doc) {
  const auto body = std::make_shared<const std::string>(doc);
  return with == Scan::Native ? ReadJsonFeed(body) : ReadJsonFeed(body, scan::Portable{});
}

// `quoted` must include both quotes and be a string the reader would accept. The result is a
// string of its own, so the caller may pass a temporary.
std::string UnescapeWith(Scan with, std::string_view quoted) {
  return with == Scan::Native ? UnescapeJsonString(quoted) : UnescapeJsonString(quoted, scan::Portable{});
}

TEST(JsonFeed, Items) {
  // The first row writes this moment as 08:05:09+08:00. Taking off the eight hours gives 00:05:09
  // UTC, and the offset is expected beside it as 8 * 3600 = 28800 seconds.
  const int64_t jan31 = Utc(2024, 1, 31, 0, 5, 9).unix_seconds;
  // An expected entry lists title, content, link and time, in that order. An item yields an entry
  // even when nothing in it is usable: the null element in the "null leaves values empty" row
  // still counts, so two entries are expected there. Types are judged only for keys the reader
  // uses at that level, which is why a numeric "title" beside "items" passes while one inside an
  // item is refused in Failures.
  const std::vector<Case> cases = {
      {"a full item, time as returned",
       R"({"version":"https://jsonfeed.org/version/1.1","items":[{"id":"1","title":"T",
          "content_html":"<p>h</p>","content_text":"t","url":"http://e.com/1",
          "external_url":"http://e.com/x","date_published":"2024-01-31T08:05:09+08:00",
          "date_modified":"2025-01-01T00:00:00Z"}]})",
       {{"T", "<p>h</p>", "http://e.com/1", At(jan31, 8 * 3600)}}},
      {"an empty content_html gives way to content_text",
       R"({"items":[{"content_html":"","content_text":"plain"}]})",
       {{"", "plain", "", std::nullopt}}},
      {"content_text alone", R"({"items":[{"content_text":"plain"}]})", {{"", "plain", "", std::nullopt}}},
      {"date_modified never stands in",
       R"({"items":[{"date_modified":"2024-01-31T08:05:09Z"}]})",
       {{"", "", "", std::nullopt}}},
      {"an unreadable or empty date leaves the time absent",
       R"({"items":[{"date_published":"soon"},{"date_published":""}]})",
       {{"", "", "", std::nullopt}, {"", "", "", std::nullopt}}},
      {"keys are matched without regard to case",
       R"({"ITEMS":[{"Title":"t","URL":"u","Content_HTML":"h"}]})",
       {{"t", "h", "u", std::nullopt}}},
      {"strings as decoded: escapes resolved, no trimming or entity decoding",
       R"({"items":[{"title":" a &amp; \u00e9\n<![CDATA[x]]> "}]})",
       {{" a &amp; \xC3\xA9\n<![CDATA[x]]> ", "", "", std::nullopt}}},
      {"null leaves values empty",
       R"({"items":[{"title":null,"url":null,"content_html":null,"date_published":null},null]})",
       {{"", "", "", std::nullopt}, {"", "", "", std::nullopt}}},
      {"null items", R"({"items":null})", {}},
      {"no items", R"({"title":"feed"})", {}},
      {"unknown keys of any type are ignored",
       R"({"title":5,"author":{"name":["x",{"y":null}]},"items":[{"id":7,"tags":[1,2],"attachments":
          [{"url":3}],"title":"t"}],"expired":false})",
       {{"t", "", "", std::nullopt}}},
      {"items keep their order",
       R"({"items":[{"title":"1"},{"title":"2"},{"title":"3"}]})",
       {{"1", "", "", std::nullopt}, {"2", "", "", std::nullopt}, {"3", "", "", std::nullopt}}},
      {"white space around the object",
       " \n\t{\"items\":[{\"title\":\"t\"}]}\r\n ",
       {{"t", "", "", std::nullopt}}},
      // The grammar allows both; UTF-8 text can only hold a lone surrogate as U+FFFD.
      {"an escaped lone surrogate reads as U+FFFD, a pair as its character",
       R"({"items":[{"title":"\ud83d\ude00 \ud83d","url":"\udc00x\uD800\u0041"}]})",
       {{"\xF0\x9F\x98\x80 \xEF\xBF\xBD", "",
         "\xEF\xBF\xBDx\xEF\xBF\xBD"
         "A",
         std::nullopt}}},
      {"a number beyond the range of a double in an unknown key",
       R"({"id":1e400,"items":[{"id":-123456789e99999,"title":"t"}]})",
       {{"t", "", "", std::nullopt}}},
  };
  for (const Case& c : cases) {
    // Names the row in any failure raised inside ExpectEntries, where the source position alone
    // would be the same for all rows.
    SCOPED_TRACE(c.what);
    ExpectEntries(c.doc, c.want);
  }
}

// What a user sees: through recognition, only bodies that begin with one whole object reach
// the reader, so a wrong type, the bytes before the object and the text after it.
TEST(JsonFeed, Failures) {
  struct Failure {
    const char* what;
    // A std::string rather than a char pointer, since two rows hold a zero byte and must give
    // their length. In the first, 13 is the zero byte plus the 12 bytes of {"items":[]}; without
    // the length the literal would end at once and the body would be empty.
    std::string doc;
    std::string message;
  };
  const Failure kFailures[] = {
      {"a number where a string is expected", "{\"items\":[\n  {\"title\":\"ok\",\"url\":12}]}",
       "type error at line 2, column 23: \"url\" must be a string, not a number"},
      {"an object where a string is expected", R"({"items":[{"content_html":{}}]})",
       "type error at line 1, column 27: \"content_html\" must be a string, not an object"},
      {"a string where items are expected", R"({"items":"none"})",
       "type error at line 1, column 10: \"items\" must be an array, not a string"},
      {"an array as an item", R"({"items":[[]]})",
       "type error at line 1, column 11: an element of \"items\" must be an object, not an array"},
      {"a boolean date", R"({"items":[{"date_modified":true}]})",
       "type error at line 1, column 28: \"date_modified\" must be a string, not a boolean"},
      {"a huge number where a string is expected", R"({"items":[{"title":1e400}]})",
       "type error at line 1, column 20: \"title\" must be a string, not a number"},
      {"a key in capitals is named as the reader knows it", R"({"items":[{"URL":false}]})",
       "type error at line 1, column 18: \"url\" must be a string, not a boolean"},
      {"a wrong type comes before the text after the object", R"({"items":[{"title":1}]} x)",
       "type error at line 1, column 20: \"title\" must be a string, not a number"},
      // Two numbers side by side are no JSON, whatever the range of the second.
      {"a number beyond a double right after another", R"({"items":[],"n":9-2e758})",
       "Failed to detect feed type"},
      {"text after the object", R"({"items":[]} x)",
       "parse error at line 1, column 14: text after the JSON object"},
      {"a second object after the first", "{\"items\":[]}\n{}",
       "parse error at line 2, column 1: text after the JSON object"},
      {"a byte-order mark is not passed over", "\xEF\xBB\xBF{\"items\":[]}",
       "parse error at line 1, column 1: unexpected byte-order mark; expected '{'"},
      {"nor is one after white space", " \xEF\xBB\xBF{\"items\":[]}",
       "parse error at line 1, column 2: expected '{'"},
      {"nor a zero byte", std::string("\0{\"items\":[]}", 13),
       "parse error at line 1, column 1: expected '{'"},
      {"a zero byte after the object", std::string("{\"items\":[]}\n \0{}", 17),
       "parse error at line 2, column 2: unexpected zero byte; expected end of input"},
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.what);
    ExpectFailure(f.doc, f.message);
  }
}

// Bodies that recognition refuses never reach the reader from ReadFeed; read on their own,
// each fault is named at the first byte that cannot be read.
TEST(JsonFeed, SyntaxFaults) {
  struct Fault {
    const char* what;
    std::string doc;
    std::string message;
  };
  const Fault kFaults[] = {
      {"an empty body", "", "parse error at line 1, column 1: unexpected end of input"},
      {"a body cut short", R"({"items":[{"title":"t"})",
       "parse error at line 1, column 24: unexpected end of input"},
      {"a string cut short", R"({"items":[{"title":"t)",
       "parse error at line 1, column 22: unexpected end of input"},
      {"another value as the feed", " [1]",
       "type error at line 1, column 2: the feed must be an object, not an array"},
      {"null as the feed", "null", "type error at line 1, column 1: the feed must be an object, not a null"},
      {"no value after a key", R"({"a":})", "parse error at line 1, column 6: expected a JSON value"},
      {"no value in an array", R"({"a":[1,]})", "parse error at line 1, column 9: expected a JSON value"},
      {"no item", R"({"items":[}])", "parse error at line 1, column 11: expected a JSON value"},
      {"a misspelt literal", R"({"a":nul})", "parse error at line 1, column 6: expected true, false or null"},
      {"a bare minus", R"({"a":-x})", "parse error at line 1, column 7: expected a digit in a number"},
      {"no digit after the point", R"({"a":1.})",
       "parse error at line 1, column 8: expected a digit in a number"},
      {"no digit in the exponent", R"({"a":1e+})",
       "parse error at line 1, column 9: expected a digit in a number"},
      {"a key that is no string", R"({1:2})",
       "parse error at line 1, column 2: expected a key in double quotes"},
      {"a comma before the end", R"({"a":1,})",
       "parse error at line 1, column 8: expected a key in double quotes"},
      {"no colon", R"({"a" 1})", "parse error at line 1, column 6: expected ':' after a key"},
      {"no comma between members", "{\n  \"a\": 1\n  \"b\": 2\n}",
       "parse error at line 3, column 3: expected ',' or '}' in an object"},
      {"no comma between elements", R"({"a":[1 2]})",
       "parse error at line 1, column 9: expected ',' or ']' in an array"},
      {"no comma between items", R"({"items":[{} {}]})",
       "parse error at line 1, column 14: expected ',' or ']' in an array"},
      {"a leading zero ends a number", R"({"a":01})",
       "parse error at line 1, column 7: expected ',' or '}' in an object"},
      {"an unknown escape", R"({"a":"x\q"})", "parse error at line 1, column 8: invalid escape in a string"},
      {"a short \\u escape", R"({"a":"\u12g4"})",
       "parse error at line 1, column 7: invalid escape in a string"},
      {"a raw tab", "{\"a\":\"a\tb\"}",
       "parse error at line 1, column 8: unescaped control character in a string"},
      {"invalid UTF-8", "{\"a\":\"a\xC3\x28\"}",
       "parse error at line 1, column 8: invalid UTF-8 in a string"},
      {"a surrogate written in UTF-8", "{\"a\":\"\xED\xA0\x80\"}",
       "parse error at line 1, column 7: invalid UTF-8 in a string"},
      {"bytes outside strings", "{\"a\":1,\xC3\xA9}",
       "parse error at line 1, column 8: expected a key in double quotes"},
      // A scalar is read before its type is judged, a container is not.
      {"a fault in a scalar comes before its type", R"({"items":[{"title":1.}]})",
       "parse error at line 1, column 22: expected a digit in a number"},
      {"a number beyond a double is read before what follows it", R"({"items":[{"title":-1e400e5}]})",
       "type error at line 1, column 20: \"title\" must be a string, not a number"},
      {"a number ends where its form does", R"({"items":[{"title":01}]})",
       "type error at line 1, column 20: \"title\" must be a string, not a number"},
      {"a container's type is known from its first byte", R"({"items":[{"title":{"x":)",
       "type error at line 1, column 20: \"title\" must be a string, not an object"},
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    // Recognition and reading must agree on syntax: a body with a parse error here may not be
    // recognised as an object. Rows that expect a type error are exempt, since a wrong type alone
    // does not make an object malformed.
    EXPECT_FALSE(StartsWithJsonObject(f.doc) && f.message.starts_with("parse"));
    for (const Scan with : kScans) {
      const Result<std::vector<FeedEntry>> got = ReadWith(with, f.doc);
      // ASSERT rather than EXPECT, as the error is meaningful only after a failed read; it leaves
      // the whole test, so later rows do not run.
      ASSERT_FALSE(got.Ok());
      EXPECT_EQ(f.message, got.error.message);
    }
  }
}

// Strings are scanned and copied in blocks of up to 64 bytes: escapes and faults at every
// offset in one, runs of backslashes of either length across a block's end, and the end of
// the body at every offset. Both scans must read each body alike, and name the same byte.
TEST(JsonFeed, EveryOffsetInABlock) {
  // An empty `message` marks a body that must read, and only then are `title` and `content`
  // compared; rows that expect a fault leave both empty.
  struct BlockCase {
    std::string what;
    std::string doc;
    std::string message;  // empty: the body reads, and its one item has `title` and `content`
    std::string title;
    std::string content;
  };
  // "parse error at line 1, column C: reason" for the byte at `offset`.
  const auto at = [](size_t offset, std::string_view reason) {
    return "parse error at line 1, column " + std::to_string(offset + 1) + ": " + std::string(reason);
  };
  const std::string kControl = "unescaped control character in a string";
  const std::string kEscape = "invalid escape in a string";
  const std::string kUtf8 = "invalid UTF-8 in a string";
  const std::string kEnd = "unexpected end of input";
  // This and kTitle end just after an opening quote, so whatever is appended starts the string, at
  // offset 27 for a content and 20 for a title. Both kinds are tried because a content is checked
  // but left in the body until it is read.
  const std::string kContent = R"({"items":[{"content_html":")";
  const std::string kTitle = R"({"items":[{"title":")";
  std::vector<BlockCase> cases;
  // 72 is a full block of 64 and 8 more, so the bytes after the padding fall on every offset in a
  // block and also just past its end.
  for (size_t n = 0; n < 72; ++n) {
    const std::string pad(n, 'p');
    // The runs of backslashes test both parities. Seven before a quote make three backslashes and
    // an escaped quote, so the string goes on; the four at the end make two backslashes and escape
    // nothing, so with no padding the closing quote right after them must still end the string.
    // The three UTF-8 bytes sit in a literal of their own because a raw string would not resolve
    // \x.
    const std::string written =
        pad + R"(\"<a href=\"x\">\n\u00e9\uD83D\uDE00\\)" + "\xE4\xB8\xAD" + R"(\\\\\\\"x\\\\)" + pad;
    const std::string text =
        pad + "\"<a href=\"x\">\n\xC3\xA9\xF0\x9F\x98\x80\\\xE4\xB8\xAD\\\\\\\"x\\\\" + pad;
    cases.push_back({"escapes after padding",
                     kTitle + written + R"(","content_html":")" + written + R"("}]})", "", text, text});
    // The content has no escapes, but the title's may fall in the block where the content ends.
    // They must not be counted towards the content, which has to come out as the bare padding.
    cases.push_back({"escapes in the string after a content",
                     kContent + pad + R"(","title":"\"\\\n\u00e9\\"}]})", "", "\"\\\n\xC3\xA9\\", pad});
    // E4 opens a three-byte character and 28 cannot continue it; the fault belongs to the opening
    // byte, not to the 28.
    std::string doc = kContent + pad + "\xE4\x28\"}]}";
    cases.push_back({"invalid UTF-8", doc, at(doc.find('\xE4'), kUtf8), {}, {}});
    doc = kContent + pad + "\x01\"}]}";
    cases.push_back({"a raw control", doc, at(doc.find('\x01'), kControl), {}, {}});
    // Three backslashes and an x: the first two are one escaped backslash, so the search finds the
    // third, two bytes after the padding. A scan that lost count across a block's end would name
    // another byte or accept the string.
    doc = kContent + pad + R"(\\\x"}]})";
    cases.push_back({"a bad escape after an escaped backslash", doc, at(doc.find("\\x"), kEscape), {}, {}});
    doc = kContent + pad + R"(\u00g0"}]})";
    cases.push_back({"a short unicode escape", doc, at(doc.find("\\u"), kEscape), {}, {}});
    // The first fault in the text is named, whatever a block finds first.
    doc = kContent + pad + "\x01\\x\"}]}";
    cases.push_back({"a control before a bad escape", doc, at(doc.find('\x01'), kControl), {}, {}});
    doc = kContent + pad + "\\x\xFF\"}]}";
    cases.push_back({"a bad escape before invalid UTF-8", doc, at(doc.find("\\x"), kEscape), {}, {}});
    // What follows the closing quote in its block belongs to what comes next.
    doc = kContent + pad + "\",\\x\"}]}";
    cases.push_back({"a backslash after the string",
                     doc,
                     at(doc.find("\\x"), "expected a key in double quotes"),
                     {},
                     {}});
    // There are as many backslashes as padding bytes, so n sets both their place and their parity.
    // For n = 2 they pair up and the body of 31 bytes ends inside the string, at column 32; for n
    // = 3 the last of 33 bytes is an escape with nothing after it, and that backslash, at column
    // 33, is the fault.
    doc = kContent + pad + std::string(n, '\\');
    cases.push_back({"a passed string cut short after backslashes",
                     doc,
                     n % 2 == 0 ? at(doc.size(), kEnd) : at(doc.size() - 1, kEscape),
                     {},
                     {}});
    // Two bytes of a three-byte character: this counts as invalid UTF-8 at its first byte, hence
    // size - 2, and not as an unexpected end of input.
    doc = kContent + pad + "\xE4\xB8";
    cases.push_back({"a passed string cut short in a character", doc, at(doc.size() - 2, kUtf8), {}, {}});
    doc = kTitle + pad;
    cases.push_back({"a string cut short", doc, at(doc.size(), kEnd), {}, {}});
    doc = kTitle + pad + "\\";
    cases.push_back({"a string cut short after a backslash", doc, at(doc.size() - 1, kEscape), {}, {}});
    doc = kTitle + pad + "\xE4\xB8";
    cases.push_back({"a string cut short in a character", doc, at(doc.size() - 2, kUtf8), {}, {}});
    doc = kTitle + pad + "\\u00";
    cases.push_back({"a string cut short in an escape", doc, at(doc.size() - 4, kEscape), {}, {}});
    // The body ends two bytes after the escape, so the scan meets the end of the body at every
    // offset. The string sits under an unknown key, and the one empty item must still be returned.
    cases.push_back({"a last string", R"({"items":[{}],"x":")" + pad + R"(\n"})", "", "", ""});
  }
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.doc);
    for (const Scan with : kScans) {
      SCOPED_TRACE(with == Scan::Native ? "native scan" : "portable scan");
      const Result<std::vector<FeedEntry>> got = ReadWith(with, c.doc);
      if (!c.message.empty()) {
        ASSERT_FALSE(got.Ok());
        EXPECT_EQ(c.message, got.error.message);
        continue;
      }
      ASSERT_TRUE(got.Ok()) << got.error.message;
      // Has to stop the test on a mismatch, because the lines after it index the first entry.
      ASSERT_EQ(1u, got->size());
      EXPECT_EQ(c.title, FinishText((*got)[0].title));
      EXPECT_EQ(c.content, FinishText((*got)[0].content));
    }
  }
}

// A content is unescaped from the body when first read, a block at a time into chunks:
// escapes at every offset of a block, texts that end in one, and texts over many chunks.
TEST(JsonFeed, ContentsUnescapedFromTheBody) {
  struct Unit {
    const char* what;
    std::string written;  // between the quotes
    std::string text;
  };
  const Unit kUnits[] = {
      {"plain", "abc", "abc"},
      {"one-letter escapes", R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {"markup", R"(<a href=\"x\">\n)", "<a href=\"x\">\n"},
      {"characters and pairs", R"(\u00e9\uD83D\uDE00\u4e2d)", "\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"},
      {"lone surrogates", R"(\uD800\u0041\udc00)",
       "\xEF\xBF\xBD"
       "A\xEF\xBF\xBD"},
      {"UTF-8 as written", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Unit& u : kUnits) {
    SCOPED_TRACE(u.what);
    // At 700 repeats the texts run from 2100 bytes for the plain unit to 9100 for the markup,
    // enough to fill more than one block many times over.
    for (const size_t repeat : {size_t{1}, size_t{3}, size_t{700}}) {
      // The shift moves escapes across block boundaries. The one-letter unit is 16 bytes as
      // written, so shifts 0 to 15 together with the repeats start it at every offset of a 64-byte
      // block.
      for (size_t at = 0; at < 20; ++at) {
        std::string written(at, 'p');
        std::string text(at, 'p');
        for (size_t r = 0; r < repeat; ++r) {
          written += u.written;
          text += u.text;
        }
        // Cut to 80 bytes, since the longest `written` has 24 * 700 + 19 = 16819 and would swamp
        // the failure message.
        SCOPED_TRACE(written.substr(0, 80));
        for (const Scan with : kScans) EXPECT_EQ(text, UnescapeWith(with, "\"" + written + "\""));
      }
    }
  }
}

}  // namespace
