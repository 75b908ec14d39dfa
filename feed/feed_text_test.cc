// feed/feed_text_test.cc - the text-construct rows: which type and mode read a text how.
#include <gtest/gtest.h>

#include "feed/feed_text.h"

namespace {

// The first matching row decides, so a type can be text and name xhtml at once.
TEST(AtomTextTypeOf, Table) {
  struct Case {
    std::string_view type, mode;
    AtomTextType want;
  };
  const Case kCases[] = {
      // type                   mode        // read as
      {"", "", AtomTextType::Text},
      {"text", "", AtomTextType::Text},
      {"text/html", "", AtomTextType::Text},  // only entity-decoded
      {"text/xhtml", "", AtomTextType::TextXhtml},
      {"html", "", AtomTextType::Html},
      {"html", "base64", AtomTextType::Html},  // a type decides alone
      {"xhtml", "", AtomTextType::Xhtml},
      {"application/xhtml+xml", "", AtomTextType::Xhtml},
      {"", "escaped", AtomTextType::Base64},  // a mode without a type
      {"texts", "", AtomTextType::Base64},
      {"image/png", "", AtomTextType::Base64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " / " + std::string(c.mode));
    EXPECT_EQ(c.want, AtomTextTypeOf(c.type, c.mode));
  }
}

}  // namespace
