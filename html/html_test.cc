// html/html_test.cc - tests for the wrapping div, URLs inside HTML and serialisation.
#include "html/html.h"

#include "html/parser_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::literals;

struct Case {
  std::string_view in;
  std::string_view want;
};

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HtmlMayHoldDiv, Table) {
  struct DivCase {
    std::string_view text;
    bool want;
  };
  const DivCase kCases[] = {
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
  for (const DivCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(c.want, HtmlMayHoldDiv(c.text));
  }
}

TEST(RemoveWrappingDiv, Table) {
  static constexpr Case kCases[] = {
      // input                                      // expected
      {"<div><p>Hi <b>there</b></p></div>", "<p>Hi <b>there</b></p>"},
      {"<DIV class=x>\n  <p>a</p>\n</DIV>", "\n  <p>a</p>\n"},
      {"<div><div>inner</div></div>", "<div>inner</div>"},
      {"<div></div>", ""},
      // Text beside the div does not count as a child and is lost with it.
      {"before<div>x</div>after", "x"},
      {"  <div>x</div>\n", "x"},
      // Two child elements, or one that is not a div: kept as written.
      {"<div>a</div><DIV>b</div>", "<div>a</div><DIV>b</div>"},
      {"<div>a</div><br>", "<div>a</div><br>"},
      {"<p>x</p><!-- <div> -->", "<p>x</p><!-- <div> -->"},
      {"<p><div>x</div>", "<p><div>x</div>"},  // the p closes before the div
      // No div start tag: returned as it is, not re-serialised.
      {"<P>x<br>y", "<P>x<br>y"},
      {"&lt;div&gt;escaped&lt;/div&gt;", "&lt;div&gt;escaped&lt;/div&gt;"},
      {"Tom & Jerry", "Tom & Jerry"},
      {"", ""},
      // The parser's repairs show in the inner HTML.
      {"<div><p>a<p>b</div>", "<p>a</p><p>b</p>"},
      {"<div><b>bold <i>both</b> italic</i></div>", "<b>bold <i>both</i></b><i> italic</i>"},
      {"<div><table><td>c</table></div>", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
      {"<div>unclosed <span>x", "unclosed <span>x</span>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, RemoveWrappingDiv(c.in));
  }
}

// Serialisation rules, seen through the inner HTML of a wrapping div.
TEST(RemoveWrappingDiv, Serialisation) {
  static constexpr Case kCases[] = {
      // Escaped characters, in text and in attribute values.
      {"<div>a &amp; b &lt; c &gt; d \"q\" 'a'</div>", "a &amp; b &lt; c &gt; d &#34;q&#34; &#39;a&#39;"},
      {"<div>x&#13;y</div>", "x&#13;y"},
      {"<div><a title='a\"b&amp;c' alt=\"it's &lt;&gt;\">l</a></div>",
       "<a title=\"a&#34;b&amp;c\" alt=\"it&#39;s &lt;&gt;\">l</a>"},
      {"<div><p title=\"x&#13;y\">p</p></div>", "<p title=\"x&#13;y\">p</p>"},
      // A no-break space stays the character itself; other references too.
      {"<div>a&nbsp;b\xC2\xA0"
       "c &copy;</div>",
       "a\xC2\xA0"
       "b\xC2\xA0"
       "c \xC2\xA9"},
      {"<div title=\"&nbsp;\"><p title=\"&nbsp;\"></p></div>", "<p title=\"\xC2\xA0\"></p>"},
      // Attributes: document order, lower-case names, always double-quoted.
      {"<div><a HREF=x Title='t' data-X=1 checked>l</a></div>",
       "<a href=\"x\" title=\"t\" data-x=\"1\" checked=\"\">l</a>"},
      {"<div><p b=1 a=2 b=3>x</p></div>", "<p b=\"1\" a=\"2\">x</p>"},  // repeats dropped
      {"<div><x a a>x</x><x a a=1>y</x></div>", "<x a=\"\">x</x><x a=\"\">y</x>"},
      // A repeat without a value before another attribute: the parser would join the two
      // names (o and nerror into onerror), so the text stays as read.
      {"<div><img o o nerror=alert(1) src=x></div>", "<div><img o o nerror=alert(1) src=x></div>"},
      {"<div><input disabled disabled/class=x></div>", "<div><input disabled disabled/class=x></div>"},
      // Void elements close their start tag with "/>" and have no end tag.
      {"<div>a<br>b<br/>c</br></div>", "a<br/>b<br/>c<br/>"},
      {"<div><img src=x alt=\"\"><hr><input type=checkbox checked><wbr></div>",
       "<img src=\"x\" alt=\"\"/><hr/><input type=\"checkbox\" checked=\"\"/><wbr/>"},
      {"<div><table><colgroup><col span=2></table><embed src=e><area><source><track>"
       "<param><link><meta></div>",
       "<table><colgroup><col span=\"2\"/></colgroup></table><embed src=\"e\"/><area/>"
       "<source/><track/><param/><link/><meta/>"},
      // Raw-text elements keep their text as it is.
      {"<div><script>if (a < b && c > \"d\") {}</script></div>",
       "<script>if (a < b && c > \"d\") {}</script>"},
      {"<div><style>p > b { content: '&amp;' }</style></div>", "<style>p > b { content: '&amp;' }</style>"},
      {"<div><xmp><b>&amp;</xmp><iframe><i></iframe><noembed>&<</noembed>"
       "<noframes>'</noframes></div>",
       "<xmp><b>&amp;</xmp><iframe><i></iframe><noembed>&<</noembed><noframes>'</noframes>"},
      {"<div><plaintext><b>&amp;</b></div>", "<plaintext><b>&amp;</b></div></plaintext>"},
      // The parser reads with scripting disabled: noscript holds markup, and its text is escaped.
      {"<div><noscript>a &amp; b</noscript></div>", "<noscript>a &amp; b</noscript>"},
      {"<div xmlns=\"http://www.w3.org/1999/xhtml\"><noscript>&lt;img src=x "
       "onerror=alert(1)&gt;</noscript></div>",
       "<noscript>&lt;img src=x onerror=alert(1)&gt;</noscript>"},
      {"<div><noscript>&lt;/NOSCRIPT&gt;&lt;img src=x&gt;</noscript></div>",
       "<noscript>&lt;/NOSCRIPT&gt;&lt;img src=x&gt;</noscript>"},
      {"<div><noscript><b title=\"'\">x</b><style>a&b</style></noscript></div>",
       "<noscript><b title=\"&#39;\">x</b><style>a&b</style></noscript>"},
      {"<div><noscript><noscript>x</noscript></noscript></div>",
       "<noscript><noscript>x</noscript></noscript>"},
      // Raw text is an HTML element's: svg's script and style are markup, HTML's style in mtext is not.
      {"<div><svg><script>a&amp;b<c></script><style>&lt;</style></svg><math><mtext><style>&lt;</style>"
       "</mtext></math></div>",
       "<svg><script>a&amp;b<c></c></script><style>&lt;</style></svg><math><mtext><style>&lt;</style></mtext>"
       "</math>"},
      // Other elements escape their text, a title or textarea too.
      {"<div><textarea>&lt;b&gt;</textarea></div>", "<textarea>&lt;b&gt;</textarea>"},
      // A leading line feed in pre survives being parsed again.
      {"<div><pre>\n\nx</pre></div>", "<pre>\n\nx</pre>"},
      {"<div><pre>\nx</pre></div>", "<pre>x</pre>"},
      {"<div><textarea>\n\nx</textarea><listing>\n\ny</listing></div>",
       "<textarea>\n\nx</textarea><listing>\n\ny</listing>"},
      // Comments, unknown elements, template contents.
      {"<div><!-- note & <b> --></div>", "<!-- note & <b> -->"},
      {"<div><Custom-Tag A=1>x</Custom-Tag></div>", "<custom-tag a=\"1\">x</custom-tag>"},
      // "</>" makes no token; the name is the start tag's, not gumbo's text from the "</>" on.
      {"<div></><h>x</h></div>", "<h>x</h>"},
      {"<div><p></></><Custom-Tag A=1>x</Custom-Tag></p></div>", "<p><custom-tag a=\"1\">x</custom-tag></p>"},
      // A NUL in a name is U+FFFD, as the tokenizer reads it, never a raw NUL.
      {"<div><a\0B>y</a\0b></div>"sv,
       "<a\xEF\xBF\xBD"
       "b>y</a\xEF\xBF\xBD"
       "b>"},
      {"<div><template><td>c</td></template><template><b>t</b></template></div>",
       "<template><td>c</td></template><template><b>t</b></template>"},
      // Foreign elements keep their mixed-case names and their namespaced attributes.
      {"<div><svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject>"
       "<linearGradient/><a xlink:href=\"#x\" xml:lang=en>t</a></svg></div>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject>"
       "<linearGradient></linearGradient><a xlink:href=\"#x\" xml:lang=\"en\">t</a></svg>"},
      {"<div><svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
       "<style>a&amp;b</style><![CDATA[<x>]]></svg></div>",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
       "<style>a&amp;b</style>&lt;x&gt;</svg>"},
      {"<div><math><mi definitionURL=u>x</mi></math></div>", "<math><mi definitionURL=\"u\">x</mi></math>"},
      // Text outside ASCII passes through.
      {"<div>\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80</div>", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, RemoveWrappingDiv(c.in));
  }
}

TEST(RemoveWrappingDiv, DeepNesting) {
  // Deep, but within what the parser is trusted with.
  constexpr int kDepth = 9000;
  std::string html = "<div>";
  std::string want;
  for (int i = 0; i < kDepth; ++i) {
    html += "<span>";
    want += "<span>";
  }
  html += "x";
  want += "x";
  for (int i = 0; i < kDepth; ++i) want += "</span>";
  EXPECT_EQ(want, RemoveWrappingDiv(html));
}

TEST(ResolveHtmlUrls, Table) {
  const Result<Url> base = ParseUrl("http://example.com/dir/page");
  ASSERT_TRUE(base.Ok()) << base.error.message;
  static constexpr Case kCases[] = {
      // input                                      // expected
      {"<a href=\"x\">l</a>", "<a href=\"http://example.com/dir/page/x\">l</a>"},
      {"<a href=\"/top\">l</a>", "<a href=\"http://example.com/top\">l</a>"},
      {"<a href=\"../up\">l</a>", "<a href=\"http://example.com/dir/up\">l</a>"},
      {"<a href=\"\">l</a>", "<a href=\"http://example.com/dir/page\">l</a>"},
      {"<a href=\"HTTPS://other.org/p q\">l</a>", "<a href=\"https://other.org/p%20q\">l</a>"},
      {"<a href=\"y?a=1&amp;b=2#f\">l</a>", "<a href=\"http://example.com/dir/page/y?a=1&amp;b=2#f\">l</a>"},
      // Only the first URL attribute of each element, in attribute order.
      {"<img title=t src=i.png href=h>",
       "<img title=\"t\" src=\"http://example.com/dir/page/i.png\" href=\"h\"/>"},
      {"<img href=h src=i.png>", "<img href=\"http://example.com/dir/page/h\" src=\"i.png\"/>"},
      // A value that does not parse stays, and still was the first.
      {"<a href=\"%zz\" src=\"s\">l</a>", "<a href=\"%zz\" src=\"s\">l</a>"},
      // Every name in the list, each on its own element.
      {"<form action=f></form><table background=b></table><q cite=c></q>"
       "<object codebase=cb></object><object data=d></object><video poster=p></video>"
       "<head profile=pr></head><meta scheme=s><x uri=u></x><img usemap=#m>",
       "<form action=\"http://example.com/dir/page/f\"></form>"
       "<table background=\"http://example.com/dir/page/b\"></table>"
       "<q cite=\"http://example.com/dir/page/c\"></q>"
       "<object codebase=\"http://example.com/dir/page/cb\"></object>"
       "<object data=\"http://example.com/dir/page/d\"></object>"
       "<video poster=\"http://example.com/dir/page/p\"></video>"
       "<meta scheme=\"http://example.com/dir/page/s\"/>"
       "<x uri=\"http://example.com/dir/page/u\"></x>"
       "<img usemap=\"http://example.com/dir/page/#m\"/>"},
      // Names outside the list, or only ending like one, are left alone.
      {"<a data-href=x title=y>l</a>", "<a data-href=\"x\" title=\"y\">l</a>"},
      {"<a title title href=x>l</a>", "<a title title href=x>l</a>"},  // stays as read, as above
      {"<svg><a xlink:href=\"x\">t</a></svg>",
       "<svg><a xlink:href=\"http://example.com/dir/page/x\">t</a></svg>"},
      // The document is serialised again, without its html, head and body tags.
      {"plain & text", "plain &amp; text"},
      {"", ""},
      {"<P>x<br>y", "<p>x<br/>y</p>"},
      {"a\xC2\xA0&nbsp;b",
       "a\xC2\xA0\xC2\xA0"
       "b"},
      // Content that lands in the head, or a doctype, keeps the wrapper where it differs.
      {"<title>t</title><p>x</p>", "<html><head><title>t</title></head><body><p>x</p>"},
      {"<link href=s><p>x</p>",
       "<html><head><link href=\"http://example.com/dir/page/s\"/></head><body><p>x</p>"},
      {"<!DOCTYPE html><p>x</p>", "<!DOCTYPE html><html><head></head><body><p>x</p>"},
      {"<body class=k>x", "<html><head></head><body class=\"k\">x"},
      {"<!--c--><p>x</p>", "<!--c--><html><head></head><body><p>x</p>"},
      // Text is escaped again, noscript text too; only the raw-text elements keep theirs.
      {"x<noscript>&lt;b&gt;&amp;</noscript>", "x<noscript>&lt;b&gt;&amp;</noscript>"},
      {"x<noscript><img src=i></noscript>",
       "x<noscript><img src=\"http://example.com/dir/page/i\"/></noscript>"},
      {"x<script>a<b&amp;</script><xmp>&lt;</xmp><iframe src=f><b></iframe><noembed>'</noembed>"
       "<noframes>&</noframes><textarea>&lt;</textarea>",
       "x<script>a<b&amp;</script><xmp>&lt;</xmp><iframe src=\"http://example.com/dir/page/f\"><b></iframe>"
       "<noembed>'</noembed><noframes>&</noframes><textarea>&lt;</textarea>"},
      {"x<plaintext></plaintext>&amp;", "x<plaintext></plaintext>&amp;</plaintext>"},
      // In the head, noscript holds only what a head may; the rest of its text moves to the body.
      {"<noscript><meta name=a>&lt;b&gt;</noscript><p>x",
       "<html><head><noscript><meta name=\"a\"/></noscript></head><body>&lt;b&gt;<p>x</p>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, ResolveHtmlUrls(c.in, *base));
  }
}

}  // namespace

// Nesting that would crash the HTML parser (a million spans) or take it minutes
// (nested lists, or many block tags deep inside) is left as read.
TEST(RemoveWrappingDiv, PathologicalNestingStaysAsRead) {
  for (const std::string& deep : {"<div>" + Repeat("<span>", 1000000), "<div>" + Repeat("<ul>", 200000),
                                  "<div>" + Repeat("<b>", 9000) + Repeat("<p>x</p>", 30000)}) {
    EXPECT_EQ(deep, RemoveWrappingDiv(deep));
  }

  // Many elements, shallow: end tags bring the depth back down.
  const std::string line = "a line of the notes, as long as one is";
  EXPECT_EQ(Repeat("<p>" + line + "<br/>" + line + "</p>", 20000),
            RemoveWrappingDiv("<div>" + Repeat("<p>" + line + "<br>" + line + "</p>", 20000) + "</div>"));
}

// Markup that a plain count of start and end tags misjudges: end tags that close
// nothing, slashes, end tags inside values and comments, formatting elements reopened
// in every block, thousands of attributes, text deep under a formatting element. Each
// would crash the parser, fill the memory or take it seconds to minutes; all stay as read.
TEST(RemoveWrappingDiv, HiddenPathologiesStayAsRead) {
  std::string reopened = "<div>";
  for (int i = 0; i < 5000; ++i) reopened += "<b id=" + std::to_string(i) + ">";
  reopened += Repeat("</div><div>x", 5000);
  std::string attributes = "<div><p";
  for (int i = 0; i < 20000; ++i) attributes += " a" + std::to_string(i);
  attributes += ">x</p></div>";
  const std::string cases[] = {
      "<div>" + Repeat("<span></i>", 20000),
      "<div>" + Repeat("<span/>", 20000),
      "<div>" + Repeat("<span title=\"</span>\">", 20000),
      "<div>" + Repeat("<span><!-- </span> -->", 20000),
      "<div>" + Repeat("<span><div></span>", 20000),
      "<div>" + Repeat("<span><textarea></span></textarea>", 20000),
      // Elements whose end tags do not reach past a div in HTML, though they may elsewhere.
      "<div>" + Repeat("<desc><div></desc></div>", 20000),
      "<div>" + Repeat("<noscript><div></noscript></div>", 20000),
      reopened,
      attributes,
      "<div>" + Repeat("<x</", 100000),
      "<div>" + Repeat("<span>", 5000) + "<b>" + std::string(100000, 'x') + "</b></div>",
      "<div>" + Repeat("<span></i>", 5000) + Repeat("<div></div>", 20000),
      // Where HTML inside svg is not followed, what is markup depends on the tree: nothing
      // counts as closed.
      "<div><svg><desc><select>" + Repeat("<option></option>", 20000),
  };
  for (const std::string& html : cases) {
    SCOPED_TRACE(html.substr(0, 60));
    EXPECT_EQ(html, RemoveWrappingDiv(html));
  }
}

// gumbo aborts the program on some foreign content opened inside a table or a template,
// so a text that may open svg or math there is not parsed; apart, both still are.
TEST(RemoveWrappingDiv, ForeignContentInTablesStaysAsRead) {
  static constexpr std::string_view kCases[] = {
      "<div><table><svg><desc><![CDATA[t]]>t</div>",
      "<div><table><tr><svg><desc><![CDATA[t]]>t</div>",
      "<div><table><math><mtext><![CDATA[\"]]><</div>",
      "<div><table><math><select><mtext><select><table></div>",
      "<div><template><tr><svg><desc><![CDATA[t]]>t</div>",
      "<div><svg><desc><table><svg><desc><![CDATA[t]]>t</table></desc></svg></div>",
      // A table that may still be open: cells and captions do not close it, nor does an
      // end tag that the parser would not reach it by.
      "<div><table><td><svg><path/></svg></td></table></div>",
      "<div><table><caption><math></math></caption></table></div>",
      "<div><table><td><button></table><svg></svg></div>",
      "<div><table></tr><math></math></table></div>",
      // After HTML inside svg that is not followed, nothing counts as closed: a table there
      // keeps later foreign content out.
      "<div><svg><desc><table></table></desc></svg><svg></svg></div>",
      "<div><select></select><template></template><math></math></div>",
      "<div><table><select></select></table><svg></svg></div>",
  };
  for (std::string_view html : kCases) {
    SCOPED_TRACE(html);
    EXPECT_EQ(html, RemoveWrappingDiv(html));
  }
  static constexpr Case kParsed[] = {
      {"<div><table><tr><td>a</td></tr></table><p><svg width=\"16\"><path d=\"M0\"/></svg> b</p></div>",
       "<table><tbody><tr><td>a</td></tr></tbody></table><p><svg width=\"16\"><path d=\"M0\"></path></svg> "
       "b</p>"},
      {"<div><TABLE><td>a</TD></TABLE><math><mi>x</mi></math></div>",
       "<table><tbody><tr><td>a</td></tr></tbody></table><math><mi>x</mi></math>"},
      {"<div><table><table></table></table><svg></svg></div>", "<table></table><table></table><svg></svg>"},
      {"<div><svg></svg><table></table><svg></svg></div>", "<svg></svg><table></table><svg></svg>"},
      // A table after foreign content, with no foreign content after it.
      {"<div><svg><desc><table><td>x</table></desc></svg><table><td>y</td></table></div>",
       "<svg><desc><table><tbody><tr><td>x</td></tr></tbody></table></desc></svg>"
       "<table><tbody><tr><td>y</td></tr></tbody></table>"},
      {"<div><svg><desc><![CDATA[t]]></desc></svg></div>", "<svg><desc>t</desc></svg>"},
      // Outside foreign content a CDATA section is a bogus comment.
      {"<div><table><td><![CDATA[t]]>t</table></div>",
       "<table><tbody><tr><td><!--[CDATA[t]]-->t</td></tr></tbody></table>"},
  };
  for (const Case& c : kParsed) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, RemoveWrappingDiv(c.in));
  }
}

// gumbo 0.10.1 builds another tree than HTML5 from these, in ways that turn text HTML5
// reads as inert (in a style, a textarea, an iframe, a CDATA section) into live markup, or
// could; each text stays as read through both passes.
TEST(HtmlPasses, LagsStayAsRead) {
  const Result<Url> base = ParseUrl("http://example.com/d/");
  ASSERT_TRUE(base.Ok()) << base.error.message;
  static constexpr std::string_view kCases[] = {
      // An end tag with white space, "/" or attributes after the name closes nothing.
      "<svg></svg ><style><img src=x onerror=alert(1)></style>",
      "<math></math x><textarea><img src=x onerror=alert(1)></textarea>",
      "<svg><desc></desc/><![CDATA[><img src=x onerror=alert(1)>]]>",
      // "</br>" and "</p>" do not end foreign content.
      "<math></br><textarea><img src=x onerror=alert(1)></textarea>",
      "<svg><g></p><style><img src=x onerror=alert(1)></style>",
      // A tag right after "</>" matches nothing: the end tag, or the element of the start tag.
      "<math></></math><style><img src=x onerror=alert(1)></style>",
      "<svg></><g></g></svg><style><img src=x onerror=alert(1)></style>",
      "</><svg></svg><style><img src=x onerror=alert(1)></style>",
      // An unknown end tag closes an open unknown element, and the math inside it.
      "<x><math></y><![CDATA[><img src=x onerror=alert(1)>]]>",
      // An end tag looks past an svg title for the element it closes.
      "<x><svg><title></x>t</title></svg></x>",
      // A vertical tab ends the name an end tag is matched by.
      "<svg><g\v></g><path/></svg>",
      // Where HTML inside foreign content is not followed, any such tag refuses the text.
      "<svg><foreignObject><select></select></foreignObject></svg/><style><img src=x "
      "onerror=alert(1)></style>",
      "<svg><desc><select></select></desc></p><style><img src=x onerror=alert(1)></style>",
      // "</br>" lets a frameset replace the body, which takes the iframe's text for frames.
      "</br><frameset><iframe><frame src=x></iframe>",
      // A NUL that begins an attribute name loses its U+FFFD: onerror, onclick.
      "<b a=\"1\"\0onerror=alert(1)>x</b>"sv,
      "<i \0onclick=alert(1)>x</i>"sv,
  };
  for (std::string_view html : kCases) {
    SCOPED_TRACE(html);
    EXPECT_EQ(html, ResolveHtmlUrls(html, *base));
    const std::string in_div = "<div>" + std::string(html) + "</div>";
    EXPECT_EQ(in_div, RemoveWrappingDiv(in_div));
  }
}

// Foreign content that gumbo reads as HTML5 does is parsed as it always was, through both passes.
TEST(HtmlPasses, ForeignContentIsParsed) {
  const Result<Url> base = ParseUrl("http://example.com/d/");
  ASSERT_TRUE(base.Ok()) << base.error.message;
  const Case kCases[] = {
      {"<p>See <svg width=\"16\"><path d=\"M0\"/></svg> here</p>",
       "<p>See <svg width=\"16\"><path d=\"M0\"></path></svg> here</p>"},
      {"<math><mrow><mi>x</mi><mo>=</mo><mn>1</mn></mrow></math>",
       "<math><mrow><mi>x</mi><mo>=</mo><mn>1</mn></mrow></math>"},
      // HTML in integration points, with the p that the div closes.
      {"<svg><title>t</title><desc>a <b>b</b></desc></svg>",
       "<svg><title>t</title><desc>a <b>b</b></desc></svg>"},
      {"<svg><foreignObject><p>x<div>y</div></foreignObject></svg>",
       "<svg><foreignObject><p>x</p><div>y</div></foreignObject></svg>"},
      {"<math><mtext><b>x</b><style>a<b</style></mtext></math>",
       "<math><mtext><b>x</b><style>a<b</style></mtext></math>"},
      // A breakout tag ends it; "</p>" inside an integration point makes a p there.
      {"<svg><path/><p>out</p>", "<svg><path></path></svg><p>out</p>"},
      {"<svg><desc></p>x</desc></svg>", "<svg><desc><p></p>x</desc></svg>"},
      // End tags that close nothing, a self-closing root.
      {"<svg><g></y></g></svg>", "<svg><g></g></svg>"},
      {"<svg></span><g/></svg>", "<svg><g></g></svg>"},
      {"<svg/><b>x</b>", "<svg></svg><b>x</b>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, ResolveHtmlUrls(c.in, *base));
    EXPECT_EQ(c.want, RemoveWrappingDiv("<div>" + std::string(c.in) + "</div>"));
  }
  // Many elements, each closed: the depth stays low however long the text.
  EXPECT_EQ("<svg>" + Repeat("<g></g>", 20000) + "</svg>",
            RemoveWrappingDiv("<div><svg>" + Repeat("<g></g>", 20000)));
}

// The parser adds up a numeric reference's digits in an int, and past its range reads
// "&#4294967361;" as "A" and longer ones as broken UTF-8; such a text stays as read.
TEST(RemoveWrappingDiv, OverflowingReferencesStayAsRead) {
  static constexpr std::string_view kCases[] = {
      "<div>&#4294967361;</div>",
      "<div>&#x100000041;</div>",
      "<div>&#2147483648;</div>",
      "<div>Merge &#3111111111111111111111111111119nx</.v>\nto \xE4\xBF\xAE\xE5\xA4\x8D</div>",
      "<div><a title=\"&#X0000000000FFFFFFFFF;\">x</a></div>",
  };
  for (std::string_view html : kCases) {
    SCOPED_TRACE(html);
    EXPECT_EQ(html, RemoveWrappingDiv(html));
  }
  static constexpr Case kParsed[] = {
      // Out of Unicode's range but within the parser's: U+FFFD, as the rules say.
      {"<div>&#1114112;&#2147483647;&#x7FFFFFFF;&#0000000000065;</div>",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},
  };
  for (const Case& c : kParsed) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, RemoveWrappingDiv(c.in));
  }
}

