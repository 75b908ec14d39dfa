// feed/json_feed.cc - JSON Feed: one object whose "items" array holds the entries.
// One walk recognises a body, reads its items and names the first fault. Strings, the bulk
// of a feed, are looked at a block of bytes at a time; a fault that a block shows is looked
// for again a byte at a time, so that the message names its first byte whatever the block.
#include "feed/json_feed.h"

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

#include "base/ascii.h"
#include "base/quote.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "time/date_parser.h"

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
// where it ends (nullptr when its digits are not there). A pair of escapes makes one
// character; the grammar allows a lone surrogate, which UTF-8 text can only hold as U+FFFD.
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

// The item keys; any other key's value is passed over whatever it is.
enum class ItemKey { Title, ContentHtml, ContentText, Url, DatePublished, DateModified };

struct ItemKeyName {
  std::string_view name;  // in lower case, as messages name it; a key matches in any case
  ItemKey key;
};

constexpr ItemKeyName kItemKeys[] = {
    {"content_html", ItemKey::ContentHtml},
    {"content_text", ItemKey::ContentText},
    {"date_modified", ItemKey::DateModified},
    {"date_published", ItemKey::DatePublished},
    {"title", ItemKey::Title},
    {"url", ItemKey::Url},
};

static_assert(std::ranges::all_of(kItemKeys, [](const ItemKeyName& known) {
  return std::ranges::none_of(known.name, [](char c) { return AsciiLower(c) != c; });
}));

// The known key that `key` names, or nullptr. So few names are tried one by one: most differ
// from the key in length, and the letters of the rest are compared as constants.
const ItemKeyName* FindItemKey(std::string_view key) {
  for (const ItemKeyName& known : kItemKeys) {
    if (known.name.size() != key.size()) continue;
    size_t i = 0;
    while (i < key.size() && AsciiLower(key[i]) == known.name[i]) ++i;
    if (i == key.size()) return &known;
  }
  return nullptr;
}

