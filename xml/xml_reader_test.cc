// xml/xml_reader_test.cc - token streams, raw content, namespaces and errors of the XML reader.
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "tests/support/paths.h"

namespace {

// {space}prefix:local, the namespace name in braces only when there is one.
std::string NameText(const XmlName& name) {
  std::string out;
  if (!name.space.empty()) out += "{" + std::string(name.space) + "}";
  if (!name.prefix.empty()) out += std::string(name.prefix) + ":";
  out += name.local;
  return out;
}

std::string TokenText(const XmlToken& token) {
  switch (token.kind) {
    case XmlTokenKind::StartElement: {
      std::string out = "<" + NameText(token.name);
      for (const XmlAttr& attr : token.attrs) {
        out += " " + NameText(attr.name) + "='" + std::string(attr.value) + "'";
      }
      return out + ">";
    }
    case XmlTokenKind::EndElement:
      return "</" + NameText(token.name) + ">";
    case XmlTokenKind::Text:
      return "[" + std::string(token.text) + "]";
    case XmlTokenKind::ProcInst:
      return "<?" + std::string(token.name.local) + " [" + std::string(token.text) + "]>";
    case XmlTokenKind::EndOfDocument:
      return "$";
  }
  return "?";
}

enum class Inner { kNone, kRaw, kSkip };

// The whole token stream, one token per word. Start tags of elements named `inner`
// are followed by RawInner's result in raw(...) or by "skip"; an error ends the
// stream with "!" and its message.
std::string Walk(std::string_view doc, std::string_view inner = {}, Inner mode = Inner::kNone) {
  XmlReader reader(doc);
  XmlToken token;
  std::string out;
  for (;;) {
    if (auto err = reader.Next(&token)) return out + "!" + err->message;
    out += TokenText(token);
    if (token.kind == XmlTokenKind::EndOfDocument) return out;
    out += " ";
    if (token.kind != XmlTokenKind::StartElement || token.name.local != inner) continue;
    if (mode == Inner::kRaw) {
      std::string_view raw;
      if (auto err = reader.RawInner(&raw)) return out + "!" + err->message;
      out += "raw(" + std::string(raw) + ") ";
    } else if (mode == Inner::kSkip) {
      if (auto err = reader.Skip()) return out + "!" + err->message;
      out += "skip ";
    }
  }
}

// The first error Next() reports while walking the document, or "" when there is none.
std::string FirstError(std::string_view doc) {
  XmlReader reader(doc);
  XmlToken token;
  do {
    if (auto err = reader.Next(&token)) return err->message;
  } while (token.kind != XmlTokenKind::EndOfDocument);
  return "";
}

// Every token but text, with offset and depth, and the error that ends the walk.
std::string MarkupStream(std::string_view doc, bool with_next) {
  XmlReader reader(doc);
  XmlToken token;
  std::string out;
  for (;;) {
    if (auto err = with_next ? reader.Next(&token) : reader.NextMarkup(&token))
      return out + "!" + err->message;
    if (token.kind == XmlTokenKind::Text) continue;
    out += TokenText(token) + "@" + std::to_string(token.offset) + "/" + std::to_string(reader.Depth()) + " ";
    if (token.kind == XmlTokenKind::EndOfDocument) return out;
  }
}

struct StreamCase {
  std::string_view doc;
  std::string_view want;
};

void CheckStreams(const StreamCase* begin, const StreamCase* end) {
  for (const StreamCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->doc);
    EXPECT_EQ(c->want, Walk(c->doc));
  }
}

TEST(XmlReader, TokenStreams) {
  static constexpr StreamCase kCases[] = {
      // document                                     // tokens
      {"<a>hi</a>", "<a> [hi] </a> $"},
      {"<a/>", "<a> </a> $"},
      {"<a><b/><c></c></a >", "<a> <b> </b> <c> </c> </a> $"},
      {"", "$"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><feed/>",
       "<?xml [version=\"1.0\" encoding=\"utf-8\"]> <feed> </feed> $"},
      {"<a><?pi  some data ?><?empty?></a>", "<a> <?pi [some data ]> <?empty []> </a> $"},
      // Comments and declarations pass silently, text around them comes in pieces.
      {"<!-- c --><feed>x<!-- <y> -->z<!----></feed>", "<feed> [x] [z] </feed> $"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"http://x/a>b.dtd\"><html/>",
       "<html> </html> $"},
      {"<!DOCTYPE feed [\n<!ENTITY e \"a>b]\">\n<!-- ] > -->\n<?pi ]>?>\n]>\n<feed/>",
       "[\n] <feed> </feed> $"},
      // CDATA contents as they stand, empty sections give no token.
      {"<a>x<![CDATA[<b>&amp; ]]]>y<![CDATA[]]></a>", "<a> [x] [<b>&amp; ]] [y] </a> $"},
      // Text outside the root element is reported; the consumer decides.
      {"\n<a/>tail", "[\n] <a> </a> [tail] $"},
      // A byte-order mark is no text.
      {"\xEF\xBB\xBF<a/>", "<a> </a> $"},
      // Line ends are left as written.
      {"<a>x\r\ny\rz</a>", "<a> [x\r\ny\rz] </a> $"},
      // Multi-byte characters in names, values and text.
      {"<é ü=\"ö\">€😀</é>", "<é ü='ö'> [€😀] </é> $"},
  };
  CheckStreams(std::begin(kCases), std::end(kCases));
}