// Long documents whose elements close one another without end tags are parsed.
TEST(RemoveWrappingDiv, ImpliedEndTagsKeepLongDocumentsShallow) {
  // Each element holds some words, as in real notes: a bare "<p>x" for each would ask
  // gumbo for more memory than its budget.
  const std::string w = "a line of the notes, as long as one is";
  const std::pair<std::string, std::string> cases[] = {
      {"<div>" + Repeat("<p>" + w, 20000) + "</div>", Repeat("<p>" + w + "</p>", 20000)},
      {"<div><ul>" + Repeat("<li>" + w, 20000) + "</ul></div>",
       "<ul>" + Repeat("<li>" + w + "</li>", 20000) + "</ul>"},
      {"<div><dl>" + Repeat("<dt>" + w + "<dd>" + w, 10000) + "</dl></div>",
       "<dl>" + Repeat("<dt>" + w + "</dt><dd>" + w + "</dd>", 10000) + "</dl>"},
      {"<div><table>" + Repeat("<tr><td>" + w + "<td>" + w, 10000) + "</table></div>",
       "<table><tbody>" + Repeat("<tr><td>" + w + "</td><td>" + w + "</td></tr>", 10000) +
           "</tbody></table>"},
      {"<div>" + Repeat("<b>" + w + "</b><a href=#>" + w + "</a>", 20000) + "</div>",
       Repeat("<b>" + w + "</b><a href=\"#\">" + w + "</a>", 20000)},
      // Values, comments and raw text that hold end tags do not close anything.
      {"<div><span title=\"</div>\">x</span><!-- </div> --><style></div></style></div>",
       "<span title=\"&lt;/div&gt;\">x</span><!-- </div> --><style></div></style>"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in.substr(0, 60));
    EXPECT_EQ(want, RemoveWrappingDiv(in));
  }
}

