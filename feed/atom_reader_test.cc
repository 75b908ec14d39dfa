// feed/atom_reader_test.cc - Atom entries as read: texts, links, times, bases and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/feed_testing.h"

namespace {

// Puts the given markup, unescaped, inside a root element whose default namespace is Atom, so a
// case can pass entries, other root children or an entry with attributes of its own. Cases that
// need something on the root itself, such as xml:base or a second namespace declaration, spell the
// feed tag out instead. An expected entry lists title, content, link and time, in that order.
std::string Atom(std::string_view inside) {
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\">" + std::string(inside) + "</feed>";
}

// Gives an entry without attributes; cases that put xml:base on the entry write the tag by hand.
// The view is copied into a string first because a literal and a string_view cannot be joined with
// +.
std::string Entry(std::string_view inside) { return "<entry>" + std::string(inside) + "</entry>"; }

// Title and content take different routes through the reader: a title is decoded as soon as it is
// read, while content keeps a reference into the document and is decoded later. Both must follow
// the same text rules, so the cases mix the two. Decoding happens once: "A &amp;amp; B" gives "A
// &amp; B", not "A & B".
TEST(AtomReader, TextConstructs) {
  // The CDATA case adds up piece by piece: "a < ", then " x &lt; y " untouched, then " b", an
  // empty section and "A" from &#65;, which explains the double spaces in the result. A repeated
  // title overwrites the earlier one, unlike a repeated link. The summary case holds because that
  // name has no row in the reader's field table, so the element is skipped whole. PUBLISHEDX shows
  // that a name must match in full: its 2025 date would otherwise replace the one from 2024.
  RunCases({
      {"title across lines keeps inner white space",
       Atom(Entry("<title>\n        Hello\n   world \t\n    </title>")),
       {{"Hello\n   world", "", "", std::nullopt}}},
      {"trimming takes Unicode white space, not only ASCII",
       Atom(Entry("<title>\u00A0\u3000 Hello\u00A0world \u2028\u0085</title>")),
       {{"Hello\u00A0world", "", "", std::nullopt}}},
      {"a bare & with a space before the next ; stops decoding",
       Atom(Entry("<title>Tom & Jerry; the rest &amp; more</title>")),
       {{"Tom & Jerry; the rest &amp; more", "", "", std::nullopt}}},
      {"each reference is decoded once",
       Atom(Entry("<title>A &amp;amp; B</title>")),
       {{"A &amp; B", "", "", std::nullopt}}},
      {"CDATA keeps its spaces; text around it is decoded",
       Atom(Entry("<title>a &lt; <![CDATA[ x &lt; y ]]> b<![CDATA[]]>&#65;</title>")),
       {{"a <  x &lt; y  bA", "", "", std::nullopt}}},
      {"html content holding escaped markup comes out as markup",
       Atom(Entry("<content type=\"html\">&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;</content>")),
       {{"", "<p>Hi &amp; bye</p>", "", std::nullopt}}},
      {"type and mode are compared in lower case",
       Atom(Entry("<content type=\"HTML\">&lt;b&gt;x&lt;/b&gt;</content>")),
       {{"", "<b>x</b>", "", std::nullopt}}},
      {"xhtml content loses its single wrapping div",
       Atom(Entry("<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                  "<p>Hi</p></div></content>")),
       {{"", "<p>Hi</p>", "", std::nullopt}}},
      {"application/xhtml+xml counts as xhtml and is not entity-decoded",
       Atom(Entry("<content type=\"application/xhtml+xml\"><div><i>a</i> &amp;amp;</div></content>")),
       {{"", "<i>a</i> &amp;amp;", "", std::nullopt}}},
      {"html with a wrapping div: text beside it is lost",
       Atom(Entry("<content type=\"html\">lost<div><b>kept</b></div>lost</content>")),
       {{"", "<b>kept</b>", "", std::nullopt}}},
      {"text/html is only entity-decoded, its div stays",
       Atom(Entry("<content type=\"text/html\"><div>x &amp;amp; y</div></content>")),
       {{"", "<div>x &amp; y</div>", "", std::nullopt}}},
      {"type text decodes entities",
       Atom(Entry("<content type=\"text\">1 &lt; 2</content>")),
       {{"", "1 < 2", "", std::nullopt}}},
      {"another type is Base64-decoded",
       Atom(Entry("<content type=\"image/png\">aGVs\nbG8=</content>")),
       {{"", "hello", "", std::nullopt}}},
      {"invalid Base64 stays as read",
       Atom(Entry("<content type=\"image/png\"> not base64! </content>")),
       {{"", "not base64!", "", std::nullopt}}},
      {"a mode without a type goes to Base64 whatever it says",
       Atom(Entry("<content mode=\"escaped\">aGk=</content>")),
       {{"", "hi", "", std::nullopt}}},
      {"CDATA wins over the type",
       Atom(Entry("<content type=\"image/png\"><![CDATA[aGk=]]></content>")),
       {{"", "aGk=", "", std::nullopt}}},
      {"summary never stands in for content",
       Atom(Entry("<summary>short</summary>")),
       {{"", "", "", std::nullopt}}},
      {"a later title replaces the earlier one",
       Atom(Entry("<title>one</title><title>two</title>")),
       {{"two", "", "", std::nullopt}}},
      {"element names are matched in lower case",
       Atom("<Entry><TITLE>t</TITLE><Content type=\"html\">&lt;i&gt;</Content></Entry>"),
       {{"t", "<i>", "", std::nullopt}}},
      {"long element names are matched in lower case, every byte of them",
       Atom("<Entry><PuBlIsHeD>2024-01-30T08:05:09Z</PuBlIsHeD><PUBLISHEDX>2025-01-01T00:00:00Z</PUBLISHEDX>"
            "<CONTRIBUTOR><name>n</name></CONTRIBUTOR><TiTlE>t</TiTlE></Entry>"),
       {{"t", "", "", Utc(2024, 1, 30, 8, 5, 9)}}},
  });
}

TEST(AtomReader, HtmlUrlsOnlyWithABase) {
  // In the last case title and content share one type and one base. The escaped title is decoded
  // and keeps href='x', while the CDATA content has its href resolved.
  RunCases({
      {"no base: the HTML text is not touched",
       Atom(Entry("<content type=\"html\">&lt;a href='x'&gt;y&lt;/a&gt;</content>")),
       {{"", "<a href='x'>y</a>", "", std::nullopt}}},
      {"html content resolves against the base",
       Atom(Entry("<content type=\"html\" xml:base=\"http://e.com/d/\">&lt;a href='x'&gt;y&lt;/a&gt;"
                  "</content>")),
       {{"", "<a href=\"http://e.com/d/x\">y</a>", "", std::nullopt}}},
      {"CDATA html content resolves against the base",
       Atom("<entry xml:base=\"http://e.com/d/\"><content type=\"html\">"
            "<![CDATA[<img src=\"i.png\"/>]]></content></entry>"),
       {{"", "<img src=\"http://e.com/d/i.png\"/>", "", std::nullopt}}},
      {"CDATA text content is not resolved",
       Atom("<entry xml:base=\"http://e.com/d/\"><content><![CDATA[<a href=\"x\">y</a>]]>"
            "</content></entry>"),
       {{"", "<a href=\"x\">y</a>", "", std::nullopt}}},
      {"a text type naming xhtml: CDATA content is resolved, other content only decoded",
       Atom("<entry xml:base=\"http://e.com/d/\"><title type=\"text/xhtml\">&lt;a href='x'&gt;y&lt;/a&gt;"
            "</title><content type=\"text/xhtml\"><![CDATA[<a href=\"x\">y</a>]]></content></entry>"),
       {{"<a href='x'>y</a>", "<a href=\"http://e.com/d/x\">y</a>", "", std::nullopt}}},
  });
}

TEST(AtomReader, Links) {
  // The nested title case depends on the link element being skipped as a whole after its
  // attributes are read; if its children were walked, "no" would become the entry's title.
  RunCases({
      {"a link without rel is the alternate link",
       Atom(Entry("<link href=\"http://e.com/a\"/>")),
       {{"", "", "http://e.com/a", std::nullopt}}},
      {"an empty rel counts as alternate",
       Atom(Entry("<link rel=\"\" href=\"http://e.com/a\"/>")),
       {{"", "", "http://e.com/a", std::nullopt}}},
      {"self links never give the link",
       Atom(Entry("<link rel=\"self\" href=\"http://e.com/s\"/>")),
       {{"", "", "", std::nullopt}}},
      {"rel is compared exactly",
       Atom(Entry("<link rel=\"Alternate\" href=\"http://e.com/1\"/>"
                  "<link rel=\"ALTERNATE\" href=\"http://e.com/2\"/>")),
       {{"", "", "", std::nullopt}}},
      {"of two alternate links the first is taken",
       Atom(Entry("<link rel=\"enclosure\" href=\"http://e.com/0\"/>"
                  "<link rel=\"alternate\" href=\"http://e.com/1\"/><link href=\"http://e.com/2\"/>")),
       {{"", "", "http://e.com/1", std::nullopt}}},
      {"a space in the path is escaped",
       Atom(Entry("<link href=\"http://e.com/a b\"/>")),
       {{"", "", "http://e.com/a%20b", std::nullopt}}},
      {"a relative link stays relative without a base",
       Atom(Entry("<link href=\"/o/r/releases/tag/v1\"/>")),
       {{"", "", "/o/r/releases/tag/v1", std::nullopt}}},
      {"whatever a link contains is passed over",
       Atom(Entry("<link href=\"http://e.com/a\"><title>no</title></link>")),
       {{"", "", "http://e.com/a", std::nullopt}}},
  });
}

TEST(AtomReader, Bases) {
  RunCases({
      {"the base's last segment counts as a directory, for every later entry too",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://e.com/a/b\">" +
           Entry("<link href=\"x\"/>") + Entry("<link href=\"../y?q\"/>") + "</feed>",
       {{"", "", "http://e.com/a/b/x", std::nullopt}, {"", "", "http://e.com/a/y?q", std::nullopt}}},
      {"a nested base resolves against the enclosing one and ends with its element",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://e.com/root/\">"
       "<entry xml:base=\"sub/\"><link href=\"x\"/></entry>" +
           Entry("<link href=\"x\"/>") + "</feed>",
       {{"", "", "http://e.com/root/sub/x", std::nullopt}, {"", "", "http://e.com/root/x", std::nullopt}}},
      // Found by fuzzing: resolving let go of the feed base while the chain still needed it.
      {"a nested base whose enclosing base no other entry holds",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://e.com/a/b\">"
       "<entry xml:base=\"c/\"><title type=\"html\"><![CDATA[<a href=\"x\">t</a>]]></title>"
       "<link href=\"y\"/></entry></feed>",
       {{"<a href=\"http://e.com/a/c/x\">t</a>", "", "http://e.com/a/c/y", std::nullopt}}},
      {"a relative base without an enclosing one is still a base",
       Atom("<entry xml:base=\"/sub/\"><link href=\"x\"/></entry>"),
       {{"", "", "/sub/x", std::nullopt}}},
      {"a base on the link itself applies to its own href",
       Atom(Entry("<link xml:base=\"http://e.com/l/\" href=\"x\"/>")),
       {{"", "", "http://e.com/l/x", std::nullopt}}},
      {"an empty or unparseable base leaves the enclosing one in effect",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://e.com/a/\">"
       "<entry xml:base=\"\"><link href=\"x\"/></entry>"
       "<entry xml:base=\"http://e.com/%zz\"><link href=\"y\"/></entry></feed>",
       {{"", "", "http://e.com/a/x", std::nullopt}, {"", "", "http://e.com/a/y", std::nullopt}}},
  });
}

// A base as long as the body applies to every entry: the entries share it, and each one's
// link is resolved only when it is finished, yet a bad value in the last entry still fails.
TEST(AtomReader, LongBaseOverManyEntries) {
  // 100,013 bytes. Storing a resolved link in each of the 2000 entries would take about 200 MB,
  // and the link inside each content as much again.
  const std::string base = "http://e.com/" + std::string(100000, 'a');
  // The root is left open on purpose: the good document and each broken one below are made by
  // adding their own ending to this text.
  std::string doc = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"" + base + "\">";
  for (int i = 0; i < 2000; ++i) {
    // The number in the title makes each entry distinct, so the checks below also notice entries
    // that are lost or out of order. Link and content each carry a relative URL, which exercises
    // the shared base on both routes.
    doc += Entry("<title>t" + std::to_string(i) + "</title><link href=\"x\"/>" +
                 "<content type=\"html\">&lt;a href=&quot;y&quot;&gt;z&lt;/a&gt;</content>");
  }
  Result<std::vector<FeedEntry>> got = ReadFeed(doc + "</feed>");
  // Asserts rather than expects, because the lines below reach into the entries and need both a
  // successful result and the full count.
  ASSERT_TRUE(got.Ok()) << got.error.message;
  ASSERT_EQ(2000u, got->size());
  // The first and last entries are enough to show that the base holds from start to end; each
  // comparison builds two expected strings of over 100,000 bytes.
  for (const size_t i : {size_t{0}, size_t{1999}}) {
    SCOPED_TRACE(i);
    // The base has no final slash and its last segment counts as a directory, hence the "/" before
    // x and y.
    ExpectEntry({"t" + std::to_string(i), "<a href=\"" + base + "/y\">z</a>", base + "/x", std::nullopt},
                (*got)[i]);
  }

  struct Case {
    const char* what;
    std::string last_entry;
  };
  // Each of these follows 2000 good entries, and the result must still be an error instead of the
  // entries read so far. The self link and the content source supply no value to the entry, yet
  // they fail too, because URL attributes are checked before the reader looks at what the element
  // is.
  const Case kBroken[] = {
      {"a link", Entry("<link href=\"%zz\"/>")},
      {"a link that is not alternate", Entry("<link rel=\"self\" href=\"%zz\"/>")},
      {"a content source", Entry("<content src=\"%zz\"/>")},
  };
  for (const Case& c : kBroken) {
    SCOPED_TRACE(c.what);
    // The message quotes the attribute as written, without the long base: the value fails on its
    // own, before any joining. The shared text is not changed, so each document holds exactly one
    // broken entry.
    ExpectFailure(doc + c.last_entry + "</feed>", "parse \"%zz\": invalid URL escape \"%zz\"");
  }
}

// Published and updated times are kept apart while the entry is read and chosen between when it is
// finished, so their order in the document does not matter. Times are compared in UTC:
// 08:05:09+08:00 becomes 00:05:09 on the same day. The last argument of Utc is in nanoseconds, so
// .250 is 250000000.
TEST(AtomReader, Times) {
  // A date is stored only if it parses, which gives two outcomes for a bad one: "soon" with
  // nothing before it leaves published unset and lets updated stand in, while 2024-02-30 after a
  // good date leaves that date in place. The names issued and modified fill the same fields as
  // published and updated, so a modified that follows an updated replaces it.
  RunCases({
      {"published with an offset is held in UTC",
       Atom(Entry("<published>2024-01-31T08:05:09+08:00</published>")),
       {{"", "", "", Utc(2024, 1, 31, 0, 5, 9)}}},
      {"a fraction of a second is kept",
       Atom(Entry("<published>2024-01-31T08:05:09.250Z</published>")),
       {{"", "", "", Utc(2024, 1, 31, 8, 5, 9, 250000000)}}},
      {"updated stands in when there is no published",
       Atom(Entry("<updated>2024-02-01T00:00:00Z</updated>")),
       {{"", "", "", Utc(2024, 2, 1, 0, 0, 0)}}},
      {"published wins over updated, whatever the order",
       Atom(Entry("<updated>2024-02-01T00:00:00Z</updated><published>2024-01-01T00:00:00Z</published>")),
       {{"", "", "", Utc(2024, 1, 1, 0, 0, 0)}}},
      {"an unreadable published gives way to updated",
       Atom(Entry("<published>soon</published><updated>2024-02-01T00:00:00Z</updated>")),
       {{"", "", "", Utc(2024, 2, 1, 0, 0, 0)}}},
      {"a later unreadable published leaves the earlier time",
       Atom(Entry("<published>2024-01-01T00:00:00Z</published><published>2024-02-30</published>")),
       {{"", "", "", Utc(2024, 1, 1, 0, 0, 0)}}},
      {"a later readable date replaces the earlier time",
       Atom(Entry("<updated>2024-01-01T00:00:00Z</updated><modified>2024-03-01T00:00:00Z</modified>")),
       {{"", "", "", Utc(2024, 3, 1, 0, 0, 0)}}},
      {"the older names issued and modified",
       Atom(Entry("<modified>2024-03-01T00:00:00Z</modified><issued>2003-12-13T18:30:02Z</issued>")),
       {{"", "", "", Utc(2003, 12, 13, 18, 30, 2)}}},
      {"no readable date leaves the time absent",
       Atom(Entry("<updated>2024-02-30</updated>")),
       {{"", "", "", std::nullopt}}},
      {"the date text goes through the text rules first",
       Atom(Entry("<updated>\n  <![CDATA[2024-01-31T08:05:09Z]]>\n</updated>")),
       {{"", "", "", Utc(2024, 1, 31, 8, 5, 9)}}},
  });
}

// What counts as an entry or a field depends on two things: the element must not be an extension,
// and its parent must be the right one. That is why an entry inside a group, a title in a source
// and the feed's own title leave no trace in the result.
TEST(AtomReader, EntriesAndExtensions) {
  // When the Atom namespace is declared twice on one element, the later declaration decides:
  // default then prefix makes the unprefixed elements extensions, prefix then default keeps them
  // plain. In the case with the single closing feed tag, author, entry and root are all still open
  // to the reader; it closes them from the inside out, and closing the entry is what adds it to
  // the list.
  RunCases({
      {"entries keep document order, with or without a time",
       Atom("<title>feed</title>" + Entry("<title>1</title>") +
            Entry("<title>2</title>"
                  "<updated>2024-01-01T00:00:00Z</updated>") +
            Entry("<title>3</title>")),
       {{"1", "", "", std::nullopt}, {"2", "", "", Utc(2024, 1, 1, 0, 0, 0)}, {"3", "", "", std::nullopt}}},
      {"a feed without entries", Atom("<title>feed</title>"), {}},
      {"extension elements never supply values",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:x=\"urn:x\">" +
           Entry("<x:title>no</x:title><x:link href=\"http://e.com/no\"/>"
                 "<x:content>no</x:content><x:updated>2024-01-01T00:00:00Z</x:updated>") +
           "</feed>",
       {{"", "", "", std::nullopt}}},
      {"an Atom element under a prefix is an extension element",
       Atom("<a:entry xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>no</a:title></a:entry>" +
            Entry("<title>yes</title>")),
       {{"yes", "", "", std::nullopt}}},
      {"the Atom namespace declared default, then with a prefix: no entries",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:atom=\"http://www.w3.org/2005/Atom\">" +
           Entry("<title>t</title>") + "</feed>",
       {}},
      {"declared with a prefix, then default: read as usual",
       "<feed xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns=\"http://www.w3.org/2005/Atom\">" +
           Entry("<title>t</title>") + "</feed>",
       {{"t", "", "", std::nullopt}}},
      {"an inner declaration counts inside its element only",
       Atom(Entry("<title xmlns:i=\"http://www.w3.org/2005/Atom\">hidden</title><title>seen</title>"
                  "<content xmlns:I=\"http://www.w3.org/2005/Atom\">hidden</content>")),
       {{"seen", "", "", std::nullopt}}},
      {"a well-known namespace keeps its own prefix whatever is declared",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:q=\"http://purl.org/dc/elements/1.1/\">"
       "<entry><title xmlns=\"http://purl.org/dc/elements/1.1/\">dc</title></entry></feed>",
       {{"", "", "", std::nullopt}}},
      {"elements of an undeclared prefix are extensions",
       Atom(Entry("<u:title>no</u:title><title>yes</title>")),
       {{"yes", "", "", std::nullopt}}},
      {"only children of the root are entries", Atom("<group><entry><title>no</title></entry></group>"), {}},
      {"an end tag that closes several elements ends the entry",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>t</title><author><name>n</feed>",
       {{"t", "", "", std::nullopt}}},
      {"a source's title is not the entry's",
       Atom(Entry("<title>entry</title><source><title>src</title>"
                  "<link href=\"http://e.com/src\"/></source>")),
       {{"entry", "", "", std::nullopt}}},
  });
}

// The reader checks URL attributes on each child of an element it walks, namely the root, an
// entry, a source and a person, before deciding whether to use or skip that child. The failures
// place a bad value under each of these, on elements whose values are mostly thrown away. The
// final case marks the limit: descendants of a skipped or whole-read element are not checked.
TEST(AtomReader, UrlAttributeFailures) {
  struct Failure {
    const char* what;
    // Owns its text, since the helpers return temporaries and a pointer into one would dangle once
    // the table is built.
    std::string doc;
    std::string message;
  };
  const Failure kFailures[] = {
      {"an entry link", Atom(Entry("<link href=\"http://e.com/a%zzb\"/>")),
       "parse \"http://e.com/a%zzb\": invalid URL escape \"%zz\""},
      {"a child of the root", Atom("<link href=\"%zz\"/>"), "parse \"%zz\": invalid URL escape \"%zz\""},
      {"an extension child of an entry, by lower-cased name",
       Atom(Entry("<x:thing xmlns:x=\"urn:x\" SRC=\"%zz\"/>")), "parse \"%zz\": invalid URL escape \"%zz\""},
      {"a child of an author", Atom(Entry("<author><uri scheme=\"%zz\">u</uri></author>")),
       "parse \"%zz\": invalid URL escape \"%zz\""},
      {"a child of a source's author",
       Atom(Entry("<source><author><name href=\"%zz\">n</name></author></source>")),
       "parse \"%zz\": invalid URL escape \"%zz\""},
      {"a child of a source", Atom(Entry("<source><link href=\"%zz\"/></source>")),
       "parse \"%zz\": invalid URL escape \"%zz\""},
      {"a child of a contributor", Atom(Entry("<contributor><uri uri=\"%zz\">u</uri></contributor>")),
       "parse \"%zz\": invalid URL escape \"%zz\""},
  };
  for (const Failure& f : kFailures) {
    // Names the case in a failure report; the check sits on one line for all of them, so the line
    // alone would not tell which failed.
    SCOPED_TRACE(f.what);
    ExpectFailure(f.doc, f.message);
  }
  // Deeper descendants are not rewritten, so nothing there can fail.
  RunCases({
      {"inside content, an extension or a link",
       Atom(Entry("<content type=\"xhtml\"><div><a href=\"%zz\">a</a></div></content>"
                  "<x:e xmlns:x=\"urn:x\"><x:f href=\"%zz\"/></x:e>"
                  "<link href=\"http://e.com/\"><y href=\"%zz\"/></link>")),
       {{"", "<a href=\"%zz\">a</a>", "http://e.com/", std::nullopt}}},
  });
}

TEST(AtomReader, BrokenXml) {
  ExpectFailure("<feed>\n<entry></x>", "XML syntax error on line 2: unexpected end element </x>");
  // Input that ends with elements still open fails, even though the title was complete; the
  // unfinished entry is not returned.
  ExpectFailure("<feed>\n<entry><title>t</title>", "XML syntax error on line 2: unexpected EOF");
}

}  // namespace
