// base/utf8_testing.h - UTF-8 validation read one sequence at a time, for tests and fuzzing.
// FindInvalidUtf8 works in blocks and overlapping loads; it must agree with this.
#pragma once

#include <string_view>

#include "base/utf8.h"

/// FindInvalidUtf8 by DecodeUtf8At alone: where the first bad sequence starts, or npos.
inline size_t FindInvalidOneAtATime(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    size_t len;
    if (DecodeUtf8At(s, pos, &len) < 0) return pos;
    pos += len;
  }
  return std::string_view::npos;
}
