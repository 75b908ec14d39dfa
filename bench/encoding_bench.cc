// bench/encoding_bench.cc - decoding throughput by encoding and input size.
// Each decoder must stay linear: the reported complexity should be O(N) and the bytes per
// second should not fall as the input grows. Inputs mix text with malformed sequences.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace {

// Repeats `unit` to `size` bytes, with one random byte in every 64 to exercise error paths.
std::string MakeInput(std::string_view unit, size_t size) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(unit);
  out.resize(size);
  for (size_t i = 0; i < out.size(); i += 64) out[i] = static_cast<char>(rng() & 0xFF);
  return out;
}

void BM_Decode(benchmark::State& state, std::string_view label, std::string_view unit) {
  const Encoding* encoding = FindEncoding(label);
  const std::string input = MakeInput(unit, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = DecodeToUtf8(encoding, input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}

#define ENCODING_BENCH(name, label, unit)         \
  BENCHMARK_CAPTURE(BM_Decode, name, label, unit) \
      ->RangeMultiplier(8)                        \
      ->Range(1 << 10, 1 << 22)                   \
      ->Complexity(benchmark::oN)

ENCODING_BENCH(utf8, "utf-8", "plain text, d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac ");
ENCODING_BENCH(windows1252, "windows-1252", "d\xe9j\xe0 vu \x80 and more ");
ENCODING_BENCH(utf16le, "utf-16le", std::string_view("A\0\x3d\xd8\x00\xde\xe9\0", 8));
ENCODING_BENCH(shift_jis, "shift_jis", "\x8c\xe1\x94\x79\x82\xcd\x94\x4c\x82\xc5 abc ");
ENCODING_BENCH(euc_jp, "euc-jp", "\xb8\xe3\xc7\xda\xa4\xcf\x8e\xb6\x8f\xb0\xa1 abc ");
ENCODING_BENCH(iso2022jp, "iso-2022-jp", "\x1b$B\x38\x63\x47\x5a\x1b(B abc ");
ENCODING_BENCH(gb18030, "gb18030", "\xd6\xd0\xce\xc4\x81\x30\x87\x32\x94\x39\xfc\x36 abc ");
ENCODING_BENCH(big5, "big5", "\xc1\x63\xc5\xe9\x87\x45\x88\x62 abc ");
ENCODING_BENCH(euc_kr, "euc-kr", "\xc7\xd1\xb1\xb9\xbe\xee\x8c\x63 abc ");

}  // namespace

BENCHMARK_MAIN();
