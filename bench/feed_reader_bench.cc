// bench/feed_reader_bench.cc - ReadFeed on generated GitHub-shaped releases feeds.
// The escaped release notes must not reach the HTML parser, and the time per byte must
// stay flat as entries and notes grow (bytes/s is reported for each size).
#include <benchmark/benchmark.h>

#include <string>

#include "feed/feed_reader.h"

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

void Read(benchmark::State& state, const std::string& feed) {
  for (auto _ : state) {
    Result<std::vector<FeedEntry>> entries = ReadFeed(feed);
    if (!entries.Ok()) {
      state.SkipWithError(entries.error.message.c_str());
      return;
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(feed.size()));
  state.counters["doc_bytes"] = static_cast<double>(feed.size());
}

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

// A declared single-byte encoding adds the one conversion of the body.
void BM_Windows1252(benchmark::State& state) {
  Read(state, ReleasesFeed(10, static_cast<size_t>(state.range(0)), "windows-1252"));
}
BENCHMARK(BM_Windows1252)->Arg(8 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
