// text/entities_testing.h - the reference rules read one "&" at a time, for tests and fuzzing.
// DecodeEntities scans in blocks, takes shortcuts for the XML names and stages its output;
// whatever it does must agree with this plain reading, which only searches and calls AppendCharRef.
#pragma once

#include <string>
#include <string_view>

#include "text/entities.h"

/// DecodeEntities as plainly as the rules read: each "&...;" without a space handed to
/// AppendCharRef, the rest copied.
inline std::string DecodeOneAtATime(std::string_view text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    pos = amp;
    const size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos) break;
    const std::string_view ref = text.substr(amp, semi + 1 - amp);
    if (ref.find(' ') != std::string_view::npos) break;
    AppendCharRef(ref, &out);
    pos = semi + 1;
  }
  out.append(text.substr(pos));
  return out;
}
