// tests/e2e_reading_test.cc - small feeds of every kind read through the binary.
// Each fixture is served on loopback and fetched with -u <address> -n 5; the releases report
// file and standard output must hold exactly the texts the reading rules give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Release(const std::string& tag, const std::string& time, const std::string& content,
                    const std::string& link) {
  return "发布版本：" + tag + "\n发布时间：" + time + "\n发布说明：" + content + "\n版本链接：" + link +
         "\n\n";
}

struct ReadCase {
  std::string fixture;  // under tests/data/reading/
  // The releases report file; nullopt when the run must fail before creating it.
  std::optional<std::string> want_report;
};

// The bytes 0x80 to 0x9F as windows-1252 decodes them: the five holes of the code page stand
// for the C1 controls of the same number.
const std::string kWindows1252High = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";

const ReadCase kCases[] = {
    {"windows1252.xml",
     Release("Café “Ünïcode” – 5 € … Señor Straße™", "2024-01-31 08:05:09",
             "<p>Crème brûlée • Œuvre Ÿ ÿ Å</p>\n" + kWindows1252High, "https://example.org/w/1") +
         // An unreadable published time gives way to the updated one.
         Release("Plain ASCII", "2024-01-30 20:00:00", "", "https://example.org/w/2")},
    // The label iso-8859-1 selects windows-1252, so 0x80 is the euro sign.
    {"latin1.xml", Release("Prix : 5 € – «déjà vu» ‘ok’", "2024-01-31 08:05:09",
                           "<p>Ça coûte 10 € — ½ prix ‰ ¿sí?</p>", "https://example.org/l/1")},
    {"shift_jis.xml", Release("新しいリリース：バージョン２ ｶﾀｶﾅ", "2023-12-31 23:00:00",
                              "<p>日本語の説明です。「引用」と漢字。</p>", "https://example.jp/r/2")},
    // Two-byte and four-byte sequences: the emoji and ß take four bytes each.
    {"gb18030.xml", Release("发布：版本三 😀 ß €", "2024-03-01 00:30:00", "<p>简体中文说明，繁體字亦可。ǹ</p>",
                            "https://example.cn/r/3")},
    {"xhtml.xml",
     Release("Wrapped <b>title</b>", "2024-01-31 08:05:09",
             "\n        <p>Fish &amp; chips &lt; 5 &gt; 3, &#34;quoted&#34; and "
             "&#39;single&#39;\u00A0end&#13;</p>\n"
             "        <p>Line<br/>break <img src=\"pic.png\" alt=\"a &#34;b&#34; &amp; c\"/></p>\n"
             "        <hr/>\n      ",
             "https://example.org/x/1") +
         // Two elements in the body: nothing is removed and nothing is decoded.
         Release("Two divs", "2024-01-30 08:00:00", "<div>one &amp;</div><div>two</div>",
                 "https://example.org/x/2") +
         // Text beside the div goes with it.
         Release("Text beside the div", "2024-01-29 08:00:00", "<i>kept</i>", "https://example.org/x/3")},
    {"base.xml",
     Release("Feed base", "2024-01-31 08:05:09",
             "<p>See <a href=\"http://example.org/a/b/rel/my%20page.html\" title=\"t\">page &amp; "
             "more</a> <img data=\"http://example.org/a/b/d.png\" src=\"../img.png\"/></p>",
             "http://example.org/a/b/x") +
         Release("Entry base", "2024-01-30 08:00:00", "<a href=\"http://other.example/root\">r</a>",
                 "http://other.example/dir/with%20space.html") +
         // The base is still in effect after the entry that set its own, and text content
         // keeps its links as written.
         Release("Feed base again", "2024-01-29 08:00:00", "<a href=\"x\">text is not resolved</a>",
                 "http://example.org/abs%20path/%C3%A9") +
         Release("XHTML with a base", "2024-01-28 08:00:00", "<a href=\"http://example.org/a/b/sub/\">s</a>",
                 "http://example.org/a/up")},
    // Items in the channel come first, then those outside it in document order; the undated
    // item is dropped.
    {"rdf.xml",
     Release("Inside the channel", "2024-03-01 12:30:00", "", "http://example.org/inside") +
         Release("Early, outside the channel", "2024-03-10 08:00:00", "", "http://example.org/early") +
         Release("Café & more", "2024-01-31 08:05:09", "<p>Encoded &amp; kept</p>", "http://example.org/1") +
         // A Dublin Core title keeps what the XML reading leaves: HTML names stay encoded.
         Release("Dublin Caf&eacute; & Core", "2024-01-30 17:00:00", "<p>escaped</p>",
                 "http://example.org/2")},
    {"rss2.xml",
     Release("Release <1.0> & \"more\"", "2024-01-31 08:05:09", "<p>Notes &amp; such</p>  tail & text",
             "https://example.org/r/1") +
         Release("Mixed <b>  keep  spaces  after &", "2024-01-31 16:05:09", "", "https://example.org/r/2") +
         Release("Link from href", "2024-02-01 17:00:00", "<![CDATA[ looks like CDATA ]]> but is text",
                 "https://example.org/r/4%20final")},
    {"jsonfeed.json",
     Release("Both contents", "2024-01-31 08:05:09", "<p>html wins</p>", "https://example.org/j/1") +
         Release("Text only", "2024-01-31 08:05:09", "plain é &amp; kept\nline two",
                 "https://example.org/j/2") +
         Release("  not trimmed  ", "2024-01-31 08:05:09", "t", "") +
         Release("Keys in any case", "2024-02-29 08:00:00", "<b>x</b>", "https://example.org/j/5")},
    // A bare "&" with a space before the next ";" leaves the rest as written; an unknown
    // type or a mode alone means Base64, kept as read when it is not Base64.
    {"constructs.xml", Release("Tom & Jerry; the rest &amp; more", "1969-01-30 16:05:00",
                               "<b>only &amp; decoded</b>", "https://example.org/c/1") +
                           Release("Base64 content", "2024-04-03 08:00:00", "Hello, <b>World</b>!\né",
                                   "https://example.org/c/2") +
                           Release("Not Base64", "2024-04-13 08:00:00", "not base64!", "")},
    {"unknown_encoding.xml", std::nullopt},
};

TEST(E2eReading, FeedsReadThroughTheBinary) {
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.fixture);
    bool ok = false;
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}};
    response.body = ReadFile(SourceDir() + "/tests/data/reading/" + c.fixture, &ok);
    ASSERT_TRUE(ok);
    E2eCase run{.routes = {{"/feed.xml", response}},
                .args = {"-u", "{base}/feed.xml", "-n", "5", "-o", "out"},
                .given = {GivenDir("out")}};
    if (c.want_report) {
      run.out = Cat({kReleasesHeader, *c.want_report});
      run.files = {{"out/releases.atom", *c.want_report}};
    } else {
      run.out =
          "Failed to detect feed type\n解析发布版本时出错: {base}/feed.xml Failed to detect feed type\n";
    }
    RunE2eCase(run);
  }
}

}  // namespace
