// bench/xml_reader_bench.cc - throughput of the XML reader on a large GitHub-shaped Atom feed.
// The feed is generated in memory (about 50 MB). --write_feed=PATH also saves it, so
// that other feed parsers can be timed on exactly the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/xml_reader.h"

namespace {

// Times the reader on one synthetic feed in three ways: every token, tokens with the text fields
// taken raw, and the start up to the root element. The feed grows entry by entry from a seeded
// word stream until it reaches the size below, and Feed() then keeps it for the benchmarks and
// --write_feed alike. Each iteration puts a new XmlReader over those same bytes, and a reader
// error ends the benchmark instead of giving a rate. main takes its own flag out of the arguments
// before the benchmark library parses them.
constexpr size_t kTargetBytes = 50u << 20;

// A fixed-seed generator keeps every run on the same document.
class Words {
 public:
  // A linear congruential step, wrapping modulo 2^64 by unsigned arithmetic. The low bits of such
  // a state repeat with short periods, so the top 31 bits are returned and a small remainder of
  // them is usable. Each call advances the state, so one draw more or fewer shifts the text that
  // follows.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  std::string_view Word() {
    static constexpr std::string_view kWords[] = {
        "fix",       "crash",   "when",   "parsing", "release", "notes",    "the",      "a",      "support",
        "for",       "new",     "config", "option",  "improve", "speed",    "of",       "type",   "checker",
        "inference", "résumé",  "naïve",  "update",  "deps",    "to",       "latest",   "docs",   "build",
        "on",        "windows", "macOS",  "linux",   "CI",      "workflow", "refactor", "module", "tests",
        "🎉",         "✨",       "bump",   "version", "from",    "in",
    };
    return kWords[Next() % std::size(kWords)];
  }
  void Sentence(std::string* out, int words) {
    for (int i = 0; i < words; ++i) {
      if (i > 0) out->push_back(' ');
      out->append(Word());
    }
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Release notes as GitHub renders them, escaped once for <content type="html">.
void AppendNotes(Words& words, int release, std::string* out) {
  out->append("&lt;h2&gt;Release Notes&lt;/h2&gt;\n&lt;p&gt;Released on 2025-12-09.&lt;/p&gt;\n");
  // Measures the whole string, not what this call added, so the caller must hand in an empty one.
  // Sections are added whole, which takes the notes to 3500 bytes or somewhat past.
  while (out->size() < 3500) {
    out->append("&lt;h3&gt;");
    words.Sentence(out, 3);
    out->append("&lt;/h3&gt;\n&lt;ul&gt;\n");
    for (int item = 0; item < 5; ++item) {
      out->append("&lt;li&gt;");
      words.Sentence(out, 6 + static_cast<int>(words.Next() % 8));
      out->append(
          " (&lt;a class=&quot;issue-link js-issue-link&quot; data-hovercard-type=&quot;pull_request&quot; "
          "href=&quot;https://github.com/astral-sh/ty/pull/");
      // Release 2, item 3 gives 1017. Steps of 7 for 5 items keep the numbers of different
      // releases apart; further sections of one release repeat them.
      out->append(std::to_string(1000 + release * 7 + item));
      out->append("&quot;&gt;#");
      out->append(std::to_string(1000 + release * 7 + item));
      out->append(
          "&lt;/a&gt;) &amp;mdash; thanks @contributor&#39;s &lt;code&gt;--flag&lt;/code&gt;&lt;/li&gt;\n");
    }
    out->append("&lt;/ul&gt;\n&lt;p&gt;");
    words.Sentence(out, 20);
    out->append("&lt;/p&gt;\n");
  }
}

std::string MakeFeed() {
  Words words;
  std::string feed;
  // The last entry starts below the target and may run past it; the extra 64 KiB holds it and the
  // closing tag without reallocating the whole buffer.
  feed.reserve(kTargetBytes + (64u << 10));
  feed.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xml:lang=\"en-US\">\n"
      "  <id>tag:github.com,2008:https://github.com/astral-sh/ty/releases</id>\n"
      "  <link type=\"text/html\" rel=\"alternate\" href=\"https://github.com/astral-sh/ty/releases\"/>\n"
      "  <link type=\"application/atom+xml\" rel=\"self\" "
      "href=\"https://github.com/astral-sh/ty/releases.atom\"/>\n"
      "  <title>Release notes from ty</title>\n"
      "  <updated>2025-12-16T18:04:42Z</updated>\n");
  std::string notes;
  for (int release = 0; feed.size() < kTargetBytes; ++release) {
    const std::string tag = "0.0." + std::to_string(release);
    // Left in place, the previous notes would already satisfy the length test in AppendNotes, and
    // the new entry would repeat them with only a heading added.
    notes.clear();
    AppendNotes(words, release, &notes);
    feed.append("  <entry>\n    <id>tag:github.com,2008:Repository/976731654/" + tag + "</id>\n");
    feed.append("    <updated>2025-12-16T18:04:42Z</updated>\n");
    feed.append(
        "    <link rel=\"alternate\" type=\"text/html\" "
        "href=\"https://github.com/astral-sh/ty/releases/tag/" +
        tag + "\"/>\n");
    feed.append("    <title>" + tag + "</title>\n");
    feed.append("    <content type=\"html\">" + notes + "</content>\n");
    feed.append("    <author>\n      <name>github-actions[bot]</name>\n    </author>\n");
    feed.append(
        "    <media:thumbnail height=\"30\" width=\"30\" "
        "url=\"https://avatars.githubusercontent.com/in/15368?s=60&amp;v=4\"/>\n  </entry>\n");
  }
  feed.append("</feed>\n");
  return feed;
}

const std::string& Feed() {
  // Built on the first call and kept until exit, so views into it stay valid. The benchmarks call
  // this ahead of their timed loop, which leaves generation out of the measurement.
  static const std::string feed = MakeFeed();
  return feed;
}

void BM_TokenWalk(benchmark::State& state) {
  const std::string& feed = Feed();
  XmlToken token;
  for (auto _ : state) {
    XmlReader reader(feed);
    size_t tokens = 0;
    for (;;) {
      if (auto err = reader.Next(&token)) {
        state.SkipWithError(err->message.c_str());
        return;
      }
      if (token.kind == XmlTokenKind::EndOfDocument) break;
      ++tokens;
      benchmark::DoNotOptimize(token.text.data());
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(feed.size()));
}
BENCHMARK(BM_TokenWalk)->Unit(benchmark::kMillisecond);

// The feed reader's way: tokens for the structure, raw content for the text fields.
void BM_RawInnerWalk(benchmark::State& state) {
  const std::string& feed = Feed();
  XmlToken token;
  for (auto _ : state) {
    XmlReader reader(feed);
    size_t raw_bytes = 0;
    for (;;) {
      if (auto err = reader.Next(&token)) {
        state.SkipWithError(err->message.c_str());
        return;
      }
      if (token.kind == XmlTokenKind::EndOfDocument) break;
      // With the root counted as 1 and an entry as 2, depth 3 is an entry's own child. The feed's
      // own id, title and updated stay plain tokens.
      if (token.kind != XmlTokenKind::StartElement || reader.Depth() != 3) continue;
      const std::string_view local = token.name.local;
      if (local == "title" || local == "content" || local == "updated" || local == "id") {
        std::string_view raw;
        if (auto err = reader.RawInner(&raw)) {
          state.SkipWithError(err->message.c_str());
          return;
        }
        raw_bytes += raw.size();
      }
    }
    benchmark::DoNotOptimize(raw_bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(feed.size()));
}
BENCHMARK(BM_RawInnerWalk)->Unit(benchmark::kMillisecond);

// What feed detection costs: reading up to the root element.
void BM_ReadToRoot(benchmark::State& state) {
  const std::string& feed = Feed();
  XmlToken token;
  for (auto _ : state) {
    XmlReader reader(feed);
    do {
      if (auto err = reader.Next(&token)) {
        state.SkipWithError(err->message.c_str());
        return;
      }
    } while (token.kind != XmlTokenKind::StartElement);
    benchmark::DoNotOptimize(token.name.local.data());
  }
  // The bytes read: the prolog and the root's start tag.
  const size_t head = feed.find('>', token.offset) + 1;
  // The search for '>' starts at the root's offset because from 0 it would stop at the end of the
  // XML declaration and give 38. No attribute value of the root holds a '>', so the first one
  // found ends its tag.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(head));
}
BENCHMARK(BM_ReadToRoot);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWriteFlag = "--write_feed=";
  // Other arguments move down over the removed flag: {prog, --write_feed=f, --benchmark_filter=X}
  // leaves {prog, --benchmark_filter=X} and kept at 2. kept never exceeds i, so no unread argument
  // is overwritten.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kWriteFlag)) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string path(arg.substr(kWriteFlag.size()));
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const std::string& feed = Feed();
    // fclose is checked too, since buffered bytes may fail to reach the file only then.
    if (out == nullptr || std::fwrite(feed.data(), 1, feed.size(), out) != feed.size() ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "write %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::fprintf(stderr, "wrote %zu bytes to %s\n", feed.size(), path.c_str());
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows and what remains is rejected here, as --write_feed would
  // be had the loop above left it in.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
