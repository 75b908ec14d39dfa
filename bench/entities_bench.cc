// bench/entities_bench.cc - throughput of HTML character reference decoding, in bytes per second.
// GitHub escapes release notes once, so the five XML names dominate real feeds; the other
// inputs keep the rarer HTML names, legacy prefixes and numbers from falling behind.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/entities.h"

namespace {

constexpr size_t kInputBytes = 1 << 20;

std::string Repeat(std::string_view unit) {
  std::string out;
  out.reserve(kInputBytes + unit.size());
  while (out.size() < kInputBytes) out.append(unit);
  return out;
}

void Decode(benchmark::State& state, std::string_view unit) {
  const std::string input = Repeat(unit);
  for (auto _ : state) {
    std::string out = DecodeEntities(input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// Release notes as GitHub writes them into <content type="html">.
void BM_GithubNotes(benchmark::State& state) {
  Decode(state,
         "&lt;li&gt;fix crash when parsing (&lt;a class=&quot;issue-link js-issue-link&quot; "
         "href=&quot;https://github.com/o/r/pull/1234&quot;&gt;#1234&lt;/a&gt;) &amp;mdash; thanks "
         "@someone&#39;s &lt;code&gt;--flag&lt;/code&gt;&lt;/li&gt;\n");
}
BENCHMARK(BM_GithubNotes);

// Text without a single reference: the copy in blocks alone.
void BM_Plain(benchmark::State& state) {
  Decode(state, "Support the new config option for the type checker. ");
}
BENCHMARK(BM_Plain);

// Nothing but the five XML references, back to back.
void BM_XmlNames(benchmark::State& state) { Decode(state, "&lt;&gt;&amp;&quot;&apos;"); }
BENCHMARK(BM_XmlNames);

// HTML names across the alphabet, in both cases. Every "&" has its ";" before the next
// space, or the rest of the input would stay as written.
void BM_HtmlNames(benchmark::State& state) {
  Decode(state,
         "caf&eacute; &mdash; &hellip; &nbsp;&copy; 2024 &rarr; &Omega;&zeta; &frac12; &notin; "
         "&ThickSpace; &zwnj; &AElig; &yuml; &CounterClockwiseContourIntegral; ");
}
BENCHMARK(BM_HtmlNames);

// Names that are not references, and legacy names (without ";") that only start one.
void BM_NoMatch(benchmark::State& state) { Decode(state, "&notit; &ampx; &foo; &Zzz; &ltfoo; &#x; "); }
BENCHMARK(BM_NoMatch);

// Decimal and hexadecimal numbers, including replaced ones.
void BM_Numeric(benchmark::State& state) { Decode(state, "&#39; &#x27; &#8212; &#x1F389; &#150; &#0; "); }
BENCHMARK(BM_Numeric);

}  // namespace

BENCHMARK_MAIN();
