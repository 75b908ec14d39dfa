// fuzz/fuzz_check.h - invariant checks shared by the fuzz targets.
// A broken invariant prints what broke and aborts, so libFuzzer keeps the input.
// Only the fuzz targets include this; the library never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

/// Aborts with `what` when `ok` is false; unlike assert() it stays on in every build type.
inline void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

/// Aborts unless `text` is valid UTF-8.
inline void FuzzCheckUtf8(std::string_view text, const char* what) {
  FuzzCheck(FindInvalidUtf8(text) == std::string_view::npos, what);
}

/// The input as a view of chars.
inline std::string_view FuzzInput(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
