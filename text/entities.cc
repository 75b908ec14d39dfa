// text/entities.cc - HTML character references and CDATA sections in feed text.
#include "text/entities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

struct EntityRow {
  std::string_view name;   // without the leading "&"
  std::string_view value;  // UTF-8
};

constexpr EntityRow kEntities[] = {
#include "text/entities_table.inc"
};

static_assert(std::size(kEntities) == 2231);
static_assert(std::ranges::is_sorted(kEntities, {}, &EntityRow::name));

// Only a legacy name (one without ";") can match a proper prefix of a reference,
// so this bounds the prefixes worth trying.
constexpr size_t kMaxLegacyNameLength = [] {
  size_t longest = 0;
  for (const EntityRow& row : kEntities) {
    if (row.name.back() != ';') longest = std::max(longest, row.name.size());
  }
  return longest;
}();

// Where the names of each first byte start: the rows of names that begin with byte b
// are kFirstByteRow[b] up to kFirstByteRow[b + 1]. A lookup then searches one letter's
// few dozen names instead of the whole table.
constexpr std::array<uint16_t, 257> kFirstByteRow = [] {
  std::array<uint16_t, 257> first{};
  size_t row = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    first[byte] = static_cast<uint16_t>(row);
    while (row < std::size(kEntities) && static_cast<uint8_t>(kEntities[row].name[0]) == byte) ++row;
  }
  first[256] = static_cast<uint16_t>(row);
  return first;
}();
static_assert(kFirstByteRow[256] == std::size(kEntities));

constexpr const EntityRow* FindEntity(std::string_view name) {
  if (name.empty()) return nullptr;
  const uint8_t byte = static_cast<uint8_t>(name[0]);
  const EntityRow* begin = std::begin(kEntities) + kFirstByteRow[byte];
  const EntityRow* end = std::begin(kEntities) + kFirstByteRow[byte + 1];
  const EntityRow* it = std::lower_bound(
      begin, end, name, [](const EntityRow& row, std::string_view key) { return row.name < key; });
  if (it == end || it->name != name) return nullptr;
  return it;
}

// The five names XML itself defines are nearly every reference a feed holds (GitHub
// escapes its release notes once): they are answered without the table.
struct XmlNameMatch {
  size_t length;  // of the name with its ";"; 0 when `rest` starts with none of the five
  char value;
};

constexpr XmlNameMatch XmlNameAt(std::string_view rest) {
  if (rest.size() < 3) return {0, 0};
  switch (rest[0]) {
    case 'l':
      if (rest[1] == 't' && rest[2] == ';') return {3, '<'};
      break;
    case 'g':
      if (rest[1] == 't' && rest[2] == ';') return {3, '>'};
      break;
    case 'a':
      if (rest.starts_with("amp;")) return {4, '&'};
      if (rest.starts_with("apos;")) return {5, '\''};
      break;
    case 'q':
      if (rest.starts_with("quot;")) return {5, '"'};
      break;
    default:
      break;
  }
  return {0, 0};
}

consteval bool XmlNamesMatchTable() {
  for (std::string_view name : {"lt;", "gt;", "amp;", "quot;", "apos;"}) {
    const EntityRow* row = FindEntity(name);
    const XmlNameMatch match = XmlNameAt(name);
    if (row == nullptr || match.length != name.size() || row->value != std::string_view(&match.value, 1)) {
      return false;
    }
  }
  return true;
}
static_assert(XmlNamesMatchTable(), "the XML names must decode as the table says");

// Code points 0x80 to 0x9F written as numbers mean what windows-1252 puts there;
// 0 marks the five that it leaves undefined, which stay as they are.
constexpr char32_t kWindows1252Controls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr uint32_t kBeyondUnicode = 0x110000;

char32_t NumericReplacement(uint32_t number) {
  if (number == 0 || number >= kBeyondUnicode || (number >= 0xD800 && number <= 0xDFFF)) {
    return 0xFFFD;
  }
  if (number >= 0x80 && number <= 0x9F && kWindows1252Controls[number - 0x80] != 0) {
    return kWindows1252Controls[number - 0x80];
  }
  return number;
}

// Replacements are written through a cursor into room made beforehand. No replacement
// is more than 6/5 of what it replaces ("&nGt;" gives six bytes); a number never grows,
// since a four-byte character needs five digits and U+FFFD at least one.
constexpr size_t WriteBound(size_t ref_size) { return ref_size + ref_size / 5 + 1; }

consteval bool NamesWithinBound() {
  for (const EntityRow& row : kEntities) {
    if (row.value.size() > WriteBound(row.name.size() + 1) - 1) return false;
  }
  return true;
}
static_assert(NamesWithinBound(), "a named reference outgrows the room made for it");

char* Write(std::string_view text, char* w) {
  std::memcpy(w, text.data(), text.size());
  return w + text.size();
}

