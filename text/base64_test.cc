// text/base64_test.cc - tests for strict standard Base64.
#include "text/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(DecodeBase64, Valid) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  static constexpr Case kCases[] = {
      // input                     // decoded
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9v\r\nYmFy\n", "foobar"},  // line breaks ignored
      {"\nZ\rm\n9\r\nv", "foo"},     // ... anywhere
      {"Zg=\n=", "f"},               // even inside the padding
      {"Zm8=\r\n", "fo"},
      {"\r\n", ""},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAEC/w==", std::string_view("\x00\x01\x02\xFF", 4)},
      {"5Lit5paH", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"Zh==", "f"},  // leftover bits are not checked
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    const std::optional<std::string> got = DecodeBase64(c.in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(c.want, *got);
  }
}

TEST(DecodeBase64, Invalid) {
  static constexpr std::string_view kCases[] = {
      "Zg",   // missing pad
      "Zm8",  // missing pad
      "Zg=",  // short pad
      "Z",          "Zm9vY",
      "Zm9v YmFy",  // a space is not a line break
      "Zm9v\tYmFy",
      "Zm9-",  // URL-safe alphabet
      "Zm9_",
      "Zg==Zg==",  // data after padding
      "Zg==\nZm8=",
      "Zm8==",  // too much padding
      "Z===",       "====",  "=", "Zm9v=", "Zm9v\xC3\xA9", "plain text", std::string_view("Zg=\0", 4),
  };
  for (std::string_view in : kCases) {
    SCOPED_TRACE(in);
    EXPECT_FALSE(DecodeBase64(in).has_value());
  }
}

TEST(DecodeBase64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Encoded with the reference alphabet, 76 characters a line.
  const std::string_view encoded =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
      "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\r\n"
      "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq\r\n"
      "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj\r\n"
      "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  const std::optional<std::string> got = DecodeBase64(encoded);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(bytes, *got);
}

}  // namespace
