// fuzz/encoding_fuzz.cc - every decoder of the encoding module over any bytes.
// The first byte picks the encoding, the rest is decoded; the output must be valid UTF-8,
// at most three bytes per input byte, and ASCII must pass unchanged where the encoding keeps it.
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/encoding.h"

namespace {

constexpr std::string_view kNames[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",     "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I",   "ISO-8859-10",    "ISO-8859-13",
    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",         "KOI8-U",         "macintosh",
    "windows-874",  "windows-1250", "windows-1251", "windows-1252",   "windows-1253",   "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258",   "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",      "EUC-KR",
    "replacement",  "UTF-16BE",     "UTF-16LE",     "x-user-defined",
};

// ASCII bytes decode to themselves, except in these and for ISO-2022-JP's escape and shift bytes.
bool KeepsAscii(std::string_view name, std::string_view bytes) {
  if (name == "replacement" || name == "UTF-16BE" || name == "UTF-16LE") return false;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (name == "ISO-2022-JP" && (c == 0x1B || c == 0x0E || c == 0x0F)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  // The replacement encoding's name is none of its labels.
  const Encoding* encoding = FindEncoding(name == "replacement" ? "iso-2022-kr" : name);
  FuzzCheck(encoding != nullptr && EncodingName(encoding) == name, "canonical name not found");
  const std::string_view bytes = FuzzInput(data + 1, size - 1);

  const std::string out = DecodeToUtf8(encoding, bytes);
  FuzzCheckUtf8(out, "decoder output is not UTF-8");
  FuzzCheck(out.size() <= 3 * bytes.size() + 3, "decoder output too large");
  if (KeepsAscii(name, bytes)) FuzzCheck(out == bytes, "ASCII did not pass unchanged");
  if (name == "UTF-8" && FindInvalidUtf8(bytes) == std::string_view::npos) {
    FuzzCheck(out == bytes, "valid UTF-8 did not pass unchanged");
  }

  // Labels are looked up with white space trimmed and case ignored; any bytes may come.
  if (const Encoding* found = FindEncoding(bytes))
    FuzzCheck(!EncodingName(found).empty(), "encoding without a name");
  return 0;
}
