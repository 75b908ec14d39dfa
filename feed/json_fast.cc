// feed/json_fast.cc - JSON Feed in one pass for the document that is well-formed throughout.
// Recognition and reading are the same walk here, and strings are copied a run of plain
// bytes at a time. Anything this walk does not accept (a syntax error, a value of the wrong
// type, text after the object) goes to the full reader, whose messages are the ones shown.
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
#endif

#include "base/ascii.h"
#include "base/utf8.h"
#include "feed/feed_parsers.h"

namespace {

// ASCII bytes that go on a run of plain string bytes: all but the closing quote, an escape
// and the controls. Non-ASCII bytes are not here: they are checked as UTF-8 where they stand.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

// What the one-letter escape after "\\" stands for; 0 for "u" and for letters that are no escape.
constexpr char SimpleEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// The bytes copied at once when a string is unescaped.
constexpr size_t kBlock = 16;

// The contents, the bulk of a feed, stay as spans of the body (quotes included) until read.
struct Item {
  std::string title;
  std::string_view content_html;
  std::string_view content_text;
  std::string url;
  std::string date_published;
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

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // The text of a string that Feed has accepted, the whole text: its quotes stand at both
  // ends and only escapes lie between, no bare quote, no control and nothing that is not
  // UTF-8, so nothing but the escapes needs a look. No escape decodes to more bytes than
  // it is written with, so the room for the text as written holds the result.
  std::string UnescapedChecked() {
    if (s_.size() < 2) return {};
    const size_t end = s_.size() - 1;
    std::string out(end - 1 + kBlock, '\0');
    char* w = out.data();
    i_ = 1;
    while (i_ < end) {
      CopyToEscape(end, &w);
      if (i_ == end) break;
      ++i_;
      const char plain = SimpleEscape(s_[i_]);
      if (plain != 0) {
        *w++ = plain;
        ++i_;
        continue;
      }
      ++i_;  // past "u"
      const int32_t cp = UnicodeEscape();
      if (cp < 0) return {};
      w += EncodeUtf8(static_cast<char32_t>(cp), w);
    }
    out.resize(static_cast<size_t>(w - out.data()));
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
  void SkipSpace() {
    while (i_ < s_.size() && IsXmlSpace(s_[i_])) ++i_;
  }

  // Copies s_[i_..end) up to the next escape to *w, moving both past it. Blocks are copied
  // whole before they are looked at, so *w needs kBlock bytes of room past the copy.
  void CopyToEscape(size_t end, char** w) {
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i_ + kBlock <= end) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i_));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(*w), bytes);
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
      if (found != 0) {
        const size_t k = static_cast<size_t>(std::countr_zero(found));
        i_ += k;
        *w += k;
        return;
      }
      i_ += kBlock;
      *w += kBlock;
    }
#endif
    const void* escape = std::memchr(s_.data() + i_, '\\', end - i_);
    const size_t stop =
        escape == nullptr ? end : static_cast<size_t>(static_cast<const char*>(escape) - s_.data());
    std::memcpy(*w, s_.data() + i_, stop - i_);
    *w += stop - i_;
    i_ = stop;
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
        slot = &item->date_published;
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

  // Moves past plain string bytes: ASCII eight at a time, other characters one sequence at
  // a time, checked in place so that no run is read twice. False at bytes that are not UTF-8.
  bool SkipPlainBytes() {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v; };
    for (;;) {
      bool at_stop = false;
#if defined(__SSE2__)
      // Sixteen at a time where SSE2 is there (every x86-64): as signed bytes, the
      // non-ASCII ones are below " " just as the controls are.
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      const __m128i space = _mm_set1_epi8(0x20);
      while (i_ + 16 <= s_.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i_));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                         _mm_cmplt_epi8(bytes, space));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        if (mask != 0) {
          i_ += std::countr_zero(mask);
          at_stop = true;
          break;
        }
        i_ += 16;
      }
#endif
      while (!at_stop && i_ + 8 <= s_.size()) {
        uint64_t word;
        std::memcpy(&word, s_.data() + i_, sizeof word);
        // A control byte borrows from its own high bit; a non-ASCII byte has it set already.
        const uint64_t look = ((word - 0x20 * kOnes) | word | zero_byte(word ^ ('"' * kOnes)) |
                               zero_byte(word ^ ('\\' * kOnes))) &
                              kHigh;
        if (look != 0) {
          // The lowest flag is exact (a borrow only runs up from a flagged byte): go there.
          if constexpr (std::endian::native == std::endian::little) i_ += std::countr_zero(look) / 8;
          break;
        }
        i_ += 8;
      }
      while (i_ < s_.size() && kPlainAscii[static_cast<unsigned char>(s_[i_])]) ++i_;
      if (i_ >= s_.size() || static_cast<unsigned char>(s_[i_]) < 0x80) return true;
      size_t length = 0;
      if (DecodeUtf8At(s_, i_, &length) < 0) return false;
      i_ += length;
    }
  }

  // A string at s_[i_] ("\"" included), appended to *out when out is not null.
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    for (;;) {
      const size_t run = i_;
      if (!SkipPlainBytes()) return false;
      if (out != nullptr) out->append(s_.data() + run, i_ - run);
      if (i_ >= s_.size()) return false;
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\' || !Escape(out)) return false;  // a raw control byte
    }
  }

  bool Escape(std::string* out) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_++];
    if (const char plain = SimpleEscape(c); plain != 0) {
      if (out != nullptr) out->push_back(plain);
      return true;
    }
    if (c != 'u') return false;
    const int32_t cp = UnicodeEscape();
    if (cp < 0) return false;
    if (out != nullptr) AppendUtf8(*out, static_cast<char32_t>(cp));
    return true;
  }

  // The four hex digits after "\u"; -1 when they are not there.
  int Unit(size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int unit = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const int digit = HexDigitValue(s_[k]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // The code point of the escape whose "\\u" has been read; -1 when its digits are not
  // there. A lone surrogate can only be held in UTF-8 as U+FFFD, as the full reader holds it.
  int32_t UnicodeEscape() {
    const int unit = Unit(i_);
    if (unit < 0) return -1;
    i_ += 4;
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
      const int low = Unit(i_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i_ += 6;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    return static_cast<int32_t>(cp);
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
  size_t i_ = 0;
  std::string key_;
  std::vector<char> open_;
};

}  // namespace

std::string UnescapeJsonString(std::string_view quoted) { return Scanner(quoted).UnescapedChecked(); }

std::optional<std::vector<FeedEntry>> ReadWellFormedJsonFeed(std::shared_ptr<const std::string> body) {
  std::optional<std::vector<Item>> items = Scanner(*body).Feed();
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
    entry.published = JsonPublishedTime(item.date_published);
    entries.push_back(std::move(entry));
  }
  return entries;
}