// The contents, the bulk of a feed, stay as spans of the body (quotes included) until read;
// so does the date, which is only parsed.
struct Item {
  std::string title;
  std::string_view content_html;
  std::string_view content_text;
  std::string url;
  std::string_view date_published;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kEnd = "unexpected end of input";
constexpr std::string_view kNoValue = "expected a JSON value";
constexpr std::string_view kNoDigit = "expected a digit in a number";

// "line L, column C" (both from 1, columns in bytes) of the byte at `offset`.
std::string PositionText(std::string_view text, size_t offset) {
  const TextPosition at = PositionOf(text, offset);
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// A walk over one text, its strings looked at a block at a time by the scan backend B.
// Every reading function returns false after recording the first fault, the byte where it
// stands and why; the message is made from that once.
template <class B>
class JsonReader {
 public:
  explicit JsonReader(std::string_view text)
      : s_(text),
        begin_(text.data()),
        end_(text.data() + text.size()),
        blocks_end_(text.size() >= B::kBytes ? end_ - (B::kBytes - 1) : begin_),
        wide_end_(text.size() > scan::kWideBytes ? end_ - scan::kWideBytes : begin_) {}

  // The whole text: white space, one object whose "items" go to *items, white space.
  bool Feed(std::vector<Item>* items) {
    if (s_.starts_with(kUtf8Bom)) return Fail(0, "unexpected byte-order mark; expected '{'");
    SkipSpace();
    if (!Eat('{')) return WrongType("the feed", "an object", "expected '{'");
    if (!Members([&](std::string_view key) {
          if (EqualsIgnoreAsciiCase(key, "items")) return Items(items);
          return SkipValue();
        })) {
      return false;
    }
    SkipSpace();
    if (i_ == s_.size()) return true;
    // A zero byte may be taken for the end of the text by whoever wrote it.
    return Fail(
        i_, s_[i_] == '\0' ? "unexpected zero byte; expected end of input" : "text after the JSON object");
  }

  // One object at the start of the text; what follows it is not looked at.
  bool Object() { return At('{') && SkipValue(); }

  // The message of the fault that ended the walk.
  Error Fault() const {
    return Error{std::string(type_fault_ ? "type error at " : "parse error at ") +
                 PositionText(s_, fault_at_) + ": " + fault_};
  }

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
    char chunk[kChunk + B::kBytes + 4];
    while (p < end) {
      char* w = chunk;
      const size_t left = static_cast<size_t>(end - p);
      const char* const stop = p + std::min(left, kChunk);
      const char* const blocks_stop = left >= B::kBytes ? std::min(stop, end - (B::kBytes - 1)) : p;
      while (p < blocks_stop && scan::CopyToStop<B>(p, blocks_stop, w, '\\')) {
        p = Unescape(p, &w);
        if (p == nullptr) return {};
      }
      // The last bytes of the text, where no whole block is left.
      while (p < stop) {
        if (*p != '\\') {
          *w++ = *p++;
        } else {
          p = Unescape(p, &w);
          if (p == nullptr) return {};
        }
      }
      out.append(chunk, static_cast<size_t>(w - chunk));
    }
    return out;
  }

 private:
  // The first byte that a wide block's mask, which is not 0, flags.
  static size_t First(uint64_t flags) { return static_cast<size_t>(std::countr_zero(flags)); }

  // Writes the character of the checked escape at p to *w, moving *w past it; where the
  // escape ends.
  const char* Unescape(const char* p, char** w) const {
    if (const char plain = kSimpleEscapes[static_cast<unsigned char>(p[1])]; plain != 0) {
      *(*w)++ = plain;
      return p + 2;
    }
    char32_t cp = 0;
    const char* after = UnicodeEscape(p + 2, end_, &cp);
    if (after != nullptr) *w += EncodeUtf8(cp, *w);
    return after;
  }

  // Records a fault at byte `at`; one at the end of the text is that the text ended.
  [[gnu::cold]] bool Fail(size_t at, std::string_view reason) {
    fault_at_ = at;
    fault_ = at < s_.size() ? reason : kEnd;
    return false;
  }

  // The value at i_ stands where `what` must be `want`. Its type is known from its first
  // byte, but a scalar is read first: a fault inside it comes before the wrong type.
  [[gnu::cold]] bool WrongType(std::string_view what, std::string_view want,
                               std::string_view no_value = kNoValue) {
    const size_t at = i_;
    std::string_view got = At('{') ? "object" : At('[') ? "array" : PassScalar(no_value);
    if (got.empty()) return false;
    const bool vowel = got.front() == 'a' || got.front() == 'o';
    fault_at_ = at;
    type_fault_ = true;
    fault_ = std::string(what) + " must be " + std::string(want) + ", not " + (vowel ? "an " : "a ") +
             std::string(got);
    return false;
  }

  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void SkipSpace() {
    while (i_ < s_.size() && IsXmlSpace(s_[i_])) ++i_;
  }

  bool Eat(char c) {
    if (!At(c)) return false;
    ++i_;
    return true;
  }

  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // A key, unescaped into key_, and its colon; then the start of the value.
  bool Key(std::string* out) {
    if (!At('"')) return Fail(i_, "expected a key in double quotes");
    if (!(out != nullptr ? String<true>(out) : PassString())) return false;
    SkipSpace();
    if (!Eat(':')) return Fail(i_, "expected ':' after a key");
    SkipSpace();
    return true;
  }

  // The members of an object whose "{" has been read, through its "}"; `value` reads
  // each member's value, given the key unescaped.
  template <class OnValue>
  bool Members(OnValue value) {
    SkipSpace();
    if (Eat('}')) return true;
    for (;;) {
      key_.clear();
      if (!Key(&key_)) return false;
      // The value reader may reuse key_ for nested keys.
      const std::string key = std::move(key_);
      if (!value(std::string_view(key))) return false;
      SkipSpace();
      if (Eat('}')) return true;
      if (!Eat(',')) return Fail(i_, "expected ',' or '}' in an object");
      SkipSpace();
    }
  }

  bool Items(std::vector<Item>* items) {
    // A repeated "items" replaces the earlier list; null leaves it empty.
    items->clear();
    if (Literal("null")) return true;
    if (!Eat('[')) return WrongType("\"items\"", "an array");
    SkipSpace();
    if (Eat(']')) return true;
    for (;;) {
      if (Literal("null")) {
        items->emplace_back();
      } else if (Eat('{')) {
        Item& item = items->emplace_back();
        if (!Members([&](std::string_view key) { return Field(FindItemKey(key), &item); })) return false;
      } else {
        return WrongType("an element of \"items\"", "an object");
      }
      SkipSpace();
      if (Eat(']')) return true;
      if (!Eat(',')) return Fail(i_, "expected ',' or ']' in an array");
      SkipSpace();
    }
  }

  bool Field(const ItemKeyName* known, Item* item) {
    if (known == nullptr) return SkipValue();
    // null leaves an earlier value in place.
    if (Literal("null")) return true;
    if (!At('"')) return WrongType("\"" + std::string(known->name) + "\"", "a string");
    switch (known->key) {
      case ItemKey::Title:
        item->title.clear();
        return String<true>(&item->title);
      case ItemKey::Url:
        item->url.clear();
        return String<true>(&item->url);
      case ItemKey::ContentHtml:
        return Span(&item->content_html);
      case ItemKey::ContentText:
        return Span(&item->content_text);
      case ItemKey::DatePublished:
        return Span(&item->date_published);
      case ItemKey::DateModified:
        return PassString();  // checked, but no entry uses it
    }
    return false;
  }

  // The string at i_ as written, quotes included.
  bool Span(std::string_view* span) {
    const size_t start = i_;
    if (!PassString()) return false;
    *span = s_.substr(start, i_ - start);
    return true;
  }

  // Reads over the scalar at i_: the name of its type, or empty after a fault, which is
  // `no_value` when nothing that begins a value stands there.
  std::string_view PassScalar(std::string_view no_value) {
    if (i_ >= s_.size()) {
      Fail(i_, no_value);
      return "";
    }
    const char c = s_[i_];
    if (c == '"') return PassString() ? "string" : "";
    if (c == '-' || IsAsciiDigit(c)) return Number() ? "number" : "";
    if (Literal("true") || Literal("false")) return "boolean";
    if (Literal("null")) return "null";
    Fail(i_, c == 't' || c == 'f' || c == 'n' ? "expected true, false or null" : no_value);
    return "";
  }

  bool Digits() {
    const size_t from = i_;
    while (i_ < s_.size() && IsAsciiDigit(s_[i_])) ++i_;
    return i_ > from;
  }

  // No number is kept, so its size never matters; only its form does.
  bool Number() {
    Eat('-');
    if (!Eat('0') && !Digits()) return Fail(i_, kNoDigit);
    if (Eat('.') && !Digits()) return Fail(i_, kNoDigit);
    if (At('e') || At('E')) {
      ++i_;
      if (!Eat('+')) Eat('-');
      if (!Digits()) return Fail(i_, kNoDigit);
    }
    return true;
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
          if (!Key(nullptr)) return false;
          continue;
        }
      } else if (Eat('[')) {
        SkipSpace();
        if (!Eat(']')) {
          open.push_back(']');
          continue;
        }
      } else if (PassScalar(kNoValue).empty()) {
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
        const bool object = open.back() == '}';
        if (!Eat(','))
          return Fail(i_, object ? "expected ',' or '}' in an object" : "expected ',' or ']' in an array");
        SkipSpace();
        if (object && !Key(nullptr)) return false;
        break;
      }
    }
  }

  // The string at s_[i_] (its opening quote), appended to *out when kKeep. The stops of a
  // block are taken in order from one mask, so that no byte is looked at twice: plain
  // bytes go in runs, other characters are checked as UTF-8 where they stand.
  template <bool kKeep>
  bool String(std::string* out) {
    const char* const open = begin_ + i_;
    const char* block = open + 1;
    const char* run = block;  // the text not yet appended
    for (;;) {
      if (block >= blocks_end_) return StringTail<kKeep>(block, run, out);
      typename B::Mask stops = scan::JsonStringStops<B>(block);
      const char* resume = block + B::kBytes;
      while (stops != 0) {
        const char* const at = block + scan::First<B>(stops);
        const char* next;
        if (*at == '\\') {
          if constexpr (kKeep) out->append(run, static_cast<size_t>(at - run));
          next = Escape<kKeep>(at + 1, out);
          if (next == nullptr) return WalkString(open);
          run = next;
        } else if (*at == '"') {
          if constexpr (kKeep) out->append(run, static_cast<size_t>(at - run));
          i_ = static_cast<size_t>(at + 1 - begin_);
          return true;
        } else {
          next = Utf8(at);  // a control fails here too
          if (next == nullptr) return WalkString(open);
        }
        // An escape or a character may reach into the next block, or past it.
        const size_t passed = static_cast<size_t>(next - block);
        if (passed >= B::kBytes) {
          resume = next;
          break;
        }
        stops &= scan::From<B>(passed);
      }
      block = resume;
    }
  }

  // A string at s_[i_] that is only checked, a wide block at a time. The letters of its
  // escapes come from the backslash mask by arithmetic; the first quote that is no such
  // letter ends the string. Letters past that quote are checked too: in a document they are
  // all sound, and a block that holds one that is not has the string walked byte by byte.
  bool PassString() {
    const char* const open = begin_ + i_;
    const char* block = open + 1;
    uint64_t carried = 0;  // 1 when the block's first byte is the letter of an escape
    for (;;) {
      if (block >= wide_end_) {
        const char* p = carried != 0 ? Escape<false>(block, nullptr) : block;
        return p != nullptr ? StringTail<false>(p, nullptr, nullptr) : WalkString(open);
      }
      const scan::JsonStringMasks m = scan::JsonStringWide<B>(block);
      const uint64_t letters = EscapedLetters(m.backslashes, &carried);
      const uint64_t quotes = m.quotes & ~letters;
      // The bytes before the closing quote; all of them when the block has none.
      const uint64_t inside = quotes != 0 ? (quotes & (~quotes + 1)) - 1 : ~uint64_t{0};
      // An escaped quote, the most common escape, needs no look.
      if (!CheckLetters(block, letters & ~m.quotes)) return WalkString(open);
      if ((m.others & inside) != 0) {
        const char* const next = PassOthers(block, m.others & inside);
        if (next == nullptr) return WalkString(open);
        if (next != block + scan::kWideBytes) {
          // A character reached past the block: no escape or quote can be in its bytes.
          block = next;
          carried = 0;
          continue;
        }
      }
      if (quotes != 0) {
        i_ = static_cast<size_t>(block - begin_) + First(quotes) + 1;
        return true;
      }
      block += scan::kWideBytes;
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
      const char* const at = block + First(letters);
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
      const size_t k = First(others);
      const char* const next = Utf8(block + k);
      if (next == nullptr) return nullptr;
      const size_t passed = static_cast<size_t>(next - block);
      if (passed >= scan::kWideBytes) return next;
      others &= ~uint64_t{0} << passed;
    }
    return block + scan::kWideBytes;
  }

  // The rest of a string from p, a byte at a time, where no whole block is left; the fault,
  // if any, is recorded here.
  template <bool kKeep>
  bool StringTail(const char* p, const char* run, std::string* out) {
    while (p < end_) {
      const char c = *p;
      if (c == '\\') {
        if constexpr (kKeep) out->append(run, static_cast<size_t>(p - run));
        const char* const next = Escape<kKeep>(p + 1, out);
        if (next == nullptr) return Fail(Offset(p), "invalid escape in a string");
        p = run = next;
      } else if (c == '"') {
        if constexpr (kKeep) out->append(run, static_cast<size_t>(p - run));
        i_ = Offset(p) + 1;
        return true;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return Fail(Offset(p), "unescaped control character in a string");
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const char* const next = Utf8(p);
        if (next == nullptr) return Fail(Offset(p), "invalid UTF-8 in a string");
        p = next;
      } else {
        ++p;
      }
    }
    return Fail(s_.size(), kEnd);
  }

  // The string whose opening quote is at `open`, a byte at a time: the verdict on a string
  // that a block walk doubts, and its first fault, wherever in a block that walk found one.
  [[gnu::cold]] bool WalkString(const char* open) { return StringTail<false>(open + 1, nullptr, nullptr); }

  size_t Offset(const char* p) const { return static_cast<size_t>(p - begin_); }

  // Past the character at `at` when it is UTF-8 and no control; nullptr otherwise.
  const char* Utf8(const char* at) const {
    if (static_cast<unsigned char>(*at) < 0x20) return nullptr;
    size_t length = 0;
    if (DecodeUtf8At(s_, Offset(at), &length) < 0) return nullptr;
    return at + length;
  }

  // The escape after a "\\" that ends at e, appended to *out when kKeep; where it ends, or
  // nullptr when it is none.
  template <bool kKeep>
  const char* Escape(const char* e, std::string* out) const {
    if (e == end_) return nullptr;
    if (const char plain = kSimpleEscapes[static_cast<unsigned char>(*e)]; plain != 0) {
      if constexpr (kKeep) out->push_back(plain);
      return e + 1;
    }
    if (*e != 'u') return nullptr;
    char32_t cp = 0;
    const char* after = UnicodeEscape(e + 1, end_, &cp);
    if constexpr (kKeep) {
      if (after != nullptr) AppendUtf8(*out, cp);
    }
    return after;
  }

  std::string_view s_;
  const char* begin_;
  const char* end_;
  const char* blocks_end_;  // a whole block starts before here
  const char* wide_end_;    // a wide block starts before here, and a byte follows it
  size_t i_ = 0;
  std::string key_;
  std::vector<char> open_;
  size_t fault_at_ = 0;
  bool type_fault_ = false;
  std::string fault_;
};

