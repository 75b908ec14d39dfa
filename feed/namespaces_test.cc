// feed/namespaces_test.cc - the module table, declared prefixes and extension elements.
#include "feed/namespaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// WellKnownPrefix searches by halves, so a row out of order could hide itself or others from
// lookup.
TEST(WellKnownNamespaces, SortedAndUnique) {
  const auto table = WellKnownNamespaces();
  EXPECT_EQ(53u, table.size());
  for (size_t i = 1; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].space));
    // Strictly less between neighbours rules out duplicates as well as disorder. The two Yahoo
    // media names pass because a name sorts before the same name with a slash added.
    EXPECT_LT(table[i - 1].space, table[i].space);
  }
}

TEST(WellKnownNamespaces, Lookup) {
  struct Case {
    std::string_view space;
    std::optional<std::string_view> want;
  };
  const Case kCases[] = {
      {"http://purl.org/dc/elements/1.1/", "dc"},
      {"http://purl.org/rss/1.0/modules/content/", "content"},
      {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
      {"http://search.yahoo.com/mrss/", "media"},
      {"http://www.w3.org/2005/Atom", std::nullopt},  // Atom is read by what the feed declares
      {"http://purl.org/rss/1.0/", std::nullopt},
      {"http://purl.org/dc/elements/1.1", std::nullopt},  // names are compared exactly
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.space));
    EXPECT_EQ(c.want, WellKnownPrefix(c.space));
  }
}

TEST(IsExtensionPrefix, Table) {
  for (std::string_view p : {"", "rss", "rdf", "content"}) EXPECT_FALSE(IsExtensionPrefix(p)) << p;
  for (std::string_view p : {"dc", "atom", "media", "RSS", "x"}) EXPECT_TRUE(IsExtensionPrefix(p)) << p;
}

// Builds the two attribute shapes that Enter takes for declarations: a bare xmlns when `prefix` is
// empty, xmlns:prefix otherwise.
XmlAttr Decl(std::string_view prefix, std::string_view space) {
  if (prefix.empty()) return XmlAttr{{"", "", "xmlns"}, space};
  return XmlAttr{{"", "xmlns", prefix}, space};
}

TEST(PrefixMap, Scoping) {
  PrefixMap map;
  // Three undo records come of this: urn:a with nothing before it, urn:a again with "" before it,
  // and urn:b. The lang attribute leaves none.
  map.Enter(1,
            {Decl("", "urn:a"), Decl("A ", "urn:a"), Decl("b", "urn:b"), XmlAttr{{"", "", "lang"}, "urn:c"}});
  EXPECT_EQ("a", map.PrefixOf("urn:a"));  // the later declaration, trimmed and lower-cased
  EXPECT_EQ("b", map.PrefixOf("urn:b"));
  EXPECT_EQ("urn:c", map.PrefixOf("urn:c"));  // not a declaration
  EXPECT_EQ("", map.PrefixOf(""));
  EXPECT_EQ("dc", map.PrefixOf("http://purl.org/dc/elements/1.1/"));

  // Hides "a" with the empty prefix; "q" is bound too, but the table answers before it is looked
  // at.
  map.Enter(2, {Decl("", "urn:a"), Decl("q", "http://purl.org/dc/elements/1.1/")});
  EXPECT_EQ("", map.PrefixOf("urn:a"));                               // inner over outer
  EXPECT_EQ("dc", map.PrefixOf("http://purl.org/dc/elements/1.1/"));  // the table first
  map.Enter(3, {Decl("c", "urn:a"), Decl("d", "urn:d")});
  EXPECT_EQ("c", map.PrefixOf("urn:a"));

  // Only depth 3 is undone: urn:a goes from "c" back to "", and urn:d loses its sole binding, so
  // its name comes back unchanged.
  map.LeaveTo(2);
  EXPECT_EQ("", map.PrefixOf("urn:a"));
  EXPECT_EQ("urn:d", map.PrefixOf("urn:d"));
  // urn:a steps back through "a" and "" before it is erased, the reverse of how it was bound.
  map.LeaveTo(0);
  EXPECT_EQ("urn:a", map.PrefixOf("urn:a"));
  EXPECT_EQ("urn:b", map.PrefixOf("urn:b"));
  EXPECT_EQ("ns", map.PrefixOf("ns"));  // an undeclared prefix stands for itself
}

}  // namespace
