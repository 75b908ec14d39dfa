// feed/json_fast.cc - JSON Feed in one pass for the document that is well-formed throughout.
// Recognition and reading are the same walk here, and strings are looked at a block of bytes
// at a time. Anything this walk does not accept (a syntax error, a value of the wrong
// type, text after the object) goes to the full reader, whose messages are the ones shown.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define REPOFEED_JSON_NEON 1
#endif

#include "base/ascii.h"
#include "base/utf8.h"
#include "feed/feed_parsers.h"

namespace {

// What the one-letter escape after "\\" stands for; 0 for "u" and for letters that are no escape.
constexpr std::array<char, 256> kSimpleEscapes = [] {
  std::array<char, 256> plain{};
  plain['"'] = '"';
  plain['\\'] = '\\';
  plain['/'] = '/';
  plain['b'] = '\b';
  plain['f'] = '\f';
  plain['n'] = '\n';
  plain['r'] = '\r';
  plain['t'] = '\t';
  return plain;
}();

// A block scanner flags, in a mask, the bytes of a block that a string walk must stop at:
// the quote, the backslash, the controls and the non-ASCII bytes. Each byte owns
// kBitsPerByte bits of the mask, the first byte the lowest; First() is the first flagged
// byte and From(k) keeps the flags of bytes k and on. All flags are exact.

// Sixty-four bytes as three masks of one bit a byte, the first byte the lowest: a string
// that is only passed over is checked a wide block at a time, its escapes from the
// backslash mask alone.
struct WideMasks {
  uint64_t backslashes = 0;
  uint64_t quotes = 0;
  uint64_t others = 0;  // the controls and the non-ASCII bytes
};
constexpr size_t kWideBytes = 64;

// Eight bytes in a 64-bit word, on any target; a byte's flag is its high bit.
struct WordBlocks {
  using Mask = uint64_t;
  static constexpr size_t kBytes = 8;
  static constexpr int kBitsPerByte = 8;
  static constexpr uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr uint64_t kLow7 = 0x7F * kOnes;
  static constexpr uint64_t kHigh = 0x80 * kOnes;

  // The first byte in the lowest bits, whatever the byte order.
  static uint64_t Load(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  // The high bit of every zero byte of v. Each byte's sum stays within that byte, so
  // unlike the borrowing test, no flag leaks into the byte above.
  static uint64_t ZeroBytes(uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & kHigh; }
  static Mask Stops(const char* p) {
    const uint64_t v = Load(p);
    // Adding 0x60 reaches the high bit exactly for the ASCII bytes from " " up; the other
    // bytes are flagged by their own high bit.
    const uint64_t below_space = ~((v & kLow7) + 0x60 * kOnes);
    return (v | below_space | ZeroBytes(v ^ ('"' * kOnes)) | ZeroBytes(v ^ ('\\' * kOnes))) & kHigh;
  }
  // Copies the block at `from` to `to` and flags its backslashes.
  static Mask CopyAndFindEscapes(const char* from, char* to) {
    const uint64_t v = Load(from);
    std::memcpy(to, from, kBytes);
    return ZeroBytes(v ^ ('\\' * kOnes));
  }
  // The eight high bits of a flag word as the low byte: each flag lands on its own bit
  // of the top byte of the product, and no two products meet.
  static uint64_t Gather(uint64_t flags) { return ((flags >> 7) * 0x0102040810204080ULL) >> 56; }
  static WideMasks Wide(const char* p) {
    WideMasks m;
    for (size_t k = 0; k < kWideBytes / kBytes; ++k) {
      const uint64_t v = Load(p + k * kBytes);
      const uint64_t below_space = ~((v & kLow7) + 0x60 * kOnes);
      const int shift = static_cast<int>(k * kBytes);
      m.backslashes |= Gather(ZeroBytes(v ^ ('\\' * kOnes))) << shift;
      m.quotes |= Gather(ZeroBytes(v ^ ('"' * kOnes))) << shift;
      m.others |= Gather((v | below_space) & kHigh) << shift;
    }
    return m;
  }
};

#if defined(__SSE2__)
// Sixteen bytes with SSE2 (every x86-64), one bit each.
struct Sse2Blocks {
  using Mask = uint32_t;
  static constexpr size_t kBytes = 16;
  static constexpr int kBitsPerByte = 1;

