// text/entities.cc - HTML character references and CDATA sections in feed text.
#include "text/entities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/scan.h"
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
consteval bool XmlNamesMatchTable() {
  for (const XmlNamedRef& ref : kXmlNamedRefs) {
    const EntityRow* row = FindEntity(ref.name);
    if (row == nullptr || XmlNamedRefAt(ref.name) != &ref || row->value != std::string_view(&ref.value, 1)) {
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
  if (const XmlNamedRef* xml = XmlNamedRefAt(body); xml != nullptr && xml->name.size() == body.size()) {
    *w = xml->value;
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

// The five XML names read as one word from their "&": a name matches when the bytes under
// its mask are its own. Packed in the machine's byte order, so one load serves both orders.
struct XmlWord {
  uint64_t mask;
  uint64_t bytes;
  uint8_t length;  // with the "&" and the ";"
  char value;
};

constexpr XmlWord MakeXmlWord(const XmlNamedRef& ref) {
  XmlWord word{0, 0, static_cast<uint8_t>(ref.name.size() + 1), ref.value};
  for (size_t i = 0; i < word.length; ++i) {
    const unsigned shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
    const char c = i == 0 ? '&' : ref.name[i - 1];
    word.mask |= uint64_t{0xFF} << shift;
    word.bytes |= uint64_t{static_cast<uint8_t>(c)} << shift;
  }
  return word;
}

// In the order of kXmlNamedRefs, most often met first.
constexpr std::array<XmlWord, std::size(kXmlNamedRefs)> kXmlWords = [] {
  std::array<XmlWord, std::size(kXmlNamedRefs)> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = MakeXmlWord(kXmlNamedRefs[i]);
  return words;
}();
constexpr size_t kXmlWordBytes = sizeof(uint64_t);

consteval bool XmlWordsMatchTable() {
  for (const XmlWord& word : kXmlWords) {
    char ref[kXmlWordBytes] = {};
    for (size_t i = 0; i < kXmlWordBytes; ++i) {
      const unsigned shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      ref[i] = static_cast<char>((word.bytes >> shift) & 0xFF);
    }
    const std::string_view name(ref + 1, word.length - 1);
    const EntityRow* row = FindEntity(name);
    if (ref[0] != '&' || row == nullptr || row->value != std::string_view(&word.value, 1)) return false;
  }
  return true;
}
static_assert(XmlWordsMatchTable(), "the XML names must decode as the table says");

// Decoded text is gathered on the stack and appended to the string a block at a time: a
// string cannot make room without filling it, and filling every byte just before it is
// written would store each byte twice. Appending a block costs little next to that.
constexpr size_t kBlockBytes = 2048;
// Below this much room the block is appended rather than the scan run in short steps.
constexpr size_t kLowRoom = 64;

// The cursor goes in and out by value: were its address taken, every byte stored through
// it could be the cursor itself, and the compiler would reload it after each one.
struct Block {
  char bytes[kBlockBytes];
  std::string* out;

  char* Begin() { return bytes; }
  size_t Room(const char* w) const { return static_cast<size_t>(bytes + kBlockBytes - w); }
  char* Flush(const char* w) {
    out->append(bytes, static_cast<size_t>(w - bytes));
    return bytes;
  }
};

// Text is copied in blocks, each looked at after it is copied, since references in feed
// text stand only a few bytes apart and a call per stretch would cost more than the copying.
// A block is read from wherever the scan stands and written wherever the output does; an
// XML name is then read from any "&" in it.
constexpr ptrdiff_t kScanBytes = scan::Native::kBytes;
constexpr ptrdiff_t kBlockReach = kScanBytes + static_cast<ptrdiff_t>(kXmlWordBytes);

struct Decoded {
  const char* next;  // where scanning goes on; nullptr when the rest stays as written
  char* w;
};

// Decodes the reference that starts at the "&" at p, unless it is one of the five XML names
// (those are taken before).
Decoded DecodeRefAt(const char* p, const char* end, Block* block, char* w) {
  const char* semi = static_cast<const char*>(std::memchr(p + 1, ';', static_cast<size_t>(end - p - 1)));
  if (semi == nullptr) return {nullptr, w};
  const std::string_view ref(p, static_cast<size_t>(semi + 1 - p));
  // A space before the ";" means this "&" never began a reference, and the
  // text is taken to be unescaped from here on: later references stay as they are.
  if (ref.find(' ') != std::string_view::npos) return {nullptr, w};
  const size_t need = WriteBound(ref.size());
  if (block->Room(w) < need) {
    w = block->Flush(w);
    if (block->Room(w) < need) {
      AppendCharRef(ref, block->out);
      return {semi + 1, w};
    }
  }
  return {semi + 1, WriteCharRef(ref, w)};
}

// The XML name that the eight bytes from an "&" start with, or nullptr.
const XmlWord* XmlWordAt(const char* amp) {
  uint64_t word;
  std::memcpy(&word, amp, sizeof word);
  for (const XmlWord& xml : kXmlWords) {
    if ((word & xml.mask) == xml.bytes) return &xml;
  }
  return nullptr;
}

struct Scanned {
  ptrdiff_t i;  // the first byte not yet decoded
  char* w;
  bool at_ref;  // whether i is a reference left to the caller
};

// Copies and decodes from s + i up to `last`, or to the first reference that is not an
// XML name. A block can be read from any byte before `last` and written at the matching w.
Scanned ScanBlocks(const char* s, ptrdiff_t i, ptrdiff_t last, char* w) {
  const char* p = s + i;
  const char* const end = s + last;
  while (p < end) {
    if (!scan::CopyToStop(p, end, w, '&')) break;
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // The commonest names are tried one by one, each with its own store and step: tried in
    // a loop they share one store, which first fetches the name's value and length.
    if ((word & kXmlWords[0].mask) == kXmlWords[0].bytes) {
      *w++ = kXmlWords[0].value;
      p += kXmlWords[0].length;
    } else if ((word & kXmlWords[1].mask) == kXmlWords[1].bytes) {
      *w++ = kXmlWords[1].value;
      p += kXmlWords[1].length;
    } else if ((word & kXmlWords[2].mask) == kXmlWords[2].bytes) {
      *w++ = kXmlWords[2].value;
      p += kXmlWords[2].length;
    } else {
      const XmlWord* xml = XmlWordAt(p);
      if (xml == nullptr) return {p - s, w, true};
      *w++ = xml->value;
      p += xml->length;
    }
  }
  return {p - s, w, false};
}

// Appends the decoding of `text`.
void AppendDecoded(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size());
  Block block;
  block.out = out;
  char* w = block.Begin();
  const char* const s = text.data();
  const ptrdiff_t n = std::ssize(text);
  ptrdiff_t i = 0;
  for (;;) {
    if (block.Room(w) < kLowRoom) w = block.Flush(w);
    // Up to `last` a copied byte takes one byte of room and an XML name one for its four
    // to six, so the room is not looked at again there.
    const ptrdiff_t last = std::min(n - kBlockReach, i + static_cast<ptrdiff_t>(block.Room(w)) - kScanBytes);
    if (i < last) {
      const Scanned scanned = ScanBlocks(s, i, last, w);
      i = scanned.i;
      w = scanned.w;
      if (!scanned.at_ref) continue;
    } else {
      // The last bytes, fewer than a block's reach, one at a time; the room made above
      // holds them, since an XML name is shorter than what it replaces.
      while (i < n && s[i] != '&') *w++ = s[i++];
      if (i == n) break;
      if (const XmlNamedRef* xml = XmlNamedRefAt(text.substr(static_cast<size_t>(i) + 1)); xml != nullptr) {
        *w++ = xml->value;
        i += 1 + static_cast<ptrdiff_t>(xml->name.size());
        continue;
      }
    }
    const Decoded decoded = DecodeRefAt(s + i, s + n, &block, w);
    w = decoded.w;
    if (decoded.next == nullptr) break;
    i = decoded.next - s;
  }
  block.Flush(w);
  out->append(text.substr(static_cast<size_t>(i)));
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
