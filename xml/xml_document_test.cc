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

TEST(OpenXmlDocument, Refusals) {
  for (std::string_view body :
       {"<?xml version=\"1.1\"?><rss/>", "<?xml encoding=\"utf-7\"?><rss/>",
        "<?xml version=\"1.0\" encoding=\"iso-2022-kr\"?><rss/>", "<!--", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(OpenXmlDocument(body, 0).has_value());
  }
}

}  // namespace