  static __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Mask Stops(const char* p) {
    const __m128i bytes = Load(p);
    // As signed bytes, the non-ASCII ones are below " " just as the controls are.
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    return static_cast<Mask>(_mm_movemask_epi8(stops));
  }
  static Mask CopyAndFindEscapes(const char* from, char* to) {
    const __m128i bytes = Load(from);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  }
  static uint64_t Bits(__m128i flags) { return static_cast<uint32_t>(_mm_movemask_epi8(flags)); }
  static WideMasks Wide(const char* p) {
    WideMasks m;
    __m128i others[4];
    __m128i any_other = _mm_setzero_si128();
    for (size_t k = 0; k < 4; ++k) {
      const __m128i bytes = Load(p + k * kBytes);
      const int shift = static_cast<int>(k * kBytes);
      m.backslashes |= Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))) << shift;
      m.quotes |= Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))) << shift;
      others[k] = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
      any_other = _mm_or_si128(any_other, others[k]);
    }
    // Most blocks have no such byte, and one mask says so.
    if (_mm_movemask_epi8(any_other) != 0) {
      m.others = Bits(others[0]) | Bits(others[1]) << 16 | Bits(others[2]) << 32 | Bits(others[3]) << 48;
    }
    return m;
  }
};
using VectorBlocks = Sse2Blocks;
#elif defined(REPOFEED_JSON_NEON)
// Sixteen bytes with NEON (every arm64), four bits each: NEON has no byte mask, but
// narrowing the flags by four bits makes one in a 64-bit lane.
struct NeonBlocks {
  using Mask = uint64_t;
  static constexpr size_t kBytes = 16;
  static constexpr int kBitsPerByte = 4;

  static uint8x16_t Load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
  static Mask ToMask(uint8x16_t flags) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
  }
  static Mask Stops(const char* p) {
    const uint8x16_t bytes = Load(p);
    const uint8x16_t stops =
        vorrq_u8(vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('"')), vceqq_u8(bytes, vdupq_n_u8('\\'))),
                 vorrq_u8(vcltq_u8(bytes, vdupq_n_u8(0x20)), vcgeq_u8(bytes, vdupq_n_u8(0x80))));
    return ToMask(stops);
  }
  static Mask CopyAndFindEscapes(const char* from, char* to) {
    const uint8x16_t bytes = Load(from);
    vst1q_u8(reinterpret_cast<uint8_t*>(to), bytes);
    return ToMask(vceqq_u8(bytes, vdupq_n_u8('\\')));
  }
  // One bit a byte for four blocks: each flag byte keeps its own bit of eight, and three
  // rounds of pairwise sums fold eight bytes into one.
  static uint64_t Bits(const uint8x16_t flags[4]) {
    static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weights = vld1q_u8(kWeights);
    const uint8x16_t low = vpaddq_u8(vandq_u8(flags[0], weights), vandq_u8(flags[1], weights));
    const uint8x16_t high = vpaddq_u8(vandq_u8(flags[2], weights), vandq_u8(flags[3], weights));
    const uint8x16_t both = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
  }
  static WideMasks Wide(const char* p) {
    uint8x16_t backslashes[4];
    uint8x16_t quotes[4];
    uint8x16_t others[4];
    for (size_t k = 0; k < 4; ++k) {
      const uint8x16_t bytes = Load(p + k * kBytes);
      backslashes[k] = vceqq_u8(bytes, vdupq_n_u8('\\'));
      quotes[k] = vceqq_u8(bytes, vdupq_n_u8('"'));
      others[k] = vorrq_u8(vcltq_u8(bytes, vdupq_n_u8(0x20)), vcgeq_u8(bytes, vdupq_n_u8(0x80)));
    }
    return WideMasks{Bits(backslashes), Bits(quotes), Bits(others)};
  }
};
using VectorBlocks = NeonBlocks;
#else
using VectorBlocks = WordBlocks;
#endif

