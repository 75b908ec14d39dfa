// fuzz/text_fuzz.cc - character references, CDATA sections and Base64 on any bytes.
// The decoders must keep valid UTF-8 valid, leave text without markup alone, stay within
// 6/5 of their input and agree with the rules applied one reference at a time, UTF-8
// validation with decoding, and Base64 must give back what was encoded.
#include <string>

#include "base/utf8.h"
#include "base/utf8_testing.h"
#include "fuzz/fuzz_check.h"
#include "text/base64.h"
#include "text/entities.h"
#include "text/entities_testing.h"

namespace {

// No decoding is more than 6/5 of what it decodes: "&nGt;" gives six bytes for five, and
// numbers never grow (U+FFFD's three bytes need at least "&#0").
size_t MaxDecodedSize(size_t in_size) { return in_size + in_size / 5 + 1; }

std::string EncodeBase64(std::string_view bytes, size_t line_length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t on_line = 0;
  const auto put = [&](char c) {
    out.push_back(c);
    if (line_length != 0 && ++on_line == line_length) {
      out.append(on_line % 2 == 0 ? "\r\n" : "\n");
      on_line = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) put(kAlphabet[(group >> shift) & 63]);
  }
  const size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(left == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

void CheckDecoded(std::string_view in, const std::string& out, bool valid_in, const char* what) {
  FuzzCheck(out.size() <= MaxDecodedSize(in.size()), what);
  if (valid_in) FuzzCheckUtf8(out, "decoding broke valid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = FuzzInput(data, size);
  const size_t invalid_at = FindInvalidUtf8(in);
  FuzzCheck(invalid_at == FindInvalidOneAtATime(in), "UTF-8 validation disagrees with decoding");
  const bool valid = invalid_at == std::string_view::npos;

  const std::string entities = DecodeEntities(in);
  FuzzCheck(entities == DecodeOneAtATime(in), "reference decoding disagrees with the rules one at a time");
  CheckDecoded(in, entities, valid, "references grew the text too much");
  if (in.find('&') == std::string_view::npos) FuzzCheck(entities == in, "text without references changed");

  const std::string cdata = ProcessCdata(in);
  CheckDecoded(in, cdata, valid, "CDATA processing grew the text too much");
  if (in.find("<![CDATA[") == std::string_view::npos) {
    FuzzCheck(cdata == entities, "text without CDATA is not plain reference decoding");
  }

  if (std::optional<std::string> bytes = DecodeBase64(in)) {
    FuzzCheck(bytes->size() <= size / 4 * 3, "Base64 decoded to more than it can hold");
  }
  const size_t line_length = size == 0 ? 0 : static_cast<unsigned char>(in[0]) % 80;
  const std::optional<std::string> round_trip = DecodeBase64(EncodeBase64(in, line_length));
  FuzzCheck(round_trip.has_value() && *round_trip == in, "Base64 does not give back what was encoded");
  return 0;
}