TEST(XmlReader, EntitiesInTextAndAttributes) {
  static constexpr StreamCase kCases[] = {
      {"<a>&lt;p&gt; &amp;amp; &quot;&apos;</a>", "<a> [<p> &amp; \"'] </a> $"},
      {"<a>&#65;&#x42;&#0067;&#x1F600;&#xa9;&#9;</a>", "<a> [ABC😀©\t] </a> $"},
      // Not one of the five references or a numeric one: left exactly as written.
      {"<a>&nbsp; &copy &AMP; &amp &#; &#x; &#X41; &#65 &#6a; & x&</a>",
       "<a> [&nbsp; &copy &AMP; &amp &#; &#x; &#X41; &#65 &#6a; & x&] </a> $"},
      // Numbers that name no character are no references either.
      {"<a>&#0;&#1;&#xD800;&#xFFFE;&#x110000;&#99999999999999999999;</a>",
       "<a> [&#0;&#1;&#xD800;&#xFFFE;&#x110000;&#99999999999999999999;] </a> $"},
      {"<a>Tom & Jerry; the rest &amp; more</a>", "<a> [Tom & Jerry; the rest & more] </a> $"},
      {"<a x=\"1 &amp; 2\" y='&lt;&#x41;&gt;' z=\"&bogus; &\" w='\"' v=\"'\"/>",
       "<a x='1 & 2' y='<A>' z='&bogus; &' w='\"' v='''> </a> $"},
      // Several decoded values in one tag each keep their own text.
      {"<a p=\"&amp;first value\" q=\"2\" r=\"&amp;a second, longer value&amp;\">&lt;</a>",
       "<a p='&first value' q='2' r='&a second, longer value&'> [<] </a> $"},
  };
  CheckStreams(std::begin(kCases), std::end(kCases));
}

TEST(XmlReader, AttributeForms) {
  static constexpr StreamCase kCases[] = {
      {"<a x=1 y=a:b-c_D9 z = \"q\" w\n=\n'r'/>", "<a x='1' y='a:b-c_D9' z='q' w='r'> </a> $"},
      // A bare attribute is its own value, wherever it stands.
      {"<input checked disabled/>", "<input checked='checked' disabled='disabled'> </input> $"},
      {"<a checked x=\"1\" hidden>t</a>", "<a checked='checked' x='1' hidden='hidden'> [t] </a> $"},
      {"<a t=\"x>y/>\"/>", "<a t='x>y/>'> </a> $"},
      {"<a x=\"1\"y='2'/>", "<a x='1' y='2'> </a> $"},
      {"<a x=\"\"/>", "<a x=''> </a> $"},
      // A colon at either end of a name separates no prefix.
      {"<:a b:=\"1\" :c=\"2\"/>", "<:a b:='1' :c='2'> </:a> $"},
  };
  CheckStreams(std::begin(kCases), std::end(kCases));
}

TEST(XmlReader, MismatchedEndTagsCloseInnerElements) {
  static constexpr StreamCase kCases[] = {
      {"<a><b><c>x</a>", "<a> <b> <c> [x] </c> </b> </a> $"},
      {"<p><br>line</p><q/>", "<p> <br> [line] </br> </p> <q> </q> $"},
      {"<a><b>x</a></b>", "<a> <b> [x] </b> </a> !XML syntax error on line 1: unexpected end element </b>"},
      // The innermost element of that name is the one closed.
      {"<a><a><b></a>t</a>", "<a> <a> <b> </b> </a> [t] </a> $"},
  };
  CheckStreams(std::begin(kCases), std::end(kCases));
  // Names match as written, prefix and letter case included.
  EXPECT_EQ("<a> <A> </A> </a> $", Walk("<a><A></a>"));
  EXPECT_EQ("<a> <{p}p:b> </{p}p:b> </a> $", Walk("<a><p:b></a>"));
  EXPECT_EQ("<{p}p:b> !XML syntax error on line 1: unexpected end element </b>", Walk("<p:b></b>"));
}