// The time of a JSON Feed date, held as the date parser returns it; none for an empty text.
std::optional<Timestamp> JsonTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Result<Timestamp> time = ParseDate(text);
  if (!time.Ok()) return std::nullopt;
  return *time;
}

// The time of a date kept as a span; a date with no escape is read where it stands.
template <class B>
std::optional<Timestamp> PublishedTime(std::string_view quoted) {
  if (quoted.size() < 2) return std::nullopt;
  const std::string_view written = quoted.substr(1, quoted.size() - 2);
  if (written.find('\\') == std::string_view::npos) return JsonTime(written);
  return JsonTime(JsonReader<B>(quoted).UnescapedChecked());
}

template <class B>
Result<std::vector<FeedEntry>> ReadWith(const std::shared_ptr<const std::string>& body) {
  JsonReader<B> reader(*body);
  std::vector<Item> items;
  if (!reader.Feed(&items)) return reader.Fault();
  std::vector<FeedEntry> entries;
  entries.reserve(items.size());
  for (Item& item : items) {
    FeedEntry entry;
    entry.title = EntryText(std::move(item.title));
    // A string is empty exactly when nothing stands between its quotes.
    const std::string_view content = item.content_html.size() > 2 ? item.content_html : item.content_text;
    if (content.size() > 2) entry.content = EntryText::DeferredJsonString(body, content);
    entry.link = EntryText(std::move(item.url));
    entry.published = PublishedTime<B>(item.date_published);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

bool StartsWithJsonObject(std::string_view text) { return JsonReader<scan::Native>(text).Object(); }

Result<std::vector<FeedEntry>> ReadJsonFeed(const std::shared_ptr<const std::string>& body) {
  return ReadWith<scan::Native>(body);
}

Result<std::vector<FeedEntry>> ReadJsonFeed(const std::shared_ptr<const std::string>& body, scan::Portable) {
  return ReadWith<scan::Portable>(body);
}

std::string UnescapeJsonString(std::string_view quoted) {
  return JsonReader<scan::Native>(quoted).UnescapedChecked();
}

std::string UnescapeJsonString(std::string_view quoted, scan::Portable) {
  return JsonReader<scan::Portable>(quoted).UnescapedChecked();
}
