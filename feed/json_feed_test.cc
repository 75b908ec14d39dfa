// feed/json_feed_test.cc - JSON Feed items as read, and the messages of refused documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ascii.h"
#include "feed/feed_parsers.h"
#include "feed/feed_reader.h"
#include "feed/feed_testing.h"

namespace {

struct Case {
  const char* what;
  std::string doc;
  std::vector<WantEntry> want;
};

// JSON Feed times are held as the date parser returns them, offset included.
Timestamp At(int64_t utc_seconds, int32_t offset) { return Timestamp{utc_seconds, 0, offset}; }

TEST(JsonFeed, Items) {
  const int64_t jan31 = Utc(2024, 1, 31, 0, 5, 9).unix_seconds;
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
    SCOPED_TRACE(c.what);
    ExpectEntries(c.doc, c.want);
  }
}

TEST(JsonFeed, Failures) {
  struct Failure {
    const char* what;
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
      {"text after the object", R"({"items":[]} x)",
       "[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while "
       "parsing value - invalid literal; last read: '\"items\":[]} x'; expected end of input"},
      {"a second object after the first", R"({"items":[]}{})",
       "[json.exception.parse_error.101] parse error at line 1, column 13: syntax error while "
       "parsing value - unexpected '{'; expected end of input"},
      {"a byte-order mark is not passed over", "\xEF\xBB\xBF{\"items\":[]}",
       "parse error at line 1, column 1: unexpected byte-order mark; expected '{'"},
      {"a zero byte after the object", std::string("{\"items\":[]}\n \0{}", 17),
       "parse error at line 2, column 2: unexpected zero byte; expected end of input"},
      {"a huge number where a string is expected", R"({"items":[{"title":1e400}]})",
       "type error at line 1, column 20: \"title\" must be a string, not a number"},
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.what);
    ExpectFailure(f.doc, f.message);
  }
}

}  // namespace

