// report/print_test.cc - which bytes a terminal sees escaped, and that Print keeps bytes elsewhere.
#include "report/print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(EscapeControls, ShowsControlsAndKeepsText) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case kCases[] = {
      {"plain ASCII", "v1.2.0 <b>&amp;</b> ~!", "v1.2.0 <b>&amp;</b> ~!"},
      {"line feed and tab stay", "a\tb\nc\n", "a\tb\nc\n"},
      {"the program's own labels stay", "发布版本：v1\n", "发布版本：v1\n"},
      {"letters of every script stay", "Ünïcødé ελληνικά русский 日本語 한국어 עברית 😀",
       "Ünïcødé ελληνικά русский 日本語 한국어 עברית 😀"},
      // Continuation bytes in the C1 range inside printable characters: U+4E00 is
      // E4 B8 80, U+201B is E2 80 9B, U+00A0 is C2 A0.
      {"C1-range continuation bytes stay", "\xE4\xB8\x80 \xE2\x80\x9B \xC2\xA0",
       "\xE4\xB8\x80 \xE2\x80\x9B \xC2\xA0"},
      {"escape sequence", "\x1b[2Jcleared", "\\x1b[2Jcleared"},
      {"window title set", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"clipboard write (OSC 52)", "\x1b]52;c;ZWNobyBoaQ==\x1b\\", "\\x1b]52;c;ZWNobyBoaQ==\\x1b\\"},
      {"NUL, first and last C0", std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f"},
      {"carriage return, backspace, vertical tab, form feed", "x\ry\bz\v\f", "x\\x0dy\\x08z\\x0b\\x0c"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 CSI",
       "\xC2\x9B"
       "31mred",
       "\\u009b31mred"},
      {"first and last C1", "\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
      {"C1 OSC with ST",
       "\xC2\x9D"
       "0;t\xC2\x9C",
       "\\u009d0;t\\u009c"},
      {"no C1 past U+009F", "\xC2\xA0\xC2\xBF", "\xC2\xA0\xC2\xBF"},
      // Invalid UTF-8 stays as read: a UTF-8 terminal shows a replacement mark for
      // it and runs no control function; a control byte after a broken lead byte is
      // still shown as an escape.
      {"invalid bytes stay", "\x9B\xFF\xC0\x9B\xE0\x80\x9B", "\x9B\xFF\xC0\x9B\xE0\x80\x9B"},
      {"lead byte before a control", "\xC2\x1b[0m", "\xC2\\x1b[0m"},
      {"lead byte at the end", "ab\xC2", "ab\xC2"},
      {"backslash is not doubled", "C:\\x1b", "C:\\x1b"},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, EscapeControls(c.in));
  }
}

TEST(Print, KeepsTheBytesOnAStreamThatIsNoTerminal) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  ASSERT_NE(nullptr, out);
  const std::string text = "\x1b]52;c;eA==\x07\xC2\x9B\n";
  Print(out, text);
  Print(out, "");
  // Flushed by Print itself: the bytes are there before the stream is closed.
  EXPECT_EQ(text, std::string(buf, size));
  std::fclose(out);
  std::free(buf);
}

}  // namespace