TEST(XmlReader, NamespaceScoping) {
  static constexpr StreamCase kCases[] = {
      // The default namespace names elements, never unprefixed attributes.
      {"<feed xmlns=\"A\" xmlns:m=\"M\"><m:t m:x=\"1\" y=\"2\"/><c xmlns=\"\">t</c></feed>",
       "<{A}feed xmlns='A' xmlns:m='M'> <{M}m:t {M}m:x='1' y='2'> </{M}m:t> <c xmlns=''> [t] </c> </{A}feed> "
       "$"},
      // An inner declaration counts inside its element only, its end tag included.
      {"<a xmlns:p=\"P1\"><p:b xmlns:p=\"P2\"><p:c/></p:b><p:d/></a>",
       "<a xmlns:p='P1'> <{P2}p:b xmlns:p='P2'> <{P2}p:c> </{P2}p:c> </{P2}p:b> <{P1}p:d> </{P1}p:d> </a> $"},
      // Declarations on the element itself apply to its own name and attributes.
      {"<p:a p:x=\"1\" xmlns:p=\"P\"/>", "<{P}p:a {P}p:x='1' xmlns:p='P'> </{P}p:a> $"},
      // Of two declarations of one prefix, the later counts; the outer one returns after.
      {"<r xmlns:p=\"0\"><p:a xmlns:p=\"1\" xmlns:p=\"2\"/><p:b/></r>",
       "<r xmlns:p='0'> <{2}p:a xmlns:p='1' xmlns:p='2'> </{2}p:a> <{0}p:b> </{0}p:b> </r> $"},
      // An undeclared prefix stands for itself.
      {"<x:a y:b=\"1\"/>", "<{x}x:a {y}y:b='1'> </{x}x:a> $"},
      {"<a xml:lang=\"en\" xml:base=\"http://e/\"/>",
       "<a {http://www.w3.org/XML/1998/namespace}xml:lang='en' "
       "{http://www.w3.org/XML/1998/namespace}xml:base='http://e/'> </a> $"},
      // Elements closed by one end tag each end in their own scope.
      {"<a xmlns=\"A\"><b xmlns=\"B\"><c></a>",
       "<{A}a xmlns='A'> <{B}b xmlns='B'> <{B}c> </{B}c> </{B}b> </{A}a> $"},
      // A decoded namespace name outlives the tag it was declared on.
      {"<a xmlns:p=\"urn:x&amp;y:long-name\" xmlns=\"urn:d&lt;:long-name\"><b q=\"&quot;&quot;\"/><p:c/></a>",
       "<{urn:d<:long-name}a xmlns:p='urn:x&y:long-name' xmlns='urn:d<:long-name'> <{urn:d<:long-name}b "
       "q='\"\"'> "
       "</{urn:d<:long-name}b> <{urn:x&y:long-name}p:c> </{urn:x&y:long-name}p:c> </{urn:d<:long-name}a> $"},
  };
  CheckStreams(std::begin(kCases), std::end(kCases));
}

TEST(XmlReader, OffsetsAndDepth) {
  const std::string_view doc = "<?x?><a>t<b/>&amp;<![CDATA[c]]></a>";
  struct Want {
    XmlTokenKind kind;
    size_t offset;
    size_t depth;
  };
  static constexpr Want kWant[] = {
      {XmlTokenKind::ProcInst, 0, 0},       {XmlTokenKind::StartElement, 5, 1},
      {XmlTokenKind::Text, 8, 1},           {XmlTokenKind::StartElement, 9, 2},
      {XmlTokenKind::EndElement, 11, 1},    {XmlTokenKind::Text, 13, 1},
      {XmlTokenKind::Text, 18, 1},          {XmlTokenKind::EndElement, 31, 0},
      {XmlTokenKind::EndOfDocument, 35, 0},
  };
  XmlReader reader(doc);
  XmlToken token;
  for (const Want& want : kWant) {
    SCOPED_TRACE(want.offset);
    ASSERT_FALSE(reader.Next(&token).has_value());
    EXPECT_EQ(want.kind, token.kind);
    EXPECT_EQ(want.offset, token.offset);
    EXPECT_EQ(want.depth, reader.Depth());
  }
  // The end of the document repeats.
  ASSERT_FALSE(reader.Next(&token).has_value());
  EXPECT_EQ(XmlTokenKind::EndOfDocument, token.kind);
}

