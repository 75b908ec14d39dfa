// feed/rss_reader_test.cc - RSS items as read: order, titles, links, content and dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/feed_testing.h"

namespace {

// Both names match rows of the module table exactly, final slash included, so their elements stand
// under "dc" and "content" whatever prefix a case declares for them.
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kContent = "http://purl.org/rss/1.0/modules/content/";

// An RSS 2.0 document with the Dublin Core and content modules declared.
std::string Rss(std::string_view channel) {
  // The channel's own title "c" must not turn up in any entry: at channel level the reader opens
  // only items and holders and skips the rest. Cases that need other namespace bindings or an
  // xml:base write their document out instead.
  return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:dc=\"" + std::string(kDc) +
         "\" xmlns:content=\"" + std::string(kContent) + "\"><channel><title>c</title>" +
         std::string(channel) + "</channel></rss>";
}

std::string Item(std::string_view inside) { return "<item>" + std::string(inside) + "</item>"; }

// Each case pairs a document with the entries expected, as title, content, link and publication
// time. A repeated title, link or encoded element overwrites the earlier one when ItemChild stores
// it, which is why the last link wins, while unknown children are skipped with everything inside
// them.
TEST(RssReader, ItemValues) {
  // In the mixed title, the outer white space goes but the CDATA piece keeps its own spaces and
  // its undecoded "&amp;", hence the two spaces after "<b>". In the rebinding cases,
  // xmlns:content="urn:x" on the element itself puts urn:x under "content" for that element alone:
  // "in" is taken, then the prefix is "c" again and "out" is skipped. The same happens to "2" and
  // "3" in the longer case, where "2" also replaces the earlier "1". An undeclared content prefix
  // works because PrefixOf returns such a name as it stands.
  RunCases({
      {"a full item",
       Rss(Item("<title>T &amp; U</title><link>http://e.com/1</link><description>d</description>"
                "<content:encoded><![CDATA[<p>x</p>]]></content:encoded>"
                "<pubDate>Tue, 30 Jan 2024 08:05:09 +0100</pubDate><guid>g</guid>")),
       {{"T & U", "<p>x</p>", "http://e.com/1", Utc(2024, 1, 30, 7, 5, 9)}}},
      {"description never stands in for content",
       Rss(Item("<description>only</description>")),
       {{"", "", "", std::nullopt}}},
      {"element names are matched in lower case",
       Rss("<ITEM><Title>t</Title><LINK>l</LINK><PUBDATE>Tue, 30 Jan 2024 08:05:09 +0000</PUBDATE></ITEM>"),
       {{"t", "", "l", Utc(2024, 1, 30, 8, 5, 9)}}},
      {"RSS text: CDATA pieces joined with decoded text; no type is consulted",
       Rss(Item("<title type=\"html\">\n  a &lt;b&gt; <![CDATA[ &amp; ]]>\n</title>")),
       {{"a <b>  &amp; ", "", "", std::nullopt}}},
      {"markup inside an element stays in its text",
       Rss(Item("<title>a <b>bold</b> move</title>")),
       {{"a <b>bold</b> move", "", "", std::nullopt}}},
      {"the last link wins",
       Rss(Item("<link>http://e.com/1</link><link>http://e.com/2</link>")),
       {{"", "", "http://e.com/2", std::nullopt}}},
      {"an empty link takes its href",
       Rss(Item("<link href=\"http://e.com/h\"></link>")),
       {{"", "", "http://e.com/h", std::nullopt}}},
      {"a link with text keeps it over its href",
       Rss(Item("<link href=\"http://e.com/h\">http://e.com/t</link>")),
       {{"", "", "http://e.com/t", std::nullopt}}},
      {"a link's text is not resolved or escaped",
       "<rss><channel xml:base=\"http://e.com/a/\">" + Item("<link>x y</link>") + "</channel></rss>",
       {{"", "", "x y", std::nullopt}}},
      {"a link's href is resolved against the base",
       "<rss><channel xml:base=\"http://e.com/a/\">" + Item("<link href=\"x\"/>") + "</channel></rss>",
       {{"", "", "http://e.com/a/x", std::nullopt}}},
      {"encoded in no namespace is passed over",
       Rss(Item("<encoded>no</encoded>")),
       {{"", "", "", std::nullopt}}},
      {"encoded under any prefix bound to the content module",
       "<rss><channel><item xmlns:c=\"" + std::string(kContent) +
           "\"><c:encoded>yes</c:encoded></item>"
           "</channel></rss>",
       {{"", "yes", "", std::nullopt}}},
      {"encoded under an undeclared content prefix",
       "<rss><channel><item><content:encoded>yes</content:encoded></item></channel></rss>",
       {{"", "yes", "", std::nullopt}}},
      {"a namespace bound again on an element maps back once the element ends",
       "<rss xmlns:c=\"urn:x\"><channel><item><c:encoded xmlns:content=\"urn:x\">in</c:encoded>"
       "<c:encoded>out</c:encoded></item></channel></rss>",
       {{"", "in", "", std::nullopt}}},
      {"more namespaces in turn than are remembered at once, one bound again inside",
       "<rss xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\" xmlns:d=\"urn:d\" xmlns:e=\"urn:e\" "
       "xmlns:content=\"" +
           std::string(kContent) +
           "\"><channel><item><a:v/><b:v/><c:v/><d:v/><e:v/><content:encoded>1</content:encoded>"
           "<title>t</title><e:v/><a:encoded xmlns:content=\"urn:a\">2</a:encoded><b:v/>"
           "<a:encoded>3</a:encoded></item></channel></rss>",
       {{"t", "2", "", std::nullopt}}},
      {"undeclared prefixes in a row each stand for themselves",
       "<rss><channel><item><content:encoded>a</content:encoded><x:encoded>b</x:encoded>"
       "<content:encoded>c</content:encoded></item></channel></rss>",
       {{"", "c", "", std::nullopt}}},
      {"an extension title never supplies the title",
       Rss(Item("<x:title xmlns:x=\"urn:x\">no</x:title>")),
       {{"", "", "", std::nullopt}}},
      {"every child is read whole: an item inside a child is no item",
       Rss(Item("<title>A</title><description><item><title>B</title></item></description>")),
       {{"A", "", "", std::nullopt}}},
  });
}

// The fallbacks are settled in AppendTo, when the item closes, so the order of the children does
// not matter: a dc:title that comes before the title still loses to it. Until then the first
// Dublin Core title and date are held in their own slots, and later ones are read but dropped.
TEST(RssReader, DublinCore) {
  // Dublin Core text is decoded once, so "&amp;amp;" becomes "&amp;", the CDATA piece stays as
  // written, and the child element is left out, unlike markup in a plain title. The first dc:date
  // fills its slot even when it is "never"; the valid one after it is not tried, and the entry has
  // no time. In the last case the default namespace on the title makes it a Dublin Core title, so
  // "t" arrives through the fallback.
  RunCases({
      {"a missing title falls back to the first Dublin Core title",
       Rss(Item("<dc:title> first </dc:title><dc:title>second</dc:title>")),
       {{"first", "", "", std::nullopt}}},
      {"an empty title falls back too",
       Rss(Item("<title></title><dc:title>dc</dc:title>")),
       {{"dc", "", "", std::nullopt}}},
      {"a title wins over the Dublin Core title",
       Rss(Item("<dc:title>dc</dc:title><title>own</title>")),
       {{"own", "", "", std::nullopt}}},
      {"the Dublin Core text is trimmed of Unicode white space",
       Rss(Item("<dc:title>\u3000dc\u00A0</dc:title>")),
       {{"dc", "", "", std::nullopt}}},
      {"the Dublin Core text is the reader's decoding, CDATA as it stands",
       Rss(Item("<dc:title>a &amp;amp; <![CDATA[&lt;b>]]><x>skipped</x> c</dc:title>")),
       {{"a &amp; &lt;b> c", "", "", std::nullopt}}},
      {"without a pubDate the Dublin Core date is used",
       Rss(Item("<dc:date>2024-01-30T08:05:09+01:00</dc:date>")),
       {{"", "", "", Utc(2024, 1, 30, 7, 5, 9)}}},
      {"an unreadable pubDate gives way to the Dublin Core date",
       Rss(Item("<pubDate>someday</pubDate><dc:date>2024-01-30T08:05:09Z</dc:date>")),
       {{"", "", "", Utc(2024, 1, 30, 8, 5, 9)}}},
      {"a readable pubDate wins",
       Rss(Item("<dc:date>2024-01-30T08:05:09Z</dc:date><pubDate>Wed, 31 Jan 2024 00:00:00 +0000</pubDate>")),
       {{"", "", "", Utc(2024, 1, 31, 0, 0, 0)}}},
      {"a later unreadable pubDate leaves the earlier time",
       Rss(Item("<pubDate>Wed, 31 Jan 2024 00:00:00 +0000</pubDate><pubDate>never</pubDate>")),
       {{"", "", "", Utc(2024, 1, 31, 0, 0, 0)}}},
      {"only the first Dublin Core date is read",
       Rss(Item("<dc:date>never</dc:date><dc:date>2024-01-30T08:05:09Z</dc:date>")),
       {{"", "", "", std::nullopt}}},
      {"Dublin Core under another prefix, and a title in the DC namespace by default",
       "<rss><channel><item xmlns:d=\"" + std::string(kDc) +
           "\"><d:title>d</d:title></item>"
           "<item><title xmlns=\"" +
           std::string(kDc) + "\">t</title></item></channel></rss>",
       {{"d", "", "", std::nullopt}, {"t", "", "", std::nullopt}}},
  });
}

// Items are collected in two lists by whether they opened inside a channel, and Read appends the
// outside list to the channel's. Document order holds within each list but not between them.
TEST(RssReader, ItemOrder) {
  // The first document closes its items as out 1, in 1, in 2, out 2, and the entries come out as
  // in 1, in 2, out 1, out 2. Its "items" element is neither an item nor a holder, so it is
  // skipped. The rss and rdf prefixes are not extension prefixes, so their items count; urn:x
  // stands under "x", which is one, and its item is skipped with its title.
  RunCases({
      {"RSS 1.0: items outside the channel follow the channel's",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns=\"http://purl.org/rss/1.0/\">"
       "<item><title>out 1</title></item>"
       "<channel><title>c</title><item><title>in 1</title></item><items><rdf:Seq/></items>"
       "<item><title>in 2</title></item></channel>"
       "<item><title>out 2</title></item></rdf:RDF>",
       {{"in 1", "", "", std::nullopt},
        {"in 2", "", "", std::nullopt},
        {"out 1", "", "", std::nullopt},
        {"out 2", "", "", std::nullopt}}},
      {"items under the rss and rdf prefixes count",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:rss=\"http://purl.org/rss/1.0/\"><rss:item><rss:title>r</rss:title></rss:item>"
       "<rdf:item><title>d</title></rdf:item></rdf:RDF>",
       {{"r", "", "", std::nullopt}, {"d", "", "", std::nullopt}}},
      {"an extension item is not an item", Rss("<x:item xmlns:x=\"urn:x\"><title>no</title></x:item>"), {}},
      {"a channel without items", Rss(""), {}},
  });
}

// Child checks an element's URL attributes before it looks at role, name or prefix, so a bad URL
// ends the parse even on an element that would then be skipped.
TEST(RssReader, UrlAttributes) {
  struct Failure {
    const char* what;
    std::string doc;
  };
  // The rows take each kind of parent in turn: item, channel, all five holders, a holder outside
  // the channel, and the root. Between them they use src, href, uri and scheme. The mixed-case
  // skipHours, skipDays and textInput are also found among the lower-case holder names.
  const Failure kFailures[] = {
      {"a child of an item", Rss(Item("<enclosure src=\"%zz\"/>"))},
      {"a child of the channel", Rss("<atom:link xmlns:atom=\"http://www.w3.org/2005/Atom\" href=\"%zz\"/>")},
      {"a child of an image", Rss("<image><url uri=\"%zz\">u</url></image>")},
      {"a child of skipHours", Rss("<skipHours><hour scheme=\"%zz\">1</hour></skipHours>")},
      {"a child of skipDays", Rss("<skipDays><day href=\"%zz\">1</day></skipDays>")},
      {"a child of textInput", Rss("<textInput><link href=\"%zz\">l</link></textInput>")},
      {"a child of cloud", Rss("<cloud><x src=\"%zz\"/></cloud>")},
      {"a child of an image outside the channel (RSS 1.0)",
       "<rdf:RDF><channel/><image><url href=\"%zz\"/></image></rdf:RDF>"},
      {"a child of the root", "<rss><x href=\"%zz\"/><channel/></rss>"},
  };
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.what);
    // "%zz" is no valid escape because two hex digits must follow the percent sign. One message
    // serves every row, as it names the URL and not the element.
    ExpectFailure(f.doc, "parse \"%zz\": invalid URL escape \"%zz\"");
  }
  // The check reaches only direct children of an open root, channel, holder or item. Here x and
  // source pass it, having no attributes, and are then skipped whole, so the bad href one level
  // further in is never looked at. The item still yields an entry, with every value empty.
  RunCases({
      {"deeper elements are not rewritten",
       Rss("<textinput><x><y href=\"%zz\"/></x></textinput>" + Item("<source><a href=\"%zz\"/></source>")),
       {{"", "", "", std::nullopt}}},
  });
}

}  // namespace
