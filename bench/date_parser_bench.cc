// bench/date_parser_bench.cc - ParseDate per entry for the spellings feeds use most.
// Also a text no form reads, which tries every row of both lists.
#include <benchmark/benchmark.h>

#include <string_view>

#include "time/date_parser.h"

namespace {

void BM_ParseDate(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    Result<Timestamp> ts = ParseDate(text);
    benchmark::DoNotOptimize(ts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(BM_ParseDate, rfc3339, std::string_view("2024-01-31T08:05:09Z"));
BENCHMARK_CAPTURE(BM_ParseDate, rfc3339_offset, std::string_view("2024-01-31T08:05:09.250+08:00"));
BENCHMARK_CAPTURE(BM_ParseDate, rfc1123_numeric, std::string_view("Tue, 30 Jan 2024 08:05:09 +0000"));
BENCHMARK_CAPTURE(BM_ParseDate, rfc1123_gmt, std::string_view("Tue, 30 Jan 2024 08:05:09 GMT"));
// Rows far down the first list, which every row before them must turn away.
BENCHMARK_CAPTURE(BM_ParseDate, iso_no_zone, std::string_view("2024-01-31T08:05:09"));
BENCHMARK_CAPTURE(BM_ParseDate, month_first_slashes, std::string_view("04/13/2024"));
BENCHMARK_CAPTURE(BM_ParseDate, zone_database_form, std::string_view("Tue, 2 Jan 2024 08:05:09 EST"));
BENCHMARK_CAPTURE(BM_ParseDate, unreadable, std::string_view("sometime last week"));

}  // namespace

BENCHMARK_MAIN();
