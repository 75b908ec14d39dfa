// xml/xml_document_test.cc - the XML declaration, labels and the conversion to UTF-8.
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseXmlDeclaration, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::string> version, encoding;
  };
  const Case kCases[] = {
      // text between "<?xml" and "?>"              // version   // encoding
      {" version=\"1.0\" encoding=\"UTF-8\"", "1.0", "UTF-8"},
      {" version='1.1'", "1.1", std::nullopt},
      {"\n  encoding = ' latin1 '\tversion=\"1.0\" standalone=\"yes\" ", "1.0", " latin1 "},
      {" version=1.0 encoding=utf-8", "1.0", "utf-8"},  // unquoted
      {" encoding=\"", std::nullopt, ""},               // unterminated
      {" = junk version=\"1.0\"", "1.0", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    const XmlDeclaration got = ParseXmlDeclaration(c.text);
    EXPECT_EQ(c.version, got.version);
    EXPECT_EQ(c.encoding, got.encoding);
  }
}

TEST(OpenXmlDocument, ConvertsOnlyAfterTheDeclaration) {
  // The byte-order mark and the declaration stay as written; the rest is windows-1252.
  const std::string body = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>\n<Feed a=\"\xE9\"/>";
  const std::optional<XmlDocument> doc = OpenXmlDocument(body, 3);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ("feed", doc->root);
  EXPECT_EQ("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>\n<Feed a=\"\xC3\xA9\"/>", doc->Text());
}

TEST(OpenXmlDocument, UsesTheBodyWhenNoConversionIsNeeded) {
  for (std::string_view body : {"<rss/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss/>",
                                "<?xml version=\"1.0\"?><!--c--><rss/>"}) {
    SCOPED_TRACE(body);
    const std::optional<XmlDocument> doc = OpenXmlDocument(body, 0);
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(doc->converted.has_value());
    EXPECT_EQ(body.data(), doc->Text().data());
    EXPECT_EQ("rss", doc->root);
  }
}

// A declared encoding that would give the same bytes back is not applied: the body is
// read as it is, so a large feed is never held twice.
TEST(OpenXmlDocument, ConvertsOnlyWhenDecodingChangesTheText) {
  struct Case {
    std::string_view body;
    bool converted;
    std::string_view text;  // the document when converted
  };
  const Case kCases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss a=\"x\"/>", false, ""},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?>\n<rss/>", false, ""},
      {"<?xml version=\"1.0\" encoding=\"shift_jis\"?><rss/>", false, ""},
      {"<?xml version=\"1.0\" encoding=\"gb18030\"?><rss>~\\</rss>", false, ""},
      {"<?xml version=\"1.0\" encoding=\"utf8\"?><rss>\xC3\xA9</rss>", false, ""},
      {"<?xml version=\"1.0\" encoding=\"utf8\"?><rss>\xE9</rss>", true,
       "<?xml version=\"1.0\" encoding=\"utf8\"?><rss>\xEF\xBF\xBD</rss>"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss>\x80</rss>", true,
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss>\xE2\x82\xAC</rss>"},
      // A label is matched in any case, padded with any white space, Unicode's included.
      {"<?xml version=\"1.0\" encoding=\"\xC2\xA0 WINDOWS-1252\t\"?><rss>\x80</rss>", true,
       "<?xml version=\"1.0\" encoding=\"\xC2\xA0 WINDOWS-1252\t\"?><rss>\xE2\x82\xAC</rss>"},
      // Stateful: an escape sequence switches to two-byte text, so ASCII is not kept as such.
      {"<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?><rss>\x1B$B%\\\x1B(B</rss>", true,
       "<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?><rss>\xE3\x83\x9C</rss>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    const std::optional<XmlDocument> doc = OpenXmlDocument(c.body, 0);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ("rss", doc->root);
    EXPECT_EQ(c.converted, doc->converted.has_value());
    if (c.converted) {
      EXPECT_EQ(c.text, doc->Text());
    } else {
      EXPECT_EQ(c.body.data(), doc->Text().data());
    }

    // A body handed over is converted out of itself and let go, or read where it lies.
    std::string owned(c.body);
    const char* const bytes = owned.data();
    const std::optional<XmlDocument> taken = OpenOwnedXmlDocument(owned, 0);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ("rss", taken->root);
    EXPECT_EQ(c.converted, taken->converted.has_value());
    EXPECT_EQ(doc->Text(), taken->Text());
    if (c.converted) {
      EXPECT_TRUE(owned.empty());
    } else {
      EXPECT_EQ(c.body, owned);
      EXPECT_EQ(bytes, taken->Text().data());
    }
  }
}

// Several megabytes, so that whole pages of a body taken over are given back while the
// conversion still reads the rest: the document must be the same as from a body left alone.
TEST(OpenXmlDocument, ALargeBodyTakenOverConvertsAsOneLeftAlone) {
  std::string body = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<rss>";
  for (int line = 0; body.size() < (size_t{5} << 20); ++line) {
    body += "<i>caf\xE9 \x80 " + std::to_string(line) + "</i>\n";
  }
  body += "</rss>";
  const std::optional<XmlDocument> kept = OpenXmlDocument(body, 0);
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->converted.has_value());

  std::string owned = body;
  const std::optional<XmlDocument> taken = OpenOwnedXmlDocument(owned, 0);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->Text() == kept->Text());
  EXPECT_TRUE(owned.empty());
}

TEST(OpenXmlDocument, Refusals) {
  for (std::string_view body :
       {"<?xml version=\"1.1\"?><rss/>", "<?xml encoding=\"utf-7\"?><rss/>",
        "<?xml version=\"1.0\" encoding=\"iso-2022-kr\"?><rss/>", "<!--", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(OpenXmlDocument(body, 0).has_value());
  }
}

}  // namespace