// Values and names are scanned in blocks: every length around a block and every place
// of the byte that stops the scan, up to the document's very end, reads the same.
TEST(XmlReader, ValuesAndNamesOfEveryLengthAndStop) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t at = 0; at <= len; ++at) {
      const std::string head(at, 'v');
      const std::string tail(len - at, 'w');
      SCOPED_TRACE(testing::Message() << "len " << len << " at " << at);
      EXPECT_EQ("<a x='" + head + "&" + tail + "' y='" + head + "'> </a> $",
                Walk("<a x=\"" + head + "&amp;" + tail + "\" y='" + head + "'/>"));
      EXPECT_EQ("<a x='" + head + "&" + tail + "'> </a> $", Walk("<a x='" + head + "&" + tail + "'/>"));
      EXPECT_EQ("XML syntax error on line 1: unescaped < inside quoted attribute value",
                FirstError("<a x=\"" + head + "<" + tail + "\"/>"));
      // A value that is never closed ends the document first, '<' or not.
      EXPECT_EQ("XML syntax error on line 1: unexpected EOF", FirstError("<a x=\"" + head + "<" + tail));
      EXPECT_EQ("XML syntax error on line 1: unexpected EOF", FirstError("<a x=\"" + head + "&amp;" + tail));
    }
    const std::string name = "n" + std::string(len, 'm');
    SCOPED_TRACE(name);
    EXPECT_EQ("<" + name + " " + name + "='1'> </" + name + "> $",
              Walk("<" + name + " " + name + "=\"1\"></" + name + ">"));
    EXPECT_EQ("<" + name + "> </" + name + "> $", Walk("<" + name + "/>"));
    // End tags of the same length that differ in their first, a middle or their last byte.
    for (const size_t differs : {size_t{0}, name.size() / 2, name.size() - 1}) {
      std::string other = name;
      other[differs] = 'x';
      EXPECT_EQ("XML syntax error on line 1: unexpected end element </" + other + ">",
                FirstError("<" + name + "></" + other + ">"));
    }
    // A prefix of every length, its colon in the first or a later block of the name.
    // An undeclared prefix stands for itself.
    const std::string prefix(len + 1, 'p');
    const std::string prefixed = prefix + ":l";
    const std::string shown = "{" + prefix + "}" + prefixed;
    EXPECT_EQ("<" + shown + " " + shown + "='1'> </" + shown + "> $",
              Walk("<" + prefixed + " " + prefixed + "='1'/>"));
    // Blank text of every length before a tag, before other text and at the very end.
    const std::string blank = std::string(len / 2, ' ') + "\r\n" + std::string(len - len / 2, '\t');
    EXPECT_EQ("<a> [" + blank + "] <b> </b> [" + blank + "x] </a> [" + blank + "] $",
              Walk("<a>" + blank + "<b/>" + blank + "x</a>" + blank));
    EXPECT_EQ(MarkupStream("<a>" + blank + "<b/>" + blank + "x</a>" + blank, true),
              MarkupStream("<a>" + blank + "<b/>" + blank + "x</a>" + blank, false));
    for (const std::string& doc : {"<" + name, "<a " + name, "<a></" + name, "<a x='" + name + "'"}) {
      EXPECT_EQ("XML syntax error on line 1: unexpected EOF", FirstError(doc)) << doc;
    }
  }
}

