// fuzz/json_oracle.cc - JSON Feed read through nlohmann's SAX interface, as the fuzz target's reference.
// Nothing is thrown, nesting costs no recursion, and a wrong type is reported with the
// position where it was read. The rules are applied here on a parser written elsewhere, so
// that a fault in the product's own parsing shows as a difference.
#include "fuzz/json_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "time/date_parser.h"

namespace {

using Json = nlohmann::json;

// A byte iterator that publishes how far the JSON reader has read, so that the
// handler can say where a value of the wrong type ended.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** reached) : p_(p), reached_(reached) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    *reached_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.p_ == b.p_; }

 private:
  const char* p_;
  const char** reached_;
};

// Accepts any JSON; used to tell whether a complete value can be read.
struct NullSax {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

struct JsonItem {
  std::string title;
  std::string content_html;
  std::string content_text;
  std::string url;
  std::string date_published;
};

// The item keys the reader knows; any other key's value is passed over whatever it is.
enum class ItemKey { Title, ContentHtml, ContentText, Url, DatePublished, DateModified };

struct ItemKeyName {
  std::string_view name;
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

static_assert(std::ranges::is_sorted(kItemKeys, {}, &ItemKeyName::name));

std::optional<ItemKey> ItemKeyOf(std::string_view key) {
  // Longer keys cannot match; this also keeps a huge unknown key from being copied.
  if (key.size() > 14) return std::nullopt;
  const std::string lowered = AsciiLowerString(key);
  const auto it = std::ranges::lower_bound(kItemKeys, lowered, {}, &ItemKeyName::name);
  if (it == std::end(kItemKeys) || it->name != lowered) return std::nullopt;
  return it->key;
}

std::string_view ItemKeyText(ItemKey key) {
  for (const ItemKeyName& known : kItemKeys) {
    if (known.key == key) return known.name;
  }
  return {};
}

// "line L, column C" (both from 1, columns in bytes) of the byte at `offset`.
std::string PositionText(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

class FeedSax {
 public:
  FeedSax(std::string_view body, const char** reached) : body_(body), reached_(reached) {}

  bool null() { return Marked(Scalar("null", /*is_null=*/true, nullptr)); }
  bool boolean(bool) { return Marked(Scalar("boolean", false, nullptr)); }
  bool number_integer(Json::number_integer_t) { return Number(); }
  bool number_unsigned(Json::number_unsigned_t) { return Number(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Number(); }
  bool string(Json::string_t& value) { return Marked(Scalar("string", false, &value)); }
  bool binary(Json::binary_t&) { return Marked(Scalar("binary value", false, nullptr)); }

  bool start_object(std::size_t) { return Marked(Container(/*object=*/true)); }
  bool start_array(std::size_t) { return Marked(Container(/*object=*/false)); }
  bool end_object() { return Marked(Close()); }
  bool end_array() { return Marked(Close()); }

  bool key(Json::string_t& key) {
    Marked(true);
    switch (open_.back()) {
      case Open::Feed:
        next_ = EqualsIgnoreAsciiCase(key, "items") ? Next::Items : Next::Ignored;
        break;
      case Open::Item:
        if (auto known = ItemKeyOf(key)) {
          next_ = Next::Field;
          field_ = *known;
        } else {
          next_ = Next::Ignored;
        }
        break;
      case Open::Items:
      case Open::Ignored:
        next_ = Next::Ignored;
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = Error{ex.what()};
    return false;
  }

  std::optional<Error>& error() { return error_; }
  std::vector<JsonItem>& items() { return items_; }

 private:
  enum class Open { Feed, Items, Item, Ignored };
  enum class Next { Feed, Items, Element, Field, Ignored };

  // What the value about to be read is, from the innermost open container.
  Next Expected() const {
    if (open_.empty()) return Next::Feed;
    switch (open_.back()) {
      case Open::Items:
        return Next::Element;
      case Open::Ignored:
        return Next::Ignored;
      case Open::Feed:
      case Open::Item:
        return next_;
    }
    return Next::Ignored;
  }

  bool Scalar(std::string_view type, bool is_null, Json::string_t* value) {
    switch (Expected()) {
      case Next::Ignored:
        return true;
      case Next::Feed:
        return TypeError("the feed", "an object", type);
      case Next::Items:
        if (!is_null) return TypeError("\"items\"", "an array", type);
        items_.clear();  // null leaves the list empty
        return true;
      case Next::Element:
        if (!is_null) return TypeError("an element of \"items\"", "an object", type);
        items_.emplace_back();
        return true;
      case Next::Field:
        if (is_null) return true;
        if (value == nullptr) {
          return TypeError("\"" + std::string(ItemKeyText(field_)) + "\"", "a string", type);
        }
        Store(std::move(*value));
        return true;
    }
    return true;
  }

  bool Container(bool object) {
    const std::string_view type = object ? "object" : "array";
    switch (Expected()) {
      case Next::Ignored:
        open_.push_back(Open::Ignored);
        return true;
      case Next::Feed:
        if (!object) return TypeError("the feed", "an object", type);
        open_.push_back(Open::Feed);
        return true;
      case Next::Items:
        if (object) return TypeError("\"items\"", "an array", type);
        items_.clear();  // a repeated key replaces the earlier list
        open_.push_back(Open::Items);
        return true;
      case Next::Element:
        if (!object) return TypeError("an element of \"items\"", "an object", type);
        items_.emplace_back();
        open_.push_back(Open::Item);
        return true;
      case Next::Field:
        return TypeError("\"" + std::string(ItemKeyText(field_)) + "\"", "a string", type);
    }
    return true;
  }

  // Remembers where the reader stood after an event, so that the start of the next
  // value can be found again if it has the wrong type.
  bool Marked(bool ok) {
    last_end_ = static_cast<size_t>(*reached_ - body_.data());
    return ok;
  }

  // A number is only known to have ended once the byte after it has been read.
  bool Number() {
    const bool ok = Scalar("number", false, nullptr);
    Marked(ok);
    if (last_end_ > 0) --last_end_;
    return ok;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  void Store(std::string value) {
    JsonItem& item = items_.back();
    switch (field_) {
      case ItemKey::Title:
        item.title = std::move(value);
        break;
      case ItemKey::ContentHtml:
        item.content_html = std::move(value);
        break;
      case ItemKey::ContentText:
        item.content_text = std::move(value);
        break;
      case ItemKey::Url:
        item.url = std::move(value);
        break;
      case ItemKey::DatePublished:
        item.date_published = std::move(value);
        break;
      case ItemKey::DateModified:
        break;  // read and checked, but no entry uses it
    }
  }

  bool TypeError(std::string_view what, std::string_view want, std::string_view got) {
    // Name the line and column (from 1) where the offending value begins: the first
    // byte after the previous event that is not white space or a separator.
    size_t offset = last_end_;
    while (offset < body_.size() &&
           (IsXmlSpace(body_[offset]) || body_[offset] == ':' || body_[offset] == ',')) {
      ++offset;
    }
    const bool vowel = got.starts_with('a') || got.starts_with('o');
    error_ = Error{"type error at " + PositionText(body_, offset) + ": " + std::string(what) + " must be " +
                   std::string(want) + ", not " + (vowel ? "an " : "a ") + std::string(got)};
    return false;
  }

  std::string_view body_;
  const char** reached_;
  size_t last_end_ = 0;
  std::vector<Open> open_;
  Next next_ = Next::Ignored;
  ItemKey field_ = ItemKey::Title;
  std::vector<JsonItem> items_;
  std::optional<Error> error_;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The UTF-16 code unit of a "\uXXXX" escape starting at text[i], or -1.
int EscapedUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexDigitValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The length of the JSON number at text[i] as nlohmann's lexer takes it, which stops at the
// first byte that cannot continue it; 0 when it is not well-formed. A number followed by such
// a byte is rewritten too: the parser reads it before it finds the byte after it out of place,
// and a wrong type there comes first.
size_t NumberLength(std::string_view text, size_t i) {
  const size_t start = i;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i - start;
}

// nlohmann refuses two things the JSON grammar allows: the escape of a lone surrogate and a
// number beyond the range of a double. Neither can change what the reader keeps: UTF-8 text
// can hold a lone surrogate only as U+FFFD, and no number is ever kept. So a copy of the same
// length is read instead, with such an escape written "\ufffd" and such a number as "0" (or
// "-0") and spaces; every position still points at the same byte of the body. nullopt: nothing
// to change.
std::optional<std::string> WithoutRefusedLiterals(std::string_view text) {
  std::optional<std::string> out;
  auto rewrite = [&](size_t at, std::string_view with) {
    if (!out) out.emplace(text);
    out->replace(at, with.size(), with);
  };
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
        ++i;
      } else if (c != '\\') {
        ++i;
      } else if (const int unit = EscapedUnit(text, i); unit >= 0xD800 && unit <= 0xDFFF) {
        const int next = unit <= 0xDBFF ? EscapedUnit(text, i + 6) : -1;
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 12;
        } else {
          rewrite(i, "\\ufffd");
          i += 6;
        }
      } else {
        i += 2;  // any other escape is nlohmann's to judge
      }
    } else if (c == '"') {
      in_string = true;
      ++i;
    } else if (c == '-' || IsAsciiDigit(c)) {
      const size_t length = NumberLength(text, i);
      if (length == 0) {
        ++i;
        while (i < text.size() && (IsAsciiDigit(text[i]) || text[i] == '.' || text[i] == 'e' ||
                                   text[i] == 'E' || text[i] == '+' || text[i] == '-')) {
          ++i;
        }
        continue;
      }
      const std::string number(text.substr(i, length));
      if (!std::isfinite(std::strtod(number.c_str(), nullptr))) {
        // The sign stays: after a number ("9-2e758"), a bare "0" would make one number of two.
        const std::string_view zero = c == '-' ? "-0" : "0";
        rewrite(i, std::string(zero) + std::string(length - zero.size(), ' '));
      }
      i += length;
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<Timestamp> PublishedTime(std::string_view date_published) {
  if (date_published.empty()) return std::nullopt;
  Result<Timestamp> time = ParseDate(date_published);
  if (!time.Ok()) return std::nullopt;
  return *time;
}

}  // namespace

namespace json_oracle {

bool StartsWithJsonObject(std::string_view body) {
  if (body.empty() || body.front() != '{') return false;
  const std::optional<std::string> rewritten = WithoutRefusedLiterals(body);
  const std::string_view text = rewritten ? std::string_view(*rewritten) : body;
  NullSax sax;
  // Not strict: whatever follows the first complete value is not looked at.
  return Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json,
                         /*strict=*/false);
}

Result<std::vector<FeedEntry>> ReadJsonFeed(std::string_view body) {
  // nlohmann passes over a UTF-8 byte-order mark by itself; a feed must not begin with one.
  if (body.starts_with(kUtf8Bom)) {
    return Error{"parse error at line 1, column 1: unexpected byte-order mark; expected '{'"};
  }
  const std::optional<std::string> rewritten = WithoutRefusedLiterals(body);
  const std::string_view text = rewritten ? std::string_view(*rewritten) : body;
  const char* reached = text.data();
  FeedSax sax(text, &reached);
  const bool ok = Json::sax_parse(TrackingIterator(text.data(), &reached),
                                  TrackingIterator(text.data() + text.size(), &reached), &sax);
  // The handler stops the reader only after recording why.
  if (!ok || sax.error()) return sax.error().value_or(Error{"parse error"});
  // nlohmann takes a zero byte for the end of its input, so text after one would go unseen.
  // No well-formed document holds one, so having read it means the object was followed by it.
  if (reached > text.data() && reached[-1] == '\0') {
    const size_t offset = static_cast<size_t>(reached - 1 - text.data());
    return Error{"parse error at " + PositionText(text, offset) +
                 ": unexpected zero byte; expected end of input"};
  }
  std::vector<FeedEntry> entries;
  entries.reserve(sax.items().size());
  for (JsonItem& item : sax.items()) {
    FeedEntry entry;
    entry.title = EntryText(std::move(item.title));
    entry.content =
        EntryText(item.content_html.empty() ? std::move(item.content_text) : std::move(item.content_html));
    entry.link = EntryText(std::move(item.url));
    entry.published = PublishedTime(item.date_published);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace json_oracle
