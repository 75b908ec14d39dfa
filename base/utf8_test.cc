// base/utf8_test.cc - UTF-8 decoding, validation and white space trimming.
#include "base/utf8.h"
#include "base/utf8_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(Utf8, AppendAndDecodeRoundTrip) {
  for (char32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    std::string s;
    AppendUtf8(s, cp);
    size_t len;
    EXPECT_EQ(static_cast<int32_t>(cp), DecodeUtf8At(s, 0, &len));
    EXPECT_EQ(s.size(), len);
  }
}

TEST(Utf8, FindInvalid) {
  struct Case {
    std::string_view in;
    size_t want;
  };
  static const Case kCases[] = {
      {"plain ascii text that is longer than eight bytes", std::string_view::npos},
      {"中文", std::string_view::npos},
      {"abcdefgh\xff", 8},        // after the eight-byte fast path
      {"ab\xc0\x80", 2},          // overlong NUL
      {"ab\xed\xa0\x80", 2},      // surrogate
      {"ab\xf4\x90\x80\x80", 2},  // above U+10FFFF
      {"ab\xe4\xb8", 2},          // truncated at the end
      {"\xe4\xb8\x41", 0},        // bad continuation
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, FindInvalidUtf8(c.in));
  }
}

// The fast paths take ASCII in blocks: a fault is found at every offset in and past a block.
TEST(Utf8, FindInvalidAtEveryOffset) {
  for (size_t at = 0; at < 80; ++at) {
    SCOPED_TRACE(at);
    const std::string ascii(at, 'a');
    EXPECT_EQ(at, FindInvalidUtf8(ascii + "\xff" + std::string(40, 'b')));
    EXPECT_EQ(at + 3, FindInvalidUtf8(ascii + "\xe4\xb8\xad\xc0\x80" + std::string(40, 'b')));
    EXPECT_EQ(std::string_view::npos, FindInvalidUtf8(ascii + "\xe4\xb8\xad" + std::string(at, 'b')));
  }
}

// The XML reader checks stretches as short as the space between two tags: every length up
// to past the widest block, with a fault or a character at each place in it, and cut short.
TEST(Utf8, FindInvalidShortStretches) {
  static constexpr std::string_view kInserts[] = {
      "\xff", "\x80", "\xe4\xb8\xad", "\xe4\xb8", "\xc3\xa9", "\xf0\x9f\x8e\x89", "\xed\xa0\x80"};
  for (size_t size = 0; size <= 72; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (const std::string_view insert : kInserts) {
        SCOPED_TRACE(testing::Message() << size << " " << at << " " << insert.size());
        std::string text(size, 'a');
        text.replace(at, std::min(insert.size(), size - at), insert);
        EXPECT_EQ(FindInvalidOneAtATime(text), FindInvalidUtf8(text));
        const std::string_view view(text);
        EXPECT_EQ(FindInvalidOneAtATime(view.substr(0, size)), FindInvalidUtf8(view.substr(0, size)));
      }
    }
  }
}

TEST(Utf8, TrimUnicodeSpace) {
  struct Case {
    std::string_view in, want;
  };
  static const Case kCases[] = {
      {"  \n\t title \r\n ", "title"},
      {"\xc2\xa0\xe3\x80\x80x y\xe2\x80\x83", "x y"},  // no-break, ideographic, em space
      {"\xc2\x85x", "x"},                              // next line
      {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},              // zero-width space is not white space
      {"   ", ""},
      {"\xff ", "\xff"},  // invalid bytes are kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, TrimUnicodeSpace(c.in));
  }
}