TEST(XmlReader, SyntaxErrors) {
  struct Case {
    std::string_view doc;
    std::string_view want;
  };
  static constexpr Case kCases[] = {
      // document                      // message
      {"<a>", "XML syntax error on line 1: unexpected EOF"},
      {"<a>\n<b>\ntext\n", "XML syntax error on line 4: unexpected EOF"},
      {"<a\n", "XML syntax error on line 2: unexpected EOF"},
      {"<", "XML syntax error on line 1: unexpected EOF"},
      {"<a x=\"1", "XML syntax error on line 1: unexpected EOF"},
      {"<a x=", "XML syntax error on line 1: unexpected EOF"},
      {"<a/", "XML syntax error on line 1: unexpected EOF"},
      {"<a></", "XML syntax error on line 1: unexpected EOF"},
      {"<a></a", "XML syntax error on line 1: unexpected EOF"},
      {"<!-- x -", "XML syntax error on line 1: unexpected EOF"},
      {"<!-", "XML syntax error on line 1: unexpected EOF"},
      {"<a><![CDATA[x]]", "XML syntax error on line 1: unexpected EOF"},
      {"<a><![CDA", "XML syntax error on line 1: unexpected EOF"},
      {"<?xml version='1.0'", "XML syntax error on line 1: unexpected EOF"},
      {"<!DOCTYPE x [ <!ENTITY a 'b'> ", "XML syntax error on line 1: unexpected EOF"},
      {"<!DOCTYPE x [ <!-- ]> ", "XML syntax error on line 1: unexpected EOF"},
      {"<a>\n</b>", "XML syntax error on line 2: unexpected end element </b>"},
      {"</a>", "XML syntax error on line 1: unexpected end element </a>"},
      {"<a/>\n\n</a>", "XML syntax error on line 3: unexpected end element </a>"},
      {"<a>\n< b/></a>", "XML syntax error on line 2: expected element name after <"},
      {"<a>1 < 2</a>", "XML syntax error on line 1: expected element name after <"},
      {"<a><1/></a>", "XML syntax error on line 1: expected element name after <"},
      {"<a></ a>", "XML syntax error on line 1: expected element name after </"},
      {"<a></a x>", "XML syntax error on line 1: expected > after </a"},
      {"<a x=>", "XML syntax error on line 1: unquoted or missing attribute value in element"},
      {"<a x=1.5>", "XML syntax error on line 1: expected attribute name in element"},
      {"<a \"x\">", "XML syntax error on line 1: expected attribute name in element"},
      {"<a / >", "XML syntax error on line 1: expected /> in element"},
      {"<a\nx=\"<b>\"/>", "XML syntax error on line 2: unescaped < inside quoted attribute value"},
      {"<? x?>", "XML syntax error on line 1: expected target name after <?"},
      {"<!1>", "XML syntax error on line 1: expected comment, CDATA section or declaration after <!"},
      {"<!-x-->", "XML syntax error on line 1: expected <!-- to begin a comment"},
      {"<a><![CDAT[x]]></a>", "XML syntax error on line 1: expected <![CDATA[ to begin a CDATA section"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(c.want, FirstError(c.doc));
  }
}

TEST(XmlReader, NextMarkupIsNextWithoutText) {
  static constexpr std::string_view kDocs[] = {
      "<a>hi</a>",
      "<a>\n  <b x=\"1 &amp; 2\">t &lt; u</b>\n  <c/>\n</a>\n",
      "<a>x<![CDATA[<b>]]>y<![CDATA[]]><?pi d?><!-- c -->z</a>tail",
      "\n<a xmlns:p=\"u\"><p:b>text</p:b></a>",
      "<a><b>left open</a>",
      "<a>\n\xff</a>",
      "<a>ok</a>\n\xe2\x82",
      "<a><![CDATA[\n\xf5\x80\x80\x80]]></a>",
      "<a>text \xc3 then</a>",
      "<a>1 < 2</a>",
      "<a>never closed",
      "  leading text only",
  };
  for (const std::string_view doc : kDocs) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(MarkupStream(doc, true), MarkupStream(doc, false));
  }
}

TEST(XmlReader, InvalidUtf8IsFoundWhereItStands) {
  struct Case {
    std::string_view doc;
    std::string_view want;
  };
  static constexpr Case kCases[] = {
      {"<a>\n\xff</a>", "XML syntax error on line 2: invalid UTF-8"},
      {"<a\nx='\xc3'/>", "XML syntax error on line 2: invalid UTF-8"},
      {"<!--\n\n\xed\xa0\x80-->", "XML syntax error on line 3: invalid UTF-8"},  // surrogate
      {"<a\xc0\xaf/>", "XML syntax error on line 1: invalid UTF-8"},             // overlong
      {"<a><![CDATA[\n\xf5\x80\x80\x80]]></a>", "XML syntax error on line 2: invalid UTF-8"},
      {"<?pi \xfe?>", "XML syntax error on line 1: invalid UTF-8"},
      {"<!DOCTYPE \xe2\x82>", "XML syntax error on line 1: invalid UTF-8"},  // truncated
      {"<a/>\n\xe2\x82", "XML syntax error on line 2: invalid UTF-8"},       // cut off at the end
      // A bad byte before a syntax error is the first fault.
      {"<a>\n\xff\n<", "XML syntax error on line 2: invalid UTF-8"},
      {"<a>\xff\n</b>", "XML syntax error on line 1: invalid UTF-8"},
      // A syntax error before a bad byte comes first.
      {"<a>\n</b>\xff", "XML syntax error on line 2: unexpected end element </b>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(c.want, FirstError(c.doc));
  }
}

// The reader's own check must agree with the shared decoder on every lead byte and
// every second byte, at every place relative to the sixteen-byte ASCII strides.
TEST(XmlReader, Utf8CheckAgreesWithTheDecoder) {
  std::vector<std::string> samples;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (const std::string_view tail : {"", "\x80", "\x80\x80", "\xbf\xbf"}) {
        if ((a < 0xE0 || a > 0xF4) && !tail.empty()) continue;
        samples.push_back(std::string{static_cast<char>(a), static_cast<char>(b)} + std::string(tail));
      }
    }
  }
  for (const std::string& bytes : samples) {
    const std::string text =
        (bytes.find('<') == std::string::npos && bytes.find('&') == std::string::npos) ? bytes : "x";
    const bool valid = FindInvalidUtf8(text) == std::string_view::npos;
    for (const size_t pad : {0, 13}) {
      const std::string doc = "<a>" + std::string(pad, 'p') + text + "</a>";
      const std::string err = FirstError(doc);
      if (valid != err.empty()) {
        ADD_FAILURE() << "bytes " << std::hex << static_cast<int>(static_cast<unsigned char>(text[0])) << " "
                      << (text.size() > 1 ? static_cast<int>(static_cast<unsigned char>(text[1])) : -1)
                      << " pad " << std::dec << pad << ": " << err;
        return;
      }
    }
  }
}

