// text/entities_test.cc - tests for reference decoding and CDATA sections.
#include "text/entities.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(AppendCharRef, Table) {
  static constexpr Case kCases[] = {
      // reference          // appended
      {"&amp;", "&"},
      {"&AMP;", "&"},      // upper-case alias in the table
      {"&Amp;", "&Amp;"},  // names are case-sensitive
      {"&copy;", "\xC2\xA9"},
      {"&nGt;", "\xE2\x89\xAB\xE2\x83\x92"},  // two code points
      {"&fjlig;", "fj"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},  // longest name
      // Not a whole name: the longest legacy name that starts it, then the rest.
      {"&notit;", "\xC2\xACit;"},
      {"&ampx;", "&x;"},
      {"&ltx;", "<x;"},
      {"&copy2;",
       "\xC2\xA9"
       "2;"},
      {"&notin;", "\xE2\x88\x89"},  // a whole name beats its legacy prefix
      {"&amper;", "&er;"},
      // Names without ";" exist only for the legacy set.
      {"&hellip2;", "&hellip2;"},
      {"&nosuch;", "&nosuch;"},
      {"&;", "&;"},
      // Numeric references.
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41;", "A"},
      {"&#x00041;", "A"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#65abc;", "Aabc;"},  // cut short: the rest is text
      {"&#x41g;", "Ag;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#xg;", "&#xg;"},
      {"&#-1;", "&#-1;"},
      // Invalid numbers become U+FFFD.
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#xDFFF;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},  // no wrap-around
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      // 0x80 to 0x9F read as windows-1252, except the five it leaves undefined.
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#x8C;", "\xC5\x92"},
      {"&#x9F;", "\xC5\xB8"},
      {"&#x81;", "\xC2\x81"},
      {"&#x9D;", "\xC2\x9D"},
      {"&#x7F;", "\x7F"},
      {"&#xA0;", "\xC2\xA0"},
      // Other controls and noncharacters stay as they are.
      {"&#1;", "\x01"},
      {"&#xFFFE;", "\xEF\xBF\xBE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string out = "<";
    AppendCharRef(c.in, &out);
    EXPECT_EQ("<" + std::string(c.want), out);
  }
}

TEST(AppendCharRef, ControlRangeReadAsWindows1252) {
  // The whole replacement row, against the code page itself.
  static constexpr std::string_view kWant[32] = {
      "\u20AC", "\u0081", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
      "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\u008D", "\u017D", "\u008F",
      "\u0090", "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
      "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "\u009D", "\u017E", "\u0178",
  };
  for (int i = 0; i < 32; ++i) {
    const std::string ref = "&#" + std::to_string(0x80 + i) + ";";
    SCOPED_TRACE(ref);
    std::string out;
    AppendCharRef(ref, &out);
    EXPECT_EQ(kWant[i], out);
  }
}

TEST(DecodeEntities, Table) {
  static constexpr Case kCases[] = {
      // input                              // expected
      {"", ""},
      {"plain text", "plain text"},
      {"A &amp;amp; B", "A &amp; B"},  // decoded once
      {"Tom & Jerry; the rest &amp; more", "Tom & Jerry; the rest &amp; more"},
      {"&lt;p&gt;Hi&lt;/p&gt;", "<p>Hi</p>"},
      {"x &", "x &"},  // trailing & kept
      {"&", "&"},
      {"a &amp b", "a &amp b"},  // no ";" at all: the rest as written
      {"&lt;b&gt; &amp x", "<b> &amp x"},
      {"a&b;c&amp;d", "a&b;c&d"},  // unknown name kept, scanning goes on
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&&amp;", "&&amp;"},                 // "&&amp;" is one stretch, no reference
      {"&lt;&amp x &gt;", "<&amp x &gt;"},  // the stop applies from that "&"
      {"&notit; &#65;", "\xC2\xACit; A"},
      {"1&#x3C;2", "1<2"},
      {"tab\t&amp;\t", "tab\t&\t"},  // only U+0020 stops decoding
      {"&a\tb; &amp;", "&a\tb; &"},
      {"\xE4\xB8\xAD&amp;\xE6\x96\x87", "\xE4\xB8\xAD&\xE6\x96\x87"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, DecodeEntities(c.in));
  }
}

TEST(ProcessCdata, Table) {
  static constexpr Case kCases[] = {
      // input                                        // expected
      {"<![CDATA[  spaced  out  ]]>", "  spaced  out  "},
      {"<![CDATA[a &amp; <b>]]>", "a &amp; <b>"},  // contents not decoded
      {"&lt;<![CDATA[&amp;]]>&gt;<![CDATA[x]]>&amp;", "<&amp;>x&"},
      {"a<![CDATA[]]>b", "ab"},
      {"<![CDATA[x]]>]]>", "x]]>"},                    // only the first "]]>" ends it
      {"<![CDATA[<![CDATA[x]]>", "<![CDATA[x"},        // no nesting
      {"<![CDATA[x]]", "<![CDATA[x]]"},                // unterminated: plain text
      {"&amp;<![CDATA[x &amp; y", "&<![CDATA[x & y"},  // ... and decoded
      {"<![CDATA[a]]>&amp;<![CDATA[b", "a&<![CDATA[b"},
      {"no sections &amp; here", "no sections & here"},
      // Each stretch outside the sections is decoded on its own.
      {"Tom & Jerry;<![CDATA[!]]>&amp;", "Tom & Jerry;!&"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, ProcessCdata(c.in));
  }
}

TEST(DecodeEntities, LongInputsWithManyAmpersands) {
  // Each "&" starts a stretch that reaches the one ";" at the end.
  const std::string many_amps = std::string(200000, '&') + ";";
  EXPECT_EQ(many_amps, DecodeEntities(many_amps));
  std::string refs;
  std::string want;
  for (int i = 0; i < 50000; ++i) {
    refs += "&amp;&#x41;";
    want += "&A";
  }
  EXPECT_EQ(want, DecodeEntities(refs));
  EXPECT_EQ(want, ProcessCdata(refs));
}

}  // namespace
