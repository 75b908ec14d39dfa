// bench/feed_reader_bench.cc - feed/'s stages on generated GitHub-shaped releases feeds.
// Bytes per second for recognition, reading, and extraction of every text, on the same
// entries as Atom, RSS and JSON Feed. The escaped release notes must not reach the HTML
// parser, and the time per byte must stay flat as entries and notes grow.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "feed/feed_reader.h"
#include "feed/json_feed.h"

namespace {

// Release notes as GitHub escapes them: markup written as &lt;...&gt;, quotes as &quot;.
std::string EscapedNotes(size_t bytes, int seed) {
  std::string notes;
  int n = 0;
  while (notes.size() < bytes) {
    notes +=
        "&lt;h2&gt;What&#39;s Changed&lt;/h2&gt;\n&lt;ul&gt;\n&lt;li&gt;Fix &lt;code&gt;parse()&lt;/code&gt; "
        "by "
        "&lt;a class=&quot;user-mention notranslate&quot; data-hovercard-type=&quot;user&quot; "
        "href=&quot;https://github.com/someone&quot;&gt;@someone&lt;/a&gt; in &lt;a "
        "href=&quot;https://github.com/o/r/pull/" +
        std::to_string(seed * 1000 + n++) +
        "&quot;&gt;#42&lt;/a&gt; &amp;amp; more&lt;/li&gt;\n&lt;/ul&gt;\n";
  }
  return notes;
}

std::string ReleasesFeed(int entries, size_t notes_bytes, std::string_view encoding) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
      "\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
      "xmlns:media=\"http://search.yahoo.com/mrss/\" xml:lang=\"en-US\">\n"
      "  <id>tag:github.com,2008:https://github.com/o/r/releases</id>\n"
      "  <link type=\"text/html\" rel=\"alternate\" href=\"https://github.com/o/r/releases\"/>\n"
      "  <link type=\"application/atom+xml\" rel=\"self\" href=\"https://github.com/o/r/releases.atom\"/>\n"
      "  <title>Release notes from r</title>\n  <updated>2024-01-31T08:05:09Z</updated>\n";
  for (int i = 0; i < entries; ++i) {
    const std::string tag = "v1." + std::to_string(i) + ".0";
    feed += "  <entry>\n    <id>tag:github.com,2008:Repository/1/" + tag +
            "</id>\n    <updated>2024-01-31T08:05:09+08:00</updated>\n"
            "    <link rel=\"alternate\" type=\"text/html\" href=\"https://github.com/o/r/releases/tag/" +
            tag + "\"/>\n    <title>" + tag + "</title>\n    <content type=\"html\">" +
            EscapedNotes(notes_bytes, i) +
            "</content>\n    <author>\n      <name>someone</name>\n    </author>\n"
            "    <media:thumbnail height=\"30\" width=\"30\" "
            "url=\"https://avatars.githubusercontent.com/u/1?s=60&amp;v=4\"/>\n  </entry>\n";
  }
  feed += "</feed>\n";
  return feed;
}

// The same notes as HTML, for the renditions that do not escape markup as XML text.
std::string Unescaped(std::string text) {
  struct Reference {
    std::string_view escaped, plain;
  };
  // &amp; last, so that "&amp;amp;" becomes "&amp;" as an XML reader would read it.
  constexpr Reference kReferences[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const Reference& r : kReferences) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(r.escaped); at != std::string::npos; at = text.find(r.escaped, from)) {
      out.append(text, from, at - from);
      out += r.plain;
      from = at + r.escaped.size();
    }
    out.append(text, from);
    text = std::move(out);
  }
  return text;
}

std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

std::string RssFeed(int entries, size_t notes_bytes) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>r</title>\n";
  for (int i = 0; i < entries; ++i) {
    const std::string tag = "v1." + std::to_string(i) + ".0";
    const std::string link = "https://github.com/o/r/releases/tag/" + tag;
    feed += "<item><title>" + tag + "</title><link>" + link + "</link><guid>" + link +
            "</guid><pubDate>Wed, 31 Jan 2024 00:05:09 +0000</pubDate><content:encoded>" +
            EscapedNotes(notes_bytes, i) + "</content:encoded></item>\n";
  }
  return feed + "</channel></rss>\n";
}

std::string JsonFeed(int entries, size_t notes_bytes) {
  std::string feed = "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"r\",\"items\":[";
  for (int i = 0; i < entries; ++i) {
    const std::string tag = "v1." + std::to_string(i) + ".0";
    const std::string link = "https://github.com/o/r/releases/tag/" + tag;
    if (i > 0) feed += ",";
    feed += "\n {\"id\":\"" + link + "\",\"url\":\"" + link + "\",\"title\":\"" + tag +
            "\",\"content_html\":\"" + JsonEscaped(Unescaped(EscapedNotes(notes_bytes, i))) +
            "\",\"date_published\":\"2024-01-31T08:05:09+08:00\",\"authors\":[{\"name\":\"someone\"}]}";
  }
  return feed + "]}\n";
}