// The check runs ahead of the tokens in stretches: wherever a stretch ends (inside a
// character, right before or after one), a bad byte far into a long document is still
// the first fault on its own line, and the bytes before it are all read.
TEST(XmlReader, InvalidUtf8FarIntoALongDocument) {
  constexpr std::string_view kLine = "<b x='\xc3\xa9'>\xe4\xb8\xad\xf0\x9f\x98\x80</b>\n";
  struct Bad {
    std::string_view bytes;
    std::string_view before;  // what the bad bytes are put in front of, in their line
  };
  static constexpr Bad kBad[] = {
      {"\xff", "\xe4"},                  // in the text
      {"\xe2\x82", "</b>"},              // cut off right before markup
      {"\x80", "\xe4"},                  // a continuation byte right after a tag
      {"\xf0\x9f\x98", "'>"},            // cut off at the end of an attribute value
      {"\xed\xa0\x80", "\xf0\x9f\x98"},  // a surrogate before a four-byte character
  };
  constexpr size_t kLines = 3000;
  for (const Bad& bad : kBad) {
    for (size_t line = 0; line < kLines; line += 97) {
      std::string doc = "<a>\n";
      for (size_t i = 0; i < kLines; ++i) {
        std::string text(kLine);
        if (i == line) text.insert(text.find(bad.before), bad.bytes);
        doc += text;
      }
      doc += "</a>";
      SCOPED_TRACE(::testing::Message()
                   << "line " << line + 2 << " before " << bad.before.size() << " bytes");
      EXPECT_EQ("XML syntax error on line " + std::to_string(line + 2) + ": invalid UTF-8", FirstError(doc));
    }
  }
  std::string clean = "<a>\n";
  for (size_t i = 0; i < kLines; ++i) clean += kLine;
  EXPECT_EQ("", FirstError(clean + "</a>"));
  // A syntax error well before a bad byte is still the first fault.
  EXPECT_EQ("XML syntax error on line 3002: unexpected end element </c>",
            FirstError(clean + "</c>\n" + clean + "\xff</a>"));
}

TEST(XmlReader, InvalidUtf8AfterTheRootIsNotReadAhead) {
  // Feed detection stops at the root element: what follows must not spoil it.
  XmlReader reader("<?xml version=\"1.0\"?>\n<feed>\xff</feed>");
  XmlToken token;
  ASSERT_FALSE(reader.Next(&token).has_value());
  ASSERT_FALSE(reader.Next(&token).has_value());
  ASSERT_FALSE(reader.Next(&token).has_value());
  EXPECT_EQ(XmlTokenKind::StartElement, token.kind);
  EXPECT_EQ("feed", token.name.local);
  const std::optional<Error> err = reader.Next(&token);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ("XML syntax error on line 2: invalid UTF-8", err->message);
}

TEST(XmlReader, ErrorsStick) {
  XmlReader reader("<a><!--\n--></b><c/>");
  XmlToken token;
  ASSERT_FALSE(reader.Next(&token).has_value());
  for (int i = 0; i < 2; ++i) {
    const std::optional<Error> err = reader.Next(&token);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ("XML syntax error on line 2: unexpected end element </b>", err->message);
  }
  std::string_view raw;
  const std::optional<Error> err = reader.RawInner(&raw);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ("XML syntax error on line 2: unexpected end element </b>", err->message);
}

