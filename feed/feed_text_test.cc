// feed/feed_text_test.cc - the text-construct rows, the wrapping div and Base64 decisions.
#include <gtest/gtest.h>

#include "feed/feed_parsers.h"

namespace {

TEST(HtmlMayHoldDiv, Table) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case kCases[] = {
      // text                                              // may hold a div
      {"&lt;div class=&quot;x&quot;&gt;escaped&lt;/div&gt;", false},  // GitHub's escaped notes
      {"<p>no div</p><dl><dt>d</dt></dl>", false},
      {"", false},
      {"<", false},
      {"<di", false},
      {"<div>", true},
      {"a <DiV\n>", true},
      {"<p>x</p><div", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(c.want, HtmlMayHoldDiv(c.text));
  }
}

}  // namespace