// gumbo's memory stays within a budget that a small multiple of the text sets before the
// parse. A text sure to make more elements than that holds is refused before gumbo runs;
// one that makes them behind the bounds scan's back is abandoned at the budget.
TEST(ParseHtml, MemoryStaysWithinTheBudget) {
  std::string reopened = "<div>";
  for (int i = 0; i < 40; ++i) reopened += "<b id=" + std::to_string(i) + ">";
  reopened += Repeat("</div><div>x", 20000);  // 40 elements more in each block
  struct Row {
    std::string html;
    bool parser_ran;
  };
  const Row rows[] = {
      {"<div>" + Repeat("<p>", 2000000), false},  // 6 MB: 32 times as much under the old budget
      {"<div>" + Repeat("<br>", 200000), false},
      {reopened, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.html.substr(0, 60));
    const size_t budget = ParserMemoryBudget(row.html.size());
    EXPECT_LE(budget, 16 * row.html.size() + (size_t{4} << 20));
    const std::unique_ptr<ParsedHtml> parsed = ParseHtml(row.html);
    EXPECT_EQ(nullptr, parsed->output);
    EXPECT_LE(parsed->memory.Peak(), budget);
    EXPECT_EQ(row.parser_ran, parsed->memory.Peak() > 0);
    EXPECT_EQ(row.html, RemoveWrappingDiv(row.html));
  }
  // Real notes are far below the budget; their peak is seen too.
  const std::unique_ptr<ParsedHtml> parsed =
      ParseHtml("<div><p>Notes with <a href=\"x\">a link</a></p></div>");
  ASSERT_NE(nullptr, parsed->output);
  EXPECT_GT(parsed->memory.Peak(), 0u);
}