// `body` is the reference without its "&". Returns nullptr when it holds no digits.
char* WriteNumericRef(std::string_view body, char* w) {
  size_t pos = 1;  // past "#"
  const bool hex = pos < body.size() && AsciiLower(body[pos]) == 'x';
  if (hex) ++pos;
  const size_t digits_start = pos;
  uint32_t number = 0;
  while (pos < body.size() && (hex ? IsAsciiHexDigit(body[pos]) : IsAsciiDigit(body[pos]))) {
    // Saturate: every number past the last code point gets the same replacement.
    if (number < kBeyondUnicode) number = number * (hex ? 16 : 10) + HexDigitValue(body[pos]);
    ++pos;
  }
  if (pos == digits_start) return nullptr;
  w += EncodeUtf8(NumericReplacement(number), w);
  // As in HTML text, a reference cut short by another character still counts;
  // what follows it is ordinary text.
  if (pos < body.size() && body[pos] == ';') ++pos;
  return Write(body.substr(pos), w);
}

// Writes the decoding of `ref` at w, which has room for WriteBound(ref.size()) bytes.
char* WriteCharRef(std::string_view ref, char* w) {
  if (ref.size() < 2 || ref[0] != '&') return Write(ref, w);
  const std::string_view body = ref.substr(1);
  if (const XmlNameMatch xml = XmlNameAt(body); xml.length == body.size()) {
    *w = xml.value;
    return w + 1;
  }
  if (body[0] == '#') {
    char* end = WriteNumericRef(body, w);
    return end != nullptr ? end : Write(ref, w);
  }
  if (const EntityRow* row = FindEntity(body)) return Write(row->value, w);
  // The longest legacy name that starts the reference wins, the rest is text:
  // "&notit;" is "¬" followed by "it;".
  for (size_t len = std::min(body.size() - 1, kMaxLegacyNameLength); len > 0; --len) {
    if (const EntityRow* row = FindEntity(body.substr(0, len)))
      return Write(body.substr(len), Write(row->value, w));
  }
  return Write(ref, w);
}

// Offset of the first "&" in text[pos..], or text.size(), copying the bytes before it to
// *w, which is moved past them. The room at *w must hold text.size() - pos bytes: blocks are
// copied whole, sixteen or eight bytes at a time, before they are looked at, since references in feed
// text stand only a few bytes apart and a call per stretch would cost more than the copying.
size_t CopyToAmpersand(std::string_view text, size_t pos, char** w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  char* out = *w;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  while (pos + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ampersand)));
    if (found != 0) {
      const size_t k = static_cast<size_t>(std::countr_zero(found));
      *w = out + k;
      return pos + k;
    }
    pos += 16;
    out += 16;
  }
#endif
  while (pos + 8 <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    std::memcpy(out, &word, sizeof word);
    const uint64_t amp = word ^ ('&' * kOnes);
    const uint64_t found = (amp - kOnes) & ~amp & kHigh;
    if (found != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        // The lowest flag is exact: only a byte below a match can borrow into the next.
        const size_t k = static_cast<size_t>(std::countr_zero(found)) / 8;
        *w = out + k;
        return pos + k;
      }
      break;
    }
    pos += 8;
    out += 8;
  }
  while (pos < text.size() && text[pos] != '&') *out++ = text[pos++];
  *w = out;
  return pos;
}

// Appends the decoding of `text`. The room made up front holds the text as it stands;
// only a reference that grows can run short of it, and then more is made.
void AppendDecoded(std::string_view text, std::string* out) {
  const size_t base = out->size();
  out->resize(base + text.size());
  char* w = out->data() + base;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = CopyToAmpersand(text, pos, &w);
    if (amp == text.size()) {
      pos = amp;
      break;
    }
    // A text that goes on with "lt;" has its first ";" right there, with no space before it.
    if (const XmlNameMatch xml = XmlNameAt(text.substr(amp + 1)); xml.length != 0) {
      *w++ = xml.value;
      pos = amp + 1 + xml.length;
      continue;
    }
    pos = amp;
    const size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos) break;
    const std::string_view ref = text.substr(amp, semi + 1 - amp);
    // A space before the ";" means this "&" never began a reference, and the
    // text is taken to be unescaped from here on: later references stay as they are.
    if (ref.find(' ') != std::string_view::npos) break;
    const size_t used = static_cast<size_t>(w - out->data());
    const size_t wanted = used + WriteBound(ref.size()) + (text.size() - semi - 1);
    if (wanted > out->size()) {
      out->resize(wanted);
      w = out->data() + used;
    }
    w = WriteCharRef(ref, w);
    pos = semi + 1;
  }
  w = Write(text.substr(pos), w);
  out->resize(static_cast<size_t>(w - out->data()));
}

}  // namespace

void AppendCharRef(std::string_view ref, std::string* out) {
  const size_t base = out->size();
  out->resize(base + WriteBound(ref.size()));
  char* end = WriteCharRef(ref, out->data() + base);
  out->resize(static_cast<size_t>(end - out->data()));
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  AppendDecoded(text, &out);
  return out;
}

std::string ProcessCdata(std::string_view text) {
  static constexpr std::string_view kOpen = "<![CDATA[";
  static constexpr std::string_view kClose = "]]>";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find(kOpen, pos);
    const size_t close = open == std::string_view::npos ? open : text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) {
      // No further complete section: an unterminated opener is ordinary text.
      AppendDecoded(text.substr(pos), &out);
      return out;
    }
    AppendDecoded(text.substr(pos, open - pos), &out);
    out.append(text.substr(open + kOpen.size(), close - open - kOpen.size()));
    pos = close + kClose.size();
  }
}