TEST(XmlReader, RawInner) {
  struct Case {
    std::string_view doc;
    std::string_view want;  // stream with RawInner taken for every element named t
  };
  static constexpr Case kCases[] = {
      {"<e><t>A &amp; <b x=\"1\">B</b>\n<![CDATA[<x>]]><!-- c --></t><n/></e>",
       "<e> <t> raw(A &amp; <b x=\"1\">B</b>\n<![CDATA[<x>]]><!-- c -->) <n> </n> </e> $"},
      {"<e><t/><n/></e>", "<e> <t> raw() <n> </n> </e> $"},
      {"<t></t>", "<t> raw() $"},
      {"<t>  padded  </t>", "<t> raw(  padded  ) $"},
      // Markup that merely looks like the end tag does not end the content.
      {"<t><a title=\"/t>\">x</a><!-- </t> --><?p </t>?><![CDATA[</t>]]></t>",
       "<t> raw(<a title=\"/t>\">x</a><!-- </t> --><?p </t>?><![CDATA[</t>]]>) $"},
      // Inner elements of the same name nest.
      {"<t><t>x</t>y</t>", "<t> raw(<t>x</t>y) $"},
      // Inner elements left open are closed by the element's own end tag.
      {"<t><p>a<br>b</t><n/>", "<t> raw(<p>a<br>b) <n> </n> $"},
      // An enclosing element's end tag ends the content and closes both.
      {"<e><f><t>x</e><n/>", "<e> <f> <t> raw(x) </f> </e> <n> </n> $"},
      // The content as written, decoded namespace declarations and all.
      {"<e xmlns:p=\"P\"><t xmlns:p=\"Q\"><p:x/></t><p:y/></e>",
       "<e xmlns:p='P'> <t xmlns:p='Q'> raw(<p:x/>) <{P}p:y> </{P}p:y> </e> $"},
      {"<t><b></c></t>", "<t> !XML syntax error on line 1: unexpected end element </c>"},
      {"<t>abc\n", "<t> !XML syntax error on line 2: unexpected EOF"},
      {"<t><b x=\"<\"></t>", "<t> !XML syntax error on line 1: unescaped < inside quoted attribute value"},
      {"<t>\n\xff</t>", "<t> !XML syntax error on line 2: invalid UTF-8"},
      {"<t><!-- \xff --></t>", "<t> !XML syntax error on line 1: invalid UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(c.want, Walk(c.doc, "t", Inner::kRaw));
  }
}

TEST(XmlReader, Skip) {
  static constexpr StreamCase kCases[] = {
      {"<e><t a=\"1\"><x>y</x>z</t><n/></e>", "<e> <t a='1'> skip <n> </n> </e> $"},
      {"<e><t/>after</e>", "<e> <t> skip [after] </e> $"},
      {"<e><f><t><x></e>", "<e> <f> <t> skip </f> </e> $"},
      {"<e><t><x></y></t></e>", "<e> <t> !XML syntax error on line 1: unexpected end element </y>"},
  };
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(c.want, Walk(c.doc, "t", Inner::kSkip));
  }
}

TEST(XmlReader, RawInnerOnlyRightAfterAStartElement) {
  XmlReader reader("<a>text<b/></a>");
  XmlToken token;
  std::string_view raw;
  ASSERT_FALSE(reader.Next(&token).has_value());
  ASSERT_FALSE(reader.Next(&token).has_value());
  ASSERT_EQ(XmlTokenKind::Text, token.kind);
  std::optional<Error> err = reader.RawInner(&raw);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ("xml reader: RawInner and Skip need a start element just read", err->message);
  err = reader.Skip();
  ASSERT_TRUE(err.has_value());
  // Misuse is no document fault: reading goes on.
  ASSERT_FALSE(reader.Next(&token).has_value());
  EXPECT_EQ("<b>", TokenText(token));
  ASSERT_FALSE(reader.RawInner(&raw).has_value());
  EXPECT_EQ("", raw);
  EXPECT_EQ(1u, reader.Depth());
}

constexpr size_t kDeep = 1000000;

