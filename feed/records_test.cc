// feed/records_test.cc - a pending record finished into the record that is reported.
#include "feed/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Every kind of text a record can wait with is finished, and a record handed over whole
// keeps no hold on the document its texts were read from.
TEST(FinishRecord, FinishesEveryTextAndLetsTheDocumentGo) {
  const auto document =
      std::make_shared<const std::string>("<t>v1 &amp; more</t><c><![CDATA[<b>x</b>]]> &lt;</c>");
  const std::string_view doc(*document);
  const auto deferred = [&](std::string_view raw) {
    return EntryText::DeferredRssText(document, doc.substr(doc.find(raw), raw.size()));
  };
  Result<Url> base_url = ParseUrl("http://e.com/d/");
  ASSERT_TRUE(base_url.Ok());
  const auto base = std::make_shared<const XmlBase>(nullptr, std::move(*base_url));
  const Timestamp when{1706659509, 0, 0};

  const Release release = FinishRelease(PendingRelease{
      deferred("v1 &amp; more"), deferred("<![CDATA[<b>x</b>]]> &lt;"), EntryText("https://h/1"), when});
  EXPECT_EQ("v1 & more", release.Tag);
  EXPECT_EQ("<b>x</b> <", release.Content);
  EXPECT_EQ("https://h/1", release.URL);
  EXPECT_EQ(when, release.Date);

  const Commit commit =
      FinishCommit(PendingCommit{deferred("v1 &amp; more"), EntryText::UrlAgainst("x y", base), when});
  EXPECT_EQ("v1 & more", commit.Title);
  EXPECT_EQ("http://e.com/d/x%20y", commit.URL);
  EXPECT_EQ(when, commit.Date);

  EXPECT_EQ(1, document.use_count());
  EXPECT_EQ(1, base.use_count());
}

}  // namespace