// The four hex digits at p; -1 when they are not all there before `end`.
int Unit(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = HexDigitValue(p[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The escape whose "\\u" ends at p: its code point goes to *cp, and the return value is
// where it ends (nullptr when its digits are not there). A lone surrogate can only be held
// in UTF-8 as U+FFFD, as the full reader holds it.
const char* UnicodeEscape(const char* p, const char* end, char32_t* cp) {
  const int unit = Unit(p, end);
  if (unit < 0) return nullptr;
  p += 4;
  *cp = static_cast<char32_t>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 2 && p[0] == '\\' && p[1] == 'u') {
    const int low = Unit(p + 2, end);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      *cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      p += 6;
    }
  }
  if (*cp >= 0xD800 && *cp <= 0xDFFF) *cp = 0xFFFD;
  return p;
}

// An unescaped text is written to a buffer on the stack a block at a time, and goes to
// the string a chunk at a time: the string's room is reserved once and never zero-filled.
constexpr size_t kChunk = 2048;

// The contents, the bulk of a feed, stay as spans of the body (quotes included) until read;
// so does the date, which is only parsed.
struct Item {
  std::string title;
  std::string_view content_html;
  std::string_view content_text;
  std::string url;
  std::string_view date_published;
};

// The item keys, as the full reader knows them; date_modified is checked, never kept.
enum class Key { Other, Title, ContentHtml, ContentText, Url, DatePublished, DateModified };

Key ItemKey(std::string_view key) {
  struct Name {
    std::string_view name;
    Key key;
  };
  static constexpr Name kNames[] = {
      {"content_html", Key::ContentHtml},
      {"content_text", Key::ContentText},
      {"date_modified", Key::DateModified},
      {"date_published", Key::DatePublished},
      {"title", Key::Title},
      {"url", Key::Url},
  };
  for (const Name& n : kNames) {
    if (EqualsIgnoreAsciiCase(key, n.name)) return n.key;
  }
  return Key::Other;
}

template <class Blocks>
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : s_(text),
        begin_(text.data()),
        end_(text.data() + text.size()),
        blocks_end_(text.size() >= Blocks::kBytes ? end_ - (Blocks::kBytes - 1) : begin_),
        wide_end_(text.size() > kWideBytes ? end_ - kWideBytes : begin_) {}

  // The text of a string that Feed has accepted, the whole text: its quotes stand at both
  // ends and only escapes lie between, no bare quote, no control and nothing that is not
  // UTF-8, so nothing but the escapes needs a look. No escape decodes to more bytes than
  // it is written with, so the room for the text as written holds the result.
  std::string UnescapedChecked() const {
    std::string out;
    if (s_.size() < 2) return out;
    const char* p = begin_ + 1;
    const char* const end = end_ - 1;
    out.reserve(static_cast<size_t>(end - p));
    // A chunk of the text as written never makes more text than itself, so the chunk
    // needs no other bound; a block copied whole, or an escape begun, may reach past it.
    char chunk[kChunk + Blocks::kBytes + 4];
    while (p < end) {
      char* w = chunk;
      const size_t left = static_cast<size_t>(end - p);
      const char* const stop = p + std::min(left, kChunk);
      const char* const blocks_stop = left >= Blocks::kBytes ? std::min(stop, end - (Blocks::kBytes - 1)) : p;
      while (p < blocks_stop) {
        const typename Blocks::Mask escapes = Blocks::CopyAndFindEscapes(p, w);
        if (escapes == 0) {
          p += Blocks::kBytes;
          w += Blocks::kBytes;
          continue;
        }
        const size_t k = First(escapes);
        p += k;
        w += k;
        if (const char plain = kSimpleEscapes[static_cast<unsigned char>(p[1])]; plain != 0) {
          *w++ = plain;
          p += 2;
          continue;
        }
        p = UnicodeEscapeTo(p + 2, &w);
        if (p == nullptr) return {};
      }
      // The last bytes of the text, where no whole block is left.
      while (p < stop) {
        if (*p != '\\') {
          *w++ = *p++;
        } else if (const char plain = kSimpleEscapes[static_cast<unsigned char>(p[1])]; plain != 0) {
          *w++ = plain;
          p += 2;
        } else {
          p = UnicodeEscapeTo(p + 2, &w);
          if (p == nullptr) return {};
        }
      }
      out.append(chunk, static_cast<size_t>(w - chunk));
    }
    return out;
  }

  // The whole body: white space, one object, white space, and nothing else.
  std::optional<std::vector<Item>> Feed() {
    SkipSpace();
    if (!Eat('{')) return std::nullopt;
    std::vector<Item> items;
    if (!Members([&](std::string_view key) {
          if (EqualsIgnoreAsciiCase(key, "items")) return Items(&items);
          return SkipValue();
        })) {
      return std::nullopt;
    }
    SkipSpace();
    if (i_ != s_.size()) return std::nullopt;
    return items;
  }

 private:
  using Mask = typename Blocks::Mask;

  static size_t First(Mask flags) {
    return static_cast<size_t>(std::countr_zero(flags)) / Blocks::kBitsPerByte;
  }
  static Mask From(size_t k) { return static_cast<Mask>(~Mask{0} << (k * Blocks::kBitsPerByte)); }

  // Writes the character of the escape whose "\\u" ends at p to *w, moving *w past it;
  // where the escape ends, or nullptr when its digits are not there.
  const char* UnicodeEscapeTo(const char* p, char** w) const {
    char32_t cp = 0;
    const char* after = UnicodeEscape(p, end_, &cp);
    if (after != nullptr) *w += EncodeUtf8(cp, *w);
    return after;
  }

  void SkipSpace() {
    while (i_ < s_.size() && IsXmlSpace(s_[i_])) ++i_;
  }

  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // The members of an object whose "{" has been read, through its "}"; `value` reads
  // each member's value, with the key unescaped.
  template <class OnValue>
  bool Members(OnValue value) {
    SkipSpace();
    if (Eat('}')) return true;
    for (;;) {
      SkipSpace();
      key_.clear();
      if (!String(&key_)) return false;
      SkipSpace();
      if (!Eat(':')) return false;
      SkipSpace();
      // The value reader may reuse key_ for nested keys.
      const std::string key = std::move(key_);
      if (!value(std::string_view(key))) return false;
      SkipSpace();
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool Items(std::vector<Item>* items) {
    // A repeated "items" replaces the earlier list; null leaves it empty.
    items->clear();
    if (Literal("null")) return true;
    if (!Eat('[')) return false;
    SkipSpace();
    if (Eat(']')) return true;
    for (;;) {
      SkipSpace();
      if (Literal("null")) {
        items->emplace_back();
      } else if (Eat('{')) {
        Item& item = items->emplace_back();
        if (!Members([&](std::string_view key) { return Field(ItemKey(key), &item); })) return false;
      } else {
        return false;
      }
      SkipSpace();
      if (Eat(']')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool Field(Key key, Item* item) {
    std::string* slot = nullptr;
    std::string_view* span = nullptr;
    switch (key) {
      case Key::Other:
        return SkipValue();
      case Key::Title:
        slot = &item->title;
        break;
      case Key::ContentHtml:
        span = &item->content_html;
        break;
      case Key::ContentText:
        span = &item->content_text;
        break;
      case Key::Url:
        slot = &item->url;
        break;
      case Key::DatePublished:
        span = &item->date_published;
        break;
      case Key::DateModified:
        break;
    }
    // null leaves an earlier value in place; any type but a string is the full reader's error.
    if (Literal("null")) return true;
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    if (span != nullptr) {
      const size_t start = i_;
      if (!String(nullptr)) return false;
      *span = s_.substr(start, i_ - start);
      return true;
    }
    if (slot == nullptr) return String(nullptr);
    slot->clear();
    return String(slot);
  }

  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // A string at s_[i_] ("\"" included), appended to *out when out is not null.
  bool String(std::string* out) { return out != nullptr ? String<true>(out) : PassString(); }

  // A string at s_[i_] that is only checked, a wide block at a time. The letters of its
  // escapes come from the backslash mask by arithmetic; the first quote that is no such
  // letter ends the string. Letters past that quote are checked too: in a body that is
  // JSON they are all sound, so a body refused for them is refused by the full reader too.
  bool PassString() {
    if (!Eat('"')) return false;
    const char* block = begin_ + i_;
    uint64_t carried = 0;  // 1 when the block's first byte is the letter of an escape
    for (;;) {
      if (block >= wide_end_) {
        const char* p = carried != 0 ? Escape<false>(block, nullptr) : block;
        return p != nullptr && StringTail<false>(p, nullptr, nullptr);
      }
      const WideMasks m = Blocks::Wide(block);
      const uint64_t letters = EscapedLetters(m.backslashes, &carried);
      // An escaped quote, the most common escape, needs no look.
      if (!CheckLetters(block, letters & ~m.quotes)) return false;
      const uint64_t quotes = m.quotes & ~letters;
      // The bytes before the closing quote; all of them when the block has none.
      const uint64_t inside = quotes != 0 ? (quotes & (~quotes + 1)) - 1 : ~uint64_t{0};
      if ((m.others & inside) != 0) {
        const char* const next = PassOthers(block, m.others & inside);
        if (next == nullptr) return false;
        if (next != block + kWideBytes) {
          // A character reached past the block: no escape or quote can be in its bytes.
          block = next;
          carried = 0;
          continue;
        }
      }
      if (quotes != 0) {
        i_ = static_cast<size_t>(block - begin_) + static_cast<size_t>(std::countr_zero(quotes)) + 1;
        return true;
      }
      block += kWideBytes;
    }
  }

  // The escape letters of a wide block other than backslashes, with its first byte when
  // *carried says the block before ended in an escape; *carried becomes 1 when this block
  // does. A run of backslashes escapes the byte after it when its length is odd, and adding
  // a run's first bit to the mask sets exactly that byte's bit, even starts apart from odd.
  static uint64_t EscapedLetters(uint64_t backslashes, uint64_t* carried) {
    constexpr uint64_t kEven = 0x5555555555555555ULL;
    const uint64_t in = *carried;
    const uint64_t runs = backslashes & ~in;
    // Backslashes that stand alone, the common case, each escape the byte after.
    if ((runs & (runs << 1)) == 0) {
      *carried = runs >> 63;
      return (runs << 1) | in;
    }
    const uint64_t starts = runs & ~(runs << 1);
    const uint64_t even_ends = (runs + (starts & kEven)) & ~runs;
    uint64_t odd_carries = 0;
    // A run from an odd byte to the block's end is odd, so it escapes the next block's first.
    *carried = __builtin_add_overflow(runs, starts & ~kEven, &odd_carries) ? 1 : 0;
    const uint64_t odd_ends = odd_carries & ~runs;
    return (even_ends & ~kEven) | (odd_ends & kEven) | in;
  }

  // True when every flagged letter makes an escape: one letter, or "u" and four hex digits.
  bool CheckLetters(const char* block, uint64_t letters) const {
    while (letters != 0) {
      const char* const at = block + std::countr_zero(letters);
      if (kSimpleEscapes[static_cast<unsigned char>(*at)] == 0 && (*at != 'u' || Unit(at + 1, end_) < 0)) {
        return false;
      }
      letters &= letters - 1;
    }
    return true;
  }

  // Checks the flagged bytes of a wide block as UTF-8 where they stand (a control fails);
  // past the last character, which may end beyond the block, or nullptr.
  const char* PassOthers(const char* block, uint64_t others) const {
    while (others != 0) {
      const size_t k = static_cast<size_t>(std::countr_zero(others));
      const char* const at = block + k;
      if (static_cast<unsigned char>(*at) < 0x80) return nullptr;
      const char* const next = Utf8(at);
      if (next == nullptr) return nullptr;
      const size_t passed = static_cast<size_t>(next - block);
      if (passed >= kWideBytes) return next;
      others &= ~uint64_t{0} << passed;
    }
    return block + kWideBytes;
  }

  // The stops of a block are taken in order from one mask, so that no byte is looked at
  // twice: plain bytes go in runs, other characters are checked as UTF-8 where they stand.
  template <bool kKeep>
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    const char* block = begin_ + i_;
    const char* run = block;  // the text not yet appended
    for (;;) {
      if (block >= blocks_end_) return StringTail<kKeep>(block, run, out);
      Mask stops = Blocks::Stops(block);
      const char* resume = block + Blocks::kBytes;
      while (stops != 0) {
        const size_t k = First(stops);
        const char* const at = block + k;
        const char* next;
        if (*at == '\\') {
          if constexpr (kKeep) out->append(run, static_cast<size_t>(at - run));
          next = Escape<kKeep>(at + 1, out);
          if (next == nullptr) return false;
          run = next;
        } else if (*at == '"') {
          if constexpr (kKeep) out->append(run, static_cast<size_t>(at - run));
          i_ = static_cast<size_t>(at + 1 - begin_);
          return true;
        } else if (static_cast<unsigned char>(*at) >= 0x80) {
          next = Utf8(at);
          if (next == nullptr) return false;
        } else {
          return false;  // a control byte
        }
        // An escape or a character may reach into the next block, or past it.
        const size_t passed = static_cast<size_t>(next - block);
        if (passed >= Blocks::kBytes) {
          resume = next;
          break;
        }
        stops &= From(passed);
      }
      block = resume;
    }
  }

  // The rest of a string from p, in the last bytes of the body where no whole block is
  // left: the same walk, a byte at a time.
  template <bool kKeep>
  bool StringTail(const char* p, const char* run, std::string* out) {
    while (p < end_) {
      const char c = *p;
      if (c == '\\') {
        if constexpr (kKeep) out->append(run, static_cast<size_t>(p - run));
        p = Escape<kKeep>(p + 1, out);
        if (p == nullptr) return false;
        run = p;
      } else if (c == '"') {
        if constexpr (kKeep) out->append(run, static_cast<size_t>(p - run));
        i_ = static_cast<size_t>(p + 1 - begin_);
        return true;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        p = Utf8(p);
        if (p == nullptr) return false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      } else {
        ++p;
      }
    }
    return false;  // no closing quote
  }

  // Past the character at `at` when it is UTF-8; nullptr when it is not.
  const char* Utf8(const char* at) const {
    size_t length = 0;
    if (DecodeUtf8At(s_, static_cast<size_t>(at - begin_), &length) < 0) return nullptr;
    return at + length;
  }

  // The escape after a "\\" that ends at e, appended to *out when kKeep; where it ends, or
  // nullptr when it is none.
  template <bool kKeep>
  const char* Escape(const char* e, std::string* out) {
    if (e == end_) return nullptr;
    if (const char plain = kSimpleEscapes[static_cast<unsigned char>(*e)]; plain != 0) {
      if constexpr (kKeep) out->push_back(plain);
      return e + 1;
    }
    return UEscape(e, out);
  }

  // The escape after a "\\" that ends at e, when it is no one-letter escape.
  const char* UEscape(const char* e, std::string* out) const {
    if (*e != 'u') return nullptr;
    char32_t cp = 0;
    const char* after = UnicodeEscape(e + 1, end_, &cp);
    if (after != nullptr && out != nullptr) AppendUtf8(*out, cp);
    return after;
  }

  bool Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && IsAsciiDigit(s_[i_])) ++i_;
    return i_ > from;
  }

  // No number is kept, so its size never matters; only its form does.
  bool Number() {
    Eat('-');
    if (!Eat('0') && !Digits()) return false;
    if (Eat('.') && !Digits()) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    return true;
  }

  bool Scalar() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return String(nullptr);
    if (c == '-' || IsAsciiDigit(c)) return Number();
    return Literal("true") || Literal("false") || Literal("null");
  }

  // Any value, checked and passed over; nesting is kept on a stack, not in recursion.
  bool SkipValue() {
    std::vector<char>& open = open_;
    open.clear();
    for (;;) {
      SkipSpace();
      if (Eat('{')) {
        SkipSpace();
        if (!Eat('}')) {
          open.push_back('}');
          if (!KeyAndColon()) return false;
          continue;
        }
      } else if (Eat('[')) {
        SkipSpace();
        if (!Eat(']')) {
          open.push_back(']');
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // A value has ended: close what it ends, or go on to the next one.
      for (;;) {
        if (open.empty()) return true;
        SkipSpace();
        if (Eat(open.back())) {
          open.pop_back();
          continue;
        }
        if (!Eat(',')) return false;
        if (open.back() == '}' && !KeyAndColon()) return false;
        break;
      }
    }
  }

  bool KeyAndColon() {
    SkipSpace();
    if (!String(nullptr)) return false;
    SkipSpace();
    return Eat(':');
  }

  std::string_view s_;
  const char* begin_;
  const char* end_;
  const char* blocks_end_;  // a whole block starts before here
  const char* wide_end_;    // a wide block starts before here, and a byte follows it
  size_t i_ = 0;
  std::string key_;
  std::vector<char> open_;
};

// The time of a date kept as a span; a date with no escape is read where it stands.
template <class Blocks>
std::optional<Timestamp> PublishedTime(std::string_view quoted) {
  if (quoted.size() < 2) return JsonPublishedTime({});
  const std::string_view written = quoted.substr(1, quoted.size() - 2);
  if (written.find('\\') == std::string_view::npos) return JsonPublishedTime(written);
  return JsonPublishedTime(Scanner<Blocks>(quoted).UnescapedChecked());
}

template <class Blocks>
std::optional<std::vector<FeedEntry>> ReadWith(const std::shared_ptr<const std::string>& body) {
  std::optional<std::vector<Item>> items = Scanner<Blocks>(*body).Feed();
  if (!items) return std::nullopt;
  std::vector<FeedEntry> entries;
  entries.reserve(items->size());
  for (Item& item : *items) {
    FeedEntry entry;
    entry.title = EntryText(std::move(item.title));
    // A string is empty exactly when nothing stands between its quotes.
    const std::string_view content = item.content_html.size() > 2 ? item.content_html : item.content_text;
    if (content.size() > 2) entry.content = EntryText::DeferredJsonString(body, content);
    entry.link = EntryText(std::move(item.url));
    entry.published = PublishedTime<Blocks>(item.date_published);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::string UnescapeJsonString(std::string_view quoted, JsonScan scan) {
  if (scan == JsonScan::Portable) return Scanner<WordBlocks>(quoted).UnescapedChecked();
  return Scanner<VectorBlocks>(quoted).UnescapedChecked();
}

std::optional<std::vector<FeedEntry>> ReadWellFormedJsonFeed(std::shared_ptr<const std::string> body,
                                                             JsonScan scan) {
  if (scan == JsonScan::Portable) return ReadWith<WordBlocks>(body);
  return ReadWith<VectorBlocks>(body);
}
