// text/entities_test.cc - tests for reference decoding and CDATA sections.
#include "text/entities.h"
#include "text/entities_testing.h"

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

// The lookup goes by first letter: the first and last name of every letter in the
// table's byte order (rows written from Python's html.entities.html5), then names just
// outside a letter's rows, first bytes with no names, and the five XML names' neighbours.
TEST(AppendCharRef, EveryLetterFirstAndLast) {
  static constexpr Case kCases[] = {
      {"&AElig", "\xC3\x86"},
      {"&Auml;", "\xC3\x84"},
      {"&Backslash;", "\xE2\x88\x96"},
      {"&Bumpeq;", "\xE2\x89\x8E"},
      {"&CHcy;", "\xD0\xA7"},
      {"&CupCap;", "\xE2\x89\x8D"},
      {"&DD;", "\xE2\x85\x85"},
      {"&Dstrok;", "\xC4\x90"},
      {"&ENG;", "\xC5\x8A"},
      {"&ExponentialE;", "\xE2\x85\x87"},
      {"&Fcy;", "\xD0\xA4"},
      {"&Fscr;", "\xE2\x84\xB1"},
      {"&GJcy;", "\xD0\x83"},
      {"&Gt;", "\xE2\x89\xAB"},
      {"&HARDcy;", "\xD0\xAA"},
      {"&HumpEqual;", "\xE2\x89\x8F"},
      {"&IEcy;", "\xD0\x95"},
      {"&Iuml;", "\xC3\x8F"},
      {"&Jcirc;", "\xC4\xB4"},
      {"&Jukcy;", "\xD0\x84"},
      {"&KHcy;", "\xD0\xA5"},
      {"&Kscr;", "\xF0\x9D\x92\xA6"},
      {"&LJcy;", "\xD0\x89"},
      {"&Lt;", "\xE2\x89\xAA"},
      {"&Map;", "\xE2\xA4\x85"},
      {"&Mu;", "\xCE\x9C"},
      {"&NJcy;", "\xD0\x8A"},
      {"&Nu;", "\xCE\x9D"},
      {"&OElig;", "\xC5\x92"},
      {"&OverParenthesis;", "\xE2\x8F\x9C"},
      {"&PartialD;", "\xE2\x88\x82"},
      {"&Psi;", "\xCE\xA8"},
      {"&QUOT", "\""},
      {"&Qscr;", "\xF0\x9D\x92\xAC"},
      {"&RBarr;", "\xE2\xA4\x90"},
      {"&RuleDelayed;", "\xE2\xA7\xB4"},
      {"&SHCHcy;", "\xD0\xA9"},
      {"&Supset;", "\xE2\x8B\x91"},
      {"&THORN", "\xC3\x9E"},
      {"&Tstrok;", "\xC5\xA6"},
      {"&Uacute", "\xC3\x9A"},
      {"&Uuml;", "\xC3\x9C"},
      {"&VDash;", "\xE2\x8A\xAB"},
      {"&Vvdash;", "\xE2\x8A\xAA"},
      {"&Wcirc;", "\xC5\xB4"},
      {"&Wscr;", "\xF0\x9D\x92\xB2"},
      {"&Xfr;", "\xF0\x9D\x94\x9B"},
      {"&Xscr;", "\xF0\x9D\x92\xB3"},
      {"&YAcy;", "\xD0\xAF"},
      {"&Yuml;", "\xC5\xB8"},
      {"&ZHcy;", "\xD0\x96"},
      {"&Zscr;", "\xF0\x9D\x92\xB5"},
      {"&aacute", "\xC3\xA1"},
      {"&awint;", "\xE2\xA8\x91"},
      {"&bNot;", "\xE2\xAB\xAD"},
      {"&bumpeq;", "\xE2\x89\x8F"},
      {"&cacute;", "\xC4\x87"},
      {"&cylcty;", "\xE2\x8C\xAD"},
      {"&dArr;", "\xE2\x87\x93"},
      {"&dzigrarr;", "\xE2\x9F\xBF"},
      {"&eDDot;", "\xE2\xA9\xB7"},
      {"&exponentiale;", "\xE2\x85\x87"},
      {"&fallingdotseq;", "\xE2\x89\x92"},
      {"&fscr;", "\xF0\x9D\x92\xBB"},
      {"&gE;", "\xE2\x89\xA7"},
      {"&gvnE;", "\xE2\x89\xA9\xEF\xB8\x80"},
      {"&hArr;", "\xE2\x87\x94"},
      {"&hyphen;", "\xE2\x80\x90"},
      {"&iacute", "\xC3\xAD"},
      {"&iuml;", "\xC3\xAF"},
      {"&jcirc;", "\xC4\xB5"},
      {"&jukcy;", "\xD1\x94"},
      {"&kappa;", "\xCE\xBA"},
      {"&kscr;", "\xF0\x9D\x93\x80"},
      {"&lAarr;", "\xE2\x87\x9A"},
      {"&lvnE;", "\xE2\x89\xA8\xEF\xB8\x80"},
      {"&mDDot;", "\xE2\x88\xBA"},
      {"&mumap;", "\xE2\x8A\xB8"},
      {"&nGg;", "\xE2\x8B\x99\xCC\xB8"},
      {"&nwnear;", "\xE2\xA4\xA7"},
      {"&oS;", "\xE2\x93\x88"},
      {"&ovbar;", "\xE2\x8C\xBD"},
      {"&par;", "\xE2\x88\xA5"},
      {"&puncsp;", "\xE2\x80\x88"},
      {"&qfr;", "\xF0\x9D\x94\xAE"},
      {"&quot;", "\""},
      {"&rAarr;", "\xE2\x87\x9B"},
      {"&rx;", "\xE2\x84\x9E"},
      {"&sacute;", "\xC5\x9B"},
      {"&szlig;", "\xC3\x9F"},
      {"&target;", "\xE2\x8C\x96"},
      {"&twoheadrightarrow;", "\xE2\x86\xA0"},
      {"&uArr;", "\xE2\x87\x91"},
      {"&uwangle;", "\xE2\xA6\xA7"},
      {"&vArr;", "\xE2\x87\x95"},
      {"&vzigzag;", "\xE2\xA6\x9A"},
      {"&wcirc;", "\xC5\xB5"},
      {"&wscr;", "\xF0\x9D\x93\x8C"},
      {"&xcap;", "\xE2\x8B\x82"},
      {"&xwedge;", "\xE2\x8B\x80"},
      {"&yacute", "\xC3\xBD"},
      {"&yuml;", "\xC3\xBF"},
      {"&zacute;", "\xC5\xBA"},
      {"&zwnj;", "\xE2\x80\x8C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string out;
    AppendCharRef(c.in, &out);
    EXPECT_EQ(c.want, out);
  }
}

TEST(AppendCharRef, LookupBoundaries) {
  static constexpr Case kCases[] = {
      // reference          // appended
      {"&AAA;", "&AAA;"},  // sorts before a letter's first name
      {"&zzz;", "&zzz;"},  // after the last name of all
      {"&Zzz;", "&Zzz;"},
      {"&Zfr;x", "\xE2\x84\xA8x"},  // a short name with ";" starts a longer stretch too
      {"&1;", "&1;"},               // first bytes that start no name
      {"&_x;", "&_x;"},
      {"&{;", "&{;"},
      {"&\xC3\xA9;", "&\xC3\xA9;"},
      {"&\x7F;", "&\x7F;"},
      // Legacy names at a letter's edges still start a longer reference.
      {"&AEligx;", "\xC3\x86x;"},
      {"&yumlx;", "\xC3\xBFx;"},
      {"&zwnjx;", "&zwnjx;"},  // zwnj has no legacy form
      // Around the five XML names, which skip the table.
      {"&lt", "<"},
      {"&lt;x", "<x"},
      {"&LT;", "<"},
      {"&Lt;", "\xE2\x89\xAA"},
      {"&lT;", "&lT;"},
      {"&quot", "\""},
      {"&apos", "&apos"},  // no legacy form
      {"&apos;", "'"},
      {"&amp;;", "&;"},
      {"&gtx;", ">x;"},
      {"&quo;", "&quo;"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string out;
    AppendCharRef(c.in, &out);
    EXPECT_EQ(c.want, out);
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
      // The one name whose decoding is longer than the name, back to back.
      {"&nGt;&nGt;&nGt;", "\xE2\x89\xAB\xE2\x83\x92\xE2\x89\xAB\xE2\x83\x92\xE2\x89\xAB\xE2\x83\x92"},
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
  // Decodings longer than their references outgrow the text they came from.
  std::string longer_refs;
  std::string longer;
  for (int i = 0; i < 50000; ++i) {
    longer_refs += i % 2 == 0 ? "&nLt;" : "&nLt;x";
    longer += i % 2 == 0 ? "\xE2\x89\xAA\xE2\x83\x92" : "\xE2\x89\xAA\xE2\x83\x92x";
  }
  EXPECT_EQ(longer, DecodeEntities(longer_refs));
  EXPECT_EQ("a" + longer, ProcessCdata("<![CDATA[a]]>" + longer_refs));
}

// Text is copied in blocks up to each "&": references are found wherever they fall.
TEST(DecodeEntities, ReferencesAtEveryOffset) {
  for (size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(at, 'x');
    const std::string gap(at % 7, 'y');
    EXPECT_EQ(pad + "<" + gap + "&amp;" + pad, DecodeEntities(pad + "&lt;" + gap + "&amp;amp;" + pad));
    EXPECT_EQ(pad + "\xC3\xA9" + gap + "&" + pad, DecodeEntities(pad + "&eacute;" + gap + "&" + pad));
    EXPECT_EQ(pad + "& ;" + gap + "&lt;", DecodeEntities(pad + "& ;" + gap + "&lt;"));
  }
}

// Texts of many kilobytes, so that references and stops fall at every place relative to
// the blocks in which the output is gathered, among them right at a block's last byte.
TEST(DecodeEntities, LongTextsAgreeWithOneReferenceAtATime) {
  static constexpr std::string_view kPieces[] = {
      "&quot;",   "&lt;", "&gt;", "&amp;", "&apos;", "&#39;", "&#x1F389;",    "&eacute;", "&nGt;", "&notit;",
      "&nosuch;", "&",    "&&",   "&lt",   "&quot",  "&#;",   "\xE4\xB8\xAD", "x",        "yz",    ";",
  };
  for (size_t run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    std::string text;
    size_t state = run;
    while (text.size() < 9000) {
      state = state * 1103515245 + 12345;
      // Runs of plain text of every length up to a few blocks of the scan, then a piece.
      text.append((state >> 8) % (run + 1) * 3, 'a' + static_cast<char>(run % 26));
      text.append(kPieces[(state >> 16) % std::size(kPieces)]);
    }
    // Whole texts, and texts whose end cuts a reference short.
    for (const std::string_view t :
         {std::string_view(text), std::string_view(text).substr(0, text.size() - 3)}) {
      EXPECT_EQ(DecodeOneAtATime(t), DecodeEntities(t));
      EXPECT_EQ(DecodeOneAtATime(t), ProcessCdata(t));
    }
    // A stop (a space before the next ";") late in the text leaves the rest as written.
    const std::string stopped = text + "& ;" + text;
    EXPECT_EQ(DecodeOneAtATime(stopped), DecodeEntities(stopped));
  }
}

// Near a text's end the scan reads no further than the text: a reference, whole or cut
// short, at every place in texts of every length up to a few blocks.
TEST(DecodeEntities, ReferencesNearTheEnd) {
  static constexpr std::string_view kRefs[] = {"&quot;",   "&lt;",  "&apos;", "&#39;",
                                               "&eacute;", "&quot", "&l",     "&"};
  for (const std::string_view ref : kRefs) {
    for (size_t size = ref.size(); size < 72; ++size) {
      for (size_t at = 0; at + ref.size() <= size; ++at) {
        std::string text(size, 'x');
        text.replace(at, ref.size(), ref);
        SCOPED_TRACE(text);
        EXPECT_EQ(DecodeOneAtATime(text), DecodeEntities(text));
      }
    }
  }
}

// An "&" right after a block's worth of plain text, for every length around the block size;
// the last "&" runs to the final ";", a stretch longer than a block that is no reference.
TEST(DecodeEntities, ReferenceAfterLongPlainRuns) {
  for (size_t at = 1900; at < 2200; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(at, 'p');
    const std::string text = pad + "&lt;" + pad + "&eacute;&" + pad + "&quot;";
    EXPECT_EQ(pad + "<" + pad + "\xC3\xA9&" + pad + "&quot;", DecodeEntities(text));
  }
}

}  // namespace