namespace {

// The one-pass reader must give exactly what the full reader gives whenever it accepts a
// body, and leave every other body to it. `fast` says whether it should accept.
TEST(JsonFeed, OnePassAgreesWithTheFullReader) {
  struct Agreement {
    const char* what;
    std::string doc;
    bool fast;
  };
  const Agreement kCases[] = {
      {"plain items", R"( {"items":[{"title":"t","url":"u","content_html":"h"}]} )", true},
      {"escapes, pairs and lone surrogates",
       R"({"items":[{"title":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00\uD800\u0041\uDC00z"}]})", true},
      {"escaped keys", R"({"it\u0065ms":[{"ti\u0074le":"t"}]})", true},
      {"null items and null elements", R"({"items":null,"x":{"items":[1]}})", true},
      {"a null element is an empty item", R"({"items":[null,{"title":"t"}]})", true},
      {"null keeps an earlier value", R"({"items":[{"title":"t","title":null}]})", true},
      {"a later items list replaces the earlier", R"({"items":[{"title":"1"}],"items":[{"title":"2"}]})",
       true},
      {"ignored values of every type",
       R"({"a":[1,-0.5e+3,true,false,null,"s",{"k":[{}]},[]],"items":[{"id":9,"tags":["x"],"title":"t"}]})",
       true},
      {"numbers out of range", R"({"n":1e400,"m":-123456789012345678901234567890,"items":[]})", true},
      {"UTF-8 text", "{\"items\":[{\"title\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}]}", true},
      {"date_modified is checked, not kept", R"({"items":[{"date_modified":"2024-01-31T08:05:09Z"}]})", true},
      {"dates plain, escaped, repeated and null",
       R"({"items":[{"date_published":"2024-01-31T08:05:09Z"},{"date_published":"2024-01-31T08:05:09\u005A"},)"
       R"({"date_published":"2001-01-01T00:00:00Z","date_published":"2024-02-01T10:00:00+01:00"},)"
       R"({"date_published":"2024-01-31T08:05:09Z","date_published":null},{"date_published":""}]})",
       true},
      {"a byte-order mark", "\xEF\xBB\xBF{\"items\":[]}", false},
      {"text after the object", R"({"items":[]} x)", false},
      {"a zero byte after the object", std::string("{\"items\":[]}\0", 13), false},
      {"a number where a string belongs", R"({"items":[{"title":1}]})", false},
      {"an object where items belong", R"({"items":{}})", false},
      {"a string element", R"({"items":["x"]})", false},
      {"invalid UTF-8", "{\"items\":[{\"title\":\"\xC3\x28\"}]}", false},
      {"a raw control byte", "{\"items\":[{\"title\":\"a\tb\"}]}", false},
      {"a bad escape", R"({"items":[{"title":"\x"}]})", false},
      {"a leading zero", R"({"n":01,"items":[]})", false},
      {"a bare minus", R"({"n":-,"items":[]})", false},
      {"a trailing comma", R"({"items":[],})", false},
      {"an unclosed object", R"({"items":[])", false},
      {"an array document", R"([{"items":[]}])", false},
      {"a misspelt literal", R"({"a":nul,"items":[]})", false},
  };
  std::vector<Agreement> cases(std::begin(kCases), std::end(kCases));
  // Strings are scanned and copied in blocks of up to 64 bytes: escapes and faults at every
  // offset in one, runs of backslashes of either length across a block's end.
  for (size_t at = 0; at < 72; ++at) {
    const std::string pad(at, 'p');
    const std::string text =
        pad + R"(\"<a href=\"x\">\n\u00e9\uD83D\uDE00\\)" + "\xE4\xB8\xAD" + R"(\\\\\\\"x\\\\)" + pad;
    cases.push_back({"escapes after padding",
                     R"({"items":[{"title":")" + text + R"(","content_html":")" + text + R"("}]})", true});
    cases.push_back({"invalid UTF-8 after padding",
                     R"({"items":[{"content_html":")" + pad + "\xE4\x28" + R"("}]})", false});
    cases.push_back(
        {"a raw control after padding", R"({"items":[{"content_html":")" + pad + "\x01" + R"("}]})", false});
    cases.push_back({"a bad escape after a run of backslashes",
                     R"({"items":[{"content_html":")" + pad + R"(\\\x"}]})", false});
    cases.push_back(
        {"a short unicode escape", R"({"items":[{"content_html":")" + pad + R"(\u00g0"}]})", false});
    // What follows a string in its block is read again as what it is.
    cases.push_back({"escapes in the next string",
                     R"({"items":[{"content_html":")" + pad + R"(","title":"\"\\\n\u00e9\\"}]})", true});
    cases.push_back({"a passed string cut short after a backslash",
                     R"({"items":[{"content_html":")" + pad + std::string(at, '\\'), false});
    cases.push_back({"a passed string cut short in a character",
                     R"({"items":[{"content_html":")" + pad + "\xE4\xB8", false});
    // The end of the body falls at every offset of a block, inside a string or just after one.
    cases.push_back({"a string cut short", R"({"items":[{"title":")" + pad, false});
    cases.push_back({"a string cut short after a backslash", R"({"items":[{"title":")" + pad + "\\", false});
    cases.push_back(
        {"a string cut short in a character", R"({"items":[{"title":")" + pad + "\xE4\xB8", false});
    cases.push_back({"a string cut short in an escape", R"({"items":[{"title":")" + pad + "\\u00", false});
    cases.push_back({"a last string", R"({"items":[],"x":")" + pad + R"(\n"})", true});
  }
  for (const Agreement& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.doc);
    for (const JsonScan scan : {JsonScan::Vector, JsonScan::Portable}) {
      SCOPED_TRACE(scan == JsonScan::Vector ? "vector scan" : "portable scan");
      const std::optional<std::vector<FeedEntry>> fast =
          ReadWellFormedJsonFeed(std::make_shared<const std::string>(c.doc), scan);
      EXPECT_EQ(c.fast, fast.has_value());
      if (!fast) continue;
      ASSERT_TRUE(StartsWithJsonObject(TrimAsciiSpace(c.doc)));
      const Result<std::vector<FeedEntry>> full = ReadJsonFeed(c.doc);
      ASSERT_TRUE(full.Ok()) << full.error.message;
      ASSERT_EQ(full->size(), fast->size());
      for (size_t i = 0; i < fast->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*full)[i].title, (*fast)[i].title);
        EXPECT_EQ((*full)[i].content, (*fast)[i].content);
        EXPECT_EQ((*full)[i].link, (*fast)[i].link);
        EXPECT_EQ((*full)[i].published, (*fast)[i].published);
      }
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
    for (const size_t repeat : {size_t{1}, size_t{3}, size_t{700}}) {
      for (size_t at = 0; at < 20; ++at) {
        std::string written(at, 'p');
        std::string text(at, 'p');
        for (size_t r = 0; r < repeat; ++r) {
          written += u.written;
          text += u.text;
        }
        SCOPED_TRACE(written.substr(0, 80));
        for (const JsonScan scan : {JsonScan::Vector, JsonScan::Portable}) {
          EXPECT_EQ(text, UnescapeJsonString("\"" + written + "\"", scan));
        }
      }
    }
  }
}

}  // namespace