std::string Repeat(std::string_view s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST(XmlReaderDeep, NextWalksAMillionLevels) {
  const std::string doc = Repeat("<a>", kDeep) + "x" + Repeat("</a>", kDeep);
  XmlReader reader(doc);
  XmlToken token;
  size_t starts = 0, ends = 0, deepest = 0;
  for (;;) {
    ASSERT_FALSE(reader.Next(&token).has_value());
    if (token.kind == XmlTokenKind::EndOfDocument) break;
    if (token.kind == XmlTokenKind::StartElement) ++starts;
    if (token.kind == XmlTokenKind::EndElement) ++ends;
    deepest = std::max(deepest, reader.Depth());
  }
  EXPECT_EQ(kDeep, starts);
  EXPECT_EQ(kDeep, ends);
  EXPECT_EQ(kDeep, deepest);
}

TEST(XmlReaderDeep, RawInnerAndSkipOverAMillionLevels) {
  const std::string inner = Repeat("<a>", kDeep) + "x" + Repeat("</a>", kDeep);
  const std::string doc = "<r><t>" + inner + "</t><u>" + inner + "</u><v/></r>";
  XmlReader reader(doc);
  XmlToken token;
  std::string_view raw;
  ASSERT_FALSE(reader.Next(&token).has_value());  // <r>
  ASSERT_FALSE(reader.Next(&token).has_value());  // <t>
  ASSERT_FALSE(reader.RawInner(&raw).has_value());
  EXPECT_EQ(inner.size(), raw.size());
  EXPECT_TRUE(raw == inner);
  ASSERT_FALSE(reader.Next(&token).has_value());  // <u>
  EXPECT_EQ("<u>", TokenText(token));
  ASSERT_FALSE(reader.Skip().has_value());
  ASSERT_FALSE(reader.Next(&token).has_value());
  EXPECT_EQ("<v>", TokenText(token));
  EXPECT_EQ(2u, reader.Depth());
}

TEST(XmlReaderDeep, OneEndTagClosesAMillionLevels) {
  const std::string doc = "<r>" + Repeat("<a>", kDeep) + "</r>";
  XmlReader reader(doc);
  XmlToken token;
  size_t ends = 0;
  for (;;) {
    ASSERT_FALSE(reader.Next(&token).has_value());
    if (token.kind == XmlTokenKind::EndOfDocument) break;
    if (token.kind == XmlTokenKind::EndElement) ++ends;
  }
  EXPECT_EQ(kDeep + 1, ends);

  const std::string raw_doc = "<r><t>" + Repeat("<a>", kDeep) + "</r>";
  EXPECT_EQ("<r> <t> raw(" + Repeat("<a>", kDeep) + ") </r> $", Walk(raw_doc, "t", Inner::kRaw));
}

TEST(XmlReaderDeep, UnclosedLevelsAreAnError) {
  const std::string doc = Repeat("<a xmlns:p=\"u\">", kDeep) + "\n";
  EXPECT_EQ("XML syntax error on line 2: unexpected EOF", FirstError(doc));
  EXPECT_EQ("<a xmlns:p='u'> !XML syntax error on line 2: unexpected EOF", Walk(doc, "a", Inner::kSkip));
}

// Real GitHub feeds, read the way the feed reader reads them: every one reads to the
// end, and the entries come out whole with either way of walking.
TEST(XmlReaderCorpus, GitHubFeedsReadToTheEnd) {
  const std::string corpus = CorpusDir();
  if (corpus.empty() || !std::filesystem::exists(corpus + "/github")) GTEST_SKIP() << "no corpus";
  struct Case {
    std::string_view file;
    size_t entries;
  };
  static constexpr Case kCases[] = {
      {"astral-sh__ty__releases.atom", 10},
      {"dscalzi__HeliosLauncher__releases.atom", 10},
      {"boehmod__LauncherRelease__releases.atom", 3},
      {"boostorg__decimal__tags.atom", 10},
      {"MoonshotAI__kimi-code__commits.atom", 20},
      {"pauldix__feedzirra__commits.atom", 20},
      {"woy0en__Shiba-distribution__releases.atom", 4},
      {"modified/TemporalCMS__TemporalClient__releases.hand-written.atom", 1},
      {"modified/Bensonheimer992__BenLauncher-Releases__releases.reformatted.atom", 11},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(corpus + "/github/" + std::string(c.file), std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string doc = buf.str();
    for (const bool raw_fields : {false, true}) {
      XmlReader reader(doc);
      XmlToken token;
      size_t entries = 0;
      for (;;) {
        const std::optional<Error> err = reader.Next(&token);
        ASSERT_FALSE(err.has_value()) << err->message;
        if (token.kind == XmlTokenKind::EndOfDocument) break;
        if (token.kind != XmlTokenKind::StartElement) continue;
        if (reader.Depth() == 2 && token.name.local == "entry") ++entries;
        if (token.name.prefix.empty()) {
          EXPECT_EQ("http://www.w3.org/2005/Atom", token.name.space) << token.name.local;
        }
        if (raw_fields && reader.Depth() == 3) {
          std::string_view raw;
          const std::optional<Error> raw_err = reader.RawInner(&raw);
          ASSERT_FALSE(raw_err.has_value()) << raw_err->message;
          EXPECT_EQ(std::string_view::npos, raw.find("</entry>"));
        }
      }
      EXPECT_EQ(c.entries, entries);
    }
  }
}

}  // namespace
