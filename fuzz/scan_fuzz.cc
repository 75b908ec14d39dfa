// fuzz/scan_fuzz.cc - every scanning backend against the kernels read one byte at a time.
// The input's first byte chooses where a search starts and its next three the bytes looked
// for; the rest is the stretch. Any backend that answers otherwise aborts.
#include <string>
#include <string_view>

#include "base/scan.h"
#include "base/scan_testing.h"
#include "fuzz/fuzz_check.h"

namespace {

template <class... B>
void CheckEvery(scan::BackendList<B...>, std::string_view s, size_t from, std::string_view set) {
  // Names what disagreed before aborting, so that a crash says which backend and kernel.
  const auto check = [&](const std::string& found, size_t block_bytes) {
    if (found.empty()) return;
    const std::string what = found + " disagrees with " + std::to_string(block_bytes) + "-byte blocks";
    FuzzCheck(false, what.c_str());
  };
  (check(FindDisagreement<B>(s, from, set), B::kBytes), ...);
  (check(CopyDisagreement<B>(s, set[0]), B::kBytes), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = FuzzInput(data, size);
  if (in.size() < 4) return 0;
  const std::string_view set = in.substr(1, 3);
  const std::string_view s = in.substr(4);
  const size_t from = s.empty() ? 0 : static_cast<unsigned char>(in[0]) % (s.size() + 1);
  CheckEvery(scan::Compiled{}, s, from, set);
  return 0;
}
