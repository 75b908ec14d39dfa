// base/quote_test.cc - quoting and password redaction in messages.
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(Quote, Table) {
  struct Case {
    std::string_view in, want;
  };
  static const Case kCases[] = {
      // input                         // expected
      {"", "\"\""},
      {"https://github.com/a/b", "\"https://github.com/a/b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there\nnew", "\"tab\\there\\nnew\""},
      {std::string_view("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"中文 ok", "\"中文 ok\""},      // printable non-ASCII stands as it is
      {"\xff\xfe", "\"\\xff\\xfe\""},  // invalid UTF-8, byte by byte
      {"\xe4\xb8", "\"\\xe4\\xb8\""},  // truncated sequence
      {"a\xc2\xa0"
       "b",
       "\"a\\u00a0b\""},                        // no-break space is not printable
      {"\xe2\x80\x8b", "\"\\u200b\""},          // zero-width space
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // tag character
      {"\xc2\x85", "\"\\u0085\""},              // C1 control
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, Quote(c.in));
  }
}

TEST(RedactPassword, Table) {
  struct Case {
    std::string_view in, want;
  };
  static const Case kCases[] = {
      {"https://github.com/a/b", "https://github.com/a/b"},
      {"https://user:secret@host/x", "https://user:***@host/x"},
      {"https://user@host/x", "https://user@host/x"},               // no password
      {"https://u:p@ss@host/x?y=@z", "https://u:***@host/x?y=@z"},  // last @ of the authority
      {"http://u:@host", "http://u:***@host"},                      // empty password is still one
      {"http://host/path@x:y", "http://host/path@x:y"},             // "@" in the path only
      {"github.com/a/b", "github.com/a/b"},
      {"//me:pw@h/x", "//me:***@h/x"},                     // no scheme in front
      {"host/x?r=http://a:b@c", "host/x?r=http://a:b@c"},  // "://" inside the query
      {"git+ssh://u:p@h", "git+ssh://u:***@h"},
      // Without the two slashes there is no authority, but the password is still meant as one.
      {"http:/user:topsecret@host/feed", "http:/user:***@host/feed"},
      {"http:user:topsecret@host/feed", "http:user:***@host/feed"},
      {"https:///user:topsecret@host/feed", "https:///user:***@host/feed"},
      {"http:user@host/feed", "http:user@host/feed"},
      {"http:/host/path@x:y", "http:/host/path@x:y"},
      {"localhost:8080/a:b@c", "localhost:8080/a:b@c"},  // "@" after the port, in the path
      {"http:", "http:"},
      // Without a scheme the name reads as one, and the password as a path: still hidden.
      {"user:topsecret@host/feed", "user:***@host/feed"},
      {"User:pw@host", "User:***@host"},
      {"user:@host", "user:***@host"},
      {"HTTP:user@host/feed", "HTTP:user@host/feed"},  // a scheme this program fetches: a user name
      {"user:/pw@host", "user:/pw@host"},              // slashes after the colon: a path
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, RedactPassword(c.in));
  }
}

TEST(PositionOf, Table) {
  struct Case {
    std::string_view text;
    size_t offset, line, column;
  };
  static const Case kCases[] = {
      {"", 0, 1, 1},       {"abc", 0, 1, 1},
      {"abc", 2, 1, 3},    {"abc", 3, 1, 4},  // the end, where a text that stops short fails
      {"ab\ncd", 2, 1, 3},                    // the line feed is the last byte of its line
      {"ab\ncd", 3, 2, 1}, {"a\n\n\nb", 4, 4, 1},
      {"a\r\nb", 3, 2, 1},                                // a carriage return is a byte like any other
      {"a\rb", 2, 1, 3},   {"\xE4\xB8\xAD\nx", 3, 1, 4},  // columns count bytes, not characters
      {"a\nb", 9, 2, 8},  // past the end: the last line, the column counted on
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" at " << c.offset);
    const TextPosition at = PositionOf(c.text, c.offset);
    EXPECT_EQ(c.line, at.line);
    EXPECT_EQ(c.column, at.column);
  }
}
