// text/base64.cc - strict standard Base64.
#include "text/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr int8_t kInvalid = -1;
constexpr int8_t kSkipped = -2;  // line breaks, allowed anywhere
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> kDecode = [] {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  table['\r'] = kSkipped;
  table['\n'] = kSkipped;
  table['='] = kPad;
  return table;
}();

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;  // the sextets of the quantum being read
  int filled = 0;      // sextets in `group`
  int pads = 0;        // "=" seen; only line breaks and the rest of the padding may follow
  for (char c : text) {
    const int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v == kSkipped) continue;
    if (v == kInvalid) return std::nullopt;
    if (v == kPad) {
      // Padding stands for the third or the fourth sextet of the last quantum.
      if (filled + pads < 2 || filled + pads == 4) return std::nullopt;
      ++pads;
      continue;
    }
    if (pads > 0) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(v);
    if (++filled == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      filled = 0;
    }
  }
  if (pads == 0) {
    if (filled != 0) return std::nullopt;  // unpadded tail
    return out;
  }
  if (filled + pads != 4) return std::nullopt;
  // Two sextets carry one byte, three carry two; leftover bits are not checked.
  if (filled == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}
