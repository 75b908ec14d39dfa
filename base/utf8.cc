// base/utf8.cc - UTF-8 encoding, decoding and Unicode white space.
#include "base/utf8.h"

#include "base/scan.h"

size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, EncodeUtf8(cp, buf));
}

int32_t DecodeUtf8At(std::string_view s, size_t pos, size_t* len) {
  *len = 1;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return b0;
  size_t need;
  int32_t cp;
  int32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (s.size() - pos <= need) return -1;
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *len = need + 1;
  return cp;
}

// Feeds are checked in stretches as they are read, a few hundred bytes or just the white
// space between two tags, so this runs over every document: ASCII is passed a block at a
// time, and only the other characters are looked at one by one.
size_t FindInvalidUtf8(std::string_view text) {
  const char* const d = text.data();
  const auto* s = reinterpret_cast<const unsigned char*>(d);
  const size_t n = text.size();
  for (size_t i = 0;;) {
    i = scan::AsciiEnd(d, i, n);
    if (i >= n) return std::string_view::npos;
    const unsigned c = s[i];
    const auto tail = [&](size_t k) { return (s[i + k] & 0xC0) == 0x80; };
    if (c < 0xC2) return i;  // a continuation byte, or an overlong two-byte form
    if (c < 0xE0) {
      if (i + 1 >= n || !tail(1)) return i;
      i += 2;
    } else if (c < 0xF0) {
      if (i + 2 >= n || !tail(1) || !tail(2)) return i;
      if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0)) return i;  // overlong, surrogate
      i += 3;
    } else if (c < 0xF5) {
      if (i + 3 >= n || !tail(1) || !tail(2) || !tail(3)) return i;
      if ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))
        return i;  // overlong, past U+10FFFF
      i += 4;
    } else {
      return i;
    }
  }
}

bool IsUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Length of the white space character that ends at s[end - 1], or 0.
size_t TrailingSpaceLength(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    const size_t start = end - len;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    size_t used;
    const int32_t cp = DecodeUtf8At(s, start, &used);
    return (cp >= 0 && used == len && IsUnicodeSpace(static_cast<char32_t>(cp))) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimUnicodeSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    const int32_t cp = DecodeUtf8At(s, begin, &len);
    if (cp < 0 || !IsUnicodeSpace(static_cast<char32_t>(cp))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t len = TrailingSpaceLength(s, end);
    if (len == 0) break;
    end -= len;
  }
  return s.substr(begin, end - begin);
}
