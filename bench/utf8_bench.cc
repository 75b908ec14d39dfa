// bench/utf8_bench.cc - throughput of UTF-8 validation, in bytes per second.
// The XML reader validates ahead of what it has read, in stretches of sixty-four bytes and
// more, and the decoders whole texts; the shortest stretches show what a call itself costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace {

constexpr size_t kInputBytes = 1 << 20;

// Release notes as a feed holds them: ASCII with a few accented letters, CJK and emoji.
std::string Notes() {
  static constexpr std::string_view kUnit =
      "<li>Fix crash when parsing r\xC3\xA9sum\xC3\xA9 files by @octo in #1234 \xE2\x80\x94 "
      "\xE6\x84\x9F\xE8\xB0\xA2\xE8\xB4\xA1\xE7\x8C\xAE\xE8\x80\x85 \xF0\x9F\x8E\x89</li>\n"
      "<li>Support the new config option for the type checker on windows and linux</li>\n";
  std::string out;
  out.reserve(kInputBytes + kUnit.size());
  while (out.size() < kInputBytes) out.append(kUnit);
  return out;
}

// The whole input at once (range 0), or in stretches of the given size one after another.
void BM_FindInvalidUtf8(benchmark::State& state) {
  const std::string input = Notes();
  const std::string_view view(input);
  const size_t stretch = state.range(0) == 0 ? view.size() : static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    size_t bad = 0;
    for (size_t pos = 0; pos < view.size(); pos += stretch) bad |= FindInvalidUtf8(view.substr(pos, stretch));
    benchmark::DoNotOptimize(bad);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_FindInvalidUtf8)->Arg(0)->Arg(5)->Arg(40)->Arg(200);

// ASCII alone, whole: the blocks without a break.
void BM_FindInvalidUtf8Ascii(benchmark::State& state) {
  const std::string input(kInputBytes, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(FindInvalidUtf8(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_FindInvalidUtf8Ascii);

}  // namespace

BENCHMARK_MAIN();