// Reads the whole feed, then finishes every text of every entry: what a run that reports
// all entries costs. Contents are decoded only when finished, so `texts` decides whether
// that work is in the figure.
void Read(benchmark::State& state, const std::string& feed, bool texts = true) {
  for (auto _ : state) {
    Result<std::vector<FeedEntry>> entries = ReadFeed(feed);
    if (!entries.Ok()) {
      state.SkipWithError(entries.error.message.c_str());
      return;
    }
    if (texts) {
      size_t bytes = 0;
      for (FeedEntry& entry : *entries) {
        bytes += FinishText(std::move(entry.title)).size() + FinishText(std::move(entry.content)).size() +
                 FinishText(std::move(entry.link)).size();
      }
      benchmark::DoNotOptimize(bytes);
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(feed.size()));
  state.counters["doc_bytes"] = static_cast<double>(feed.size());
}

// The large documents: 1,000 entries with 4 KB of notes each, about 5 MB as Atom.
constexpr int kLargeEntries = 1000;
constexpr size_t kLargeNotes = 4 << 10;

const std::string& LargeDocument(int kind) {
  static const std::string kDocuments[] = {ReleasesFeed(kLargeEntries, kLargeNotes, "UTF-8"),
                                           RssFeed(kLargeEntries, kLargeNotes),
                                           JsonFeed(kLargeEntries, kLargeNotes)};
  return kDocuments[kind];
}

const char* KindName(int kind) {
  constexpr const char* kNames[] = {"atom", "rss", "json"};
  return kNames[kind];
}

// Recognition alone: an XML kind is known at its root; JSON Feed only once the whole
// object has been read (the path taken when the reader refuses a body).
void BM_Recognise(benchmark::State& state) {
  const std::string& doc = LargeDocument(static_cast<int>(state.range(0)));
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(DetectFeedKind(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Recognise)->Arg(0)->Arg(1)->Arg(2);

// Recognition and reading, contents left waiting: what a run that reports one entry pays.
void BM_ReadOnly(benchmark::State& state) {
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
  Read(state, LargeDocument(static_cast<int>(state.range(0))), /*texts=*/false);
}
BENCHMARK(BM_ReadOnly)->Arg(0)->Arg(1)->Arg(2);

// Extraction of the whole document: reading plus every text decoded.
void BM_Extract(benchmark::State& state) {
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
  Read(state, LargeDocument(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Extract)->Arg(0)->Arg(1)->Arg(2);

// The JSON Feed reader on its own, with the target's vector scan (0) and with the portable
// one (1).
void BM_JsonRead(benchmark::State& state) {
  const auto doc = std::make_shared<const std::string>(LargeDocument(2));
  const bool portable = state.range(0) != 0;
  state.SetLabel(portable ? "portable" : "vector");
  for (auto _ : state) {
    benchmark::DoNotOptimize(portable ? ReadJsonFeed(doc, scan::Portable{}) : ReadJsonFeed(doc));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc->size()));
}
BENCHMARK(BM_JsonRead)->Arg(0)->Arg(1);

// A content's text unescaped from the body, as when it is first read.
void BM_JsonUnescape(benchmark::State& state) {
  const std::string quoted = "\"" + JsonEscaped(Unescaped(EscapedNotes(kLargeNotes, 0))) + "\"";
  const bool portable = state.range(0) != 0;
  state.SetLabel(portable ? "portable" : "vector");
  for (auto _ : state) {
    benchmark::DoNotOptimize(portable ? UnescapeJsonString(quoted, scan::Portable{})
                                      : UnescapeJsonString(quoted));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(quoted.size()));
}
BENCHMARK(BM_JsonUnescape)->Arg(0)->Arg(1);

// The shape that matters: ten entries with a few KB of notes each.
void BM_GithubReleases(benchmark::State& state) {
  Read(state, ReleasesFeed(10, static_cast<size_t>(state.range(0)), "UTF-8"));
}
BENCHMARK(BM_GithubReleases)->Arg(2 << 10)->Arg(8 << 10)->Arg(64 << 10)->Arg(1 << 20);

// More entries of the same size: time must grow with the document, not faster.
void BM_ManyEntries(benchmark::State& state) {
  Read(state, ReleasesFeed(static_cast<int>(state.range(0)), 4 << 10, "UTF-8"));
}
BENCHMARK(BM_ManyEntries)->Arg(10)->Arg(100)->Arg(1000);

// A declared single-byte encoding adds the one conversion of the body; one byte above
// 0x7F makes it needed (an ASCII body is read as it is).
void BM_Windows1252(benchmark::State& state) {
  std::string feed = ReleasesFeed(10, static_cast<size_t>(state.range(0)), "windows-1252");
  feed.insert(feed.find("Release notes from r") + 8, "\xE9");
  Read(state, feed);
}
BENCHMARK(BM_Windows1252)->Arg(8 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
