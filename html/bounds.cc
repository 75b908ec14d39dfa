// html/bounds.cc - the bounds scan: follows a text as the HTML tokenizer would, without a tree.
#include "html/bounds.h"

#include <gumbo.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "html/elements.h"

namespace {

// Each start tag searches the open elements, each character looks through them for
// formatting elements to reopen, and each attribute is compared with those before it
// in its tag; so some small texts cost the parser the square of their size. A text
// that could go beyond these bounds is treated as HTML that cannot be parsed and
// stays as read; real release notes stay far below them.
constexpr size_t kMaxNesting = 10000;
constexpr size_t kMaxScopeWork = 200'000'000;
constexpr size_t kMaxAttributeWork = 100'000'000;

// The tokenizer's white space; a carriage return has become a line feed before it reads.
constexpr bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

uint64_t NameHash(std::string_view name) {
  uint64_t h = 14695981039346656037ULL;
  for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ULL;
  return h;
}

// Follows the text the way the HTML tokenizer does, tag by tag, and keeps an estimate
// of the parser's stack of open elements that is never smaller than the real one: an
// element counts as closed only where the parser is sure to close at least as much.
// Foreign content (svg, math) is followed element by element while it holds only
// foreign elements and text. Where the tokenizer's state would depend on the tree in
// ways not followed (HTML inside foreign content, select, template, frameset, script
// escapes), the rest of the text is counted as if every "<" and a letter opened an
// element and nothing closed one.
//
// In foreign content gumbo 0.10.1 parts from HTML5 in ways that turn text HTML5 reads
// as inert (a style or title, a CDATA section) into live markup, by leaving svg or math
// where HTML5 stays in it or staying where HTML5 leaves:
//  - it matches an end tag to a foreign element by all of the tag's text between "</"
//    and ">", so "</svg >", "</svg/>" and "</svg x>" close nothing, and a vertical tab
//    ends the name of the element it matches;
//  - a tag right after "</>" has that "</>" in its text, so it matches nothing either;
//  - "</br>" and "</p>" do not end foreign content;
//  - an end tag of an unknown name closes any open element of an unknown name;
//  - an end tag looks past an svg title for the HTML element it closes.
// A text where one of these could decide the tree is refused: followed exactly, only
// where it would; in the rest counted as unsure, wherever such a tag stands after svg
// or math.
class BoundsScan {
 public:
  BoundsScan(std::string_view html, size_t max_elements) : s_(html), max_elements_(max_elements) {}

  /// False when the parser could go beyond one of the bounds on `html`.
  [[nodiscard]] bool Run();

 private:
  struct Tag {
    std::string_view name;
    uint32_t flags = 0;
    bool end = false;
    bool self_closing = false;
    bool nul_name = false;  // an attribute name begins with NUL
    size_t attributes = 0;
  };
  // An element open inside foreign content: a foreign one, or HTML inside an integration point.
  enum class Space : uint8_t { kHtml, kSvg, kMath };
  struct Nested {
    std::string_view name;
    uint32_t flags;  // the flags of the name, whatever its space
    Space space;
    bool after_empty_end_tag;  // its tag followed "</>": gumbo matches no end tag to it
  };
  struct Open {
    uint64_t hash;
    std::string_view name;
    uint32_t flags;
  };

  // Reads the tag whose "<" is at s_[i]; the offset after its ">", or npos when the text ends inside it.
  size_t ReadTag(size_t i, Tag* tag) const;
  // Reads the attributes from `p` on; the offset after the tag's ">", or npos.
  size_t ReadAttributes(size_t p, Tag* tag) const;
  // The offset after the comment whose "<!--" ends just before `p`.
  size_t SkipComment(size_t p) const;
  // The offset of the end tag that closes raw text named `name` from `p` on, or npos.
  size_t FindRawTextEnd(size_t p, std::string_view name) const;
  [[nodiscard]] bool Charge(size_t units);
  // Each character may send the parser looking through the open elements for formatting ones.
  [[nodiscard]] bool ChargeText(size_t bytes) { return Charge(formatting_open_ > 0 ? bytes : 0); }
  [[nodiscard]] bool ChargeAttributes(size_t attributes);
  void Push(const Tag& tag);
  // Takes out the innermost open element named `name` above any entry with a flag of
  // `stop`; an end tag there closes at least that element. Returns whether one was found.
  bool CloseOne(std::string_view name, uint32_t stop, bool p_or_div_pass = false);
  void StartTag(const Tag& tag);
  void EndTag(const Tag& tag);
  // Counts the rest of the text from `p` on as if every tag opened an element; `table_open`
  // tells whether a table or template may be open there, `foreign` whether svg or math
  // may be, and `title_open` whether an svg title may be.
  [[nodiscard]] bool RunUnsure(size_t p, bool table_open, bool foreign = false, bool title_open = false);
  // False when the end tag whose "<" is at `p` could meet one of gumbo's foreign-content
  // lags, or a "</>" there is right before a tag.
  [[nodiscard]] bool UnsureEndTagIsSafe(size_t p, bool foreign, bool title_open) const;
  // Where the scan goes on after a start tag, or with `at` npos, that it ends with `ok`.
  struct Next {
    bool ok;
    size_t at;
  };
  // Takes in the start tag `tag` that begins at `at` and ends before `after`.
  [[nodiscard]] Next AfterStartTag(const Tag& tag, size_t at, size_t after);
  // Follows the foreign content that the start tag `root` opens, up to where it ends.
  [[nodiscard]] Next RunForeign(const Tag& root, size_t at, size_t after);
  // Takes in a tag inside foreign content that spans s_[at, after), by the rules of the
  // space it falls in; the three below for each case.
  [[nodiscard]] Next NestedTag(const Tag& tag, size_t at, size_t after);
  [[nodiscard]] Next ForeignStartTag(const Tag& tag, size_t at, size_t after);
  [[nodiscard]] Next ForeignEndTag(const Tag& tag, size_t at, size_t after);
  [[nodiscard]] Next HtmlStartTagInPoint(const Tag& tag, size_t at, size_t after);
  [[nodiscard]] Next RawTextInPoint(const Tag& tag, size_t at, size_t after);
  [[nodiscard]] Next HtmlEndTagInPoint(const Tag& tag, size_t after);
  // Counts the rest from `p` on as unsure, where any tag that could meet a lag refuses the text.
  [[nodiscard]] Next Lost(size_t p) {
    const bool title_open = std::ranges::any_of(foreign_, [](const Nested& e) {
      return e.space == Space::kSvg && EqualsIgnoreAsciiCase(e.name, "title");
    });
    return {RunUnsure(p, false, true, title_open), std::string_view::npos};
  }
  void PushNested(const Tag& tag, size_t at, Space space);
  void PopNested(size_t keep);
  // The integration point that the HTML elements at the top of foreign_ are in.
  const Nested& Point() const { return foreign_[foreign_.size() - html_above_ - 1]; }
  // The index of the nearest HTML element above the integration point that `test` picks,
  // looking from the current node down and no further than one that `stop` picks; npos if none.
  template <class Test, class Stop = bool (*)(const Nested&)>
  size_t FindAbovePoint(
      Test test, Stop stop = [](const Nested&) { return false; }) const {
    for (size_t i = foreign_.size(); i > foreign_.size() - html_above_; --i) {
      if (test(foreign_[i - 1])) return i - 1;
      if (stop(foreign_[i - 1])) break;
    }
    return std::string_view::npos;
  }
  // Closes the HTML elements from the current node down to foreign_[i]; false, closing
  // nothing, where the parser would reopen a formatting element among them.
  [[nodiscard]] bool PopAbovePointTo(size_t i);
  // Closes what the parser closes before it inserts the element of `tag` there; false
  // where that is not followed.
  [[nodiscard]] bool CloseBeforeStartTagInPoint(const Tag& tag);
  // Whether an HTML element that an end tag like `tag` closes may be open below the foreign content.
  bool MayBeOpen(const Tag& tag) const;
  // Whether an HTML element of an unknown name may be open below the foreign content.
  bool UnknownOpen();

  std::string_view s_;
  size_t max_elements_;
  size_t elements_ = 0;  // elements the parser is sure to make
  std::vector<Open> open_;
  std::unordered_map<uint64_t, size_t> open_count_;  // by name hash: searches for a name not open are skipped
  size_t depth_ = 3;                                 // the html, head and body the parser makes
  size_t formatting_open_ = 0;
  size_t tables_open_ = 0;  // tables and templates, never fewer than the parser has open
  size_t work_ = 0;
  size_t attribute_work_ = 0;
  size_t after_empty_end_tag_ = std::string_view::npos;  // just after the last "</>"
  // gumbo 0.10.1 reads "</br>" as a br but for one thing: it lets a later frameset start
  // tag replace the body, which then reads the text of an iframe or the like as frames.
  bool br_end_tag_seen_ = false;
  // While in foreign content: its elements from the svg or math that began it, and how many
  // of them at the top are HTML, all inside the integration point below them.
  std::vector<Nested> foreign_;
  size_t html_above_ = 0;
  // Whether an HTML element of an unknown name may be open below, found out when first asked.
  enum class Unknown : uint8_t { kNotAsked, kOpen, kNone };
  Unknown unknown_open_ = Unknown::kNotAsked;
};

// gumbo tells apart the elements it knows by number; all others share one.
bool UnknownToParser(std::string_view name) {
  return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN;
}

size_t BoundsScan::ReadTag(size_t i, Tag* tag) const {
  const size_t n = s_.size();
  size_t p = i + 1;
  tag->end = s_[p] == '/';
  if (tag->end) ++p;
  const size_t name_begin = p;
  while (p < n && !IsTagSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') ++p;
  tag->name = s_.substr(name_begin, p - name_begin);
  tag->flags = ElementFlags(tag->name);
  tag->attributes = 0;
  return ReadAttributes(p, tag);
}

size_t BoundsScan::ReadAttributes(size_t p, Tag* tag) const {
  const size_t n = s_.size();
  enum class State { kBeforeName, kName, kAfterName, kBeforeValue, kUnquoted, kAfterQuoted, kSelfClosing };
  State state = State::kBeforeName;
  for (; p < n; ++p) {
    const char c = s_[p];
    if (c == '>') {  // in every state: quoted values are passed over whole
      tag->self_closing = state == State::kSelfClosing;
      return p + 1;
    }
    switch (state) {
      case State::kBeforeName:
      case State::kAfterName:
        if (IsTagSpace(c)) break;
        if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '=' && state == State::kAfterName) {
          state = State::kBeforeValue;
        } else {
          ++tag->attributes;  // any other byte, quotes included, starts a name
          // gumbo 0.10.1 drops the U+FFFD of a NUL that begins a name: "\0onclick" would
          // come out as onclick.
          if (c == '\0') tag->nul_name = true;
          state = State::kName;
        }
        break;
      case State::kName:
        if (IsTagSpace(c)) {
          state = State::kAfterName;
        } else if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '=') {
          state = State::kBeforeValue;
        }
        break;
      case State::kBeforeValue:
        if (IsTagSpace(c)) break;
        if (c == '"' || c == '\'') {
          p = s_.find(c, p + 1);
          if (p == std::string_view::npos) return p;
          state = State::kAfterQuoted;
        } else {
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (IsTagSpace(c)) state = State::kBeforeName;
        break;
      case State::kAfterQuoted:
      case State::kSelfClosing:
        if (IsTagSpace(c) || (c == '/' && state == State::kAfterQuoted)) {
          state = c == '/' ? State::kSelfClosing : State::kBeforeName;
          break;
        }
        state = State::kBeforeName;
        --p;  // read again as the start of a name
        break;
    }
  }
  return std::string_view::npos;
}

size_t BoundsScan::SkipComment(size_t p) const {
  enum class State { kStart, kStartDash, kComment, kEndDash, kEnd, kEndBang };
  State state = State::kStart;
  for (; p < s_.size(); ++p) {
    const char c = s_[p];
    switch (state) {
      case State::kStart:
      case State::kStartDash:
        if (c == '>') return p + 1;  // "<!-->" and "<!--->" are whole comments
        state = c != '-' ? State::kComment : state == State::kStart ? State::kStartDash : State::kEnd;
        break;
      case State::kComment:
        if (c == '-') state = State::kEndDash;
        break;
      case State::kEndDash:
        state = c == '-' ? State::kEnd : State::kComment;
        break;
      case State::kEnd:
        if (c == '>') return p + 1;
        if (c == '!') {
          state = State::kEndBang;
        } else if (c != '-') {
          state = State::kComment;
        }
        break;
      case State::kEndBang:
        if (c == '>') return p + 1;
        state = c == '-' ? State::kEndDash : State::kComment;
        break;
    }
  }
  return s_.size();
}

size_t BoundsScan::FindRawTextEnd(size_t p, std::string_view name) const {
  for (size_t q = s_.find("</", p); q != std::string_view::npos; q = s_.find("</", q + 2)) {
    const size_t after = q + 2 + name.size();
    if (after < s_.size() && EqualsIgnoreAsciiCase(s_.substr(q + 2, name.size()), name) &&
        (IsTagSpace(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
      return q;
    }
  }
  return std::string_view::npos;
}

bool BoundsScan::Charge(size_t units) {
  work_ += units * depth_;
  return depth_ <= kMaxNesting && work_ <= kMaxScopeWork;
}

bool BoundsScan::ChargeAttributes(size_t attributes) {
  attribute_work_ += attributes * (attributes + 1) / 2;
  return attribute_work_ <= kMaxAttributeWork;
}

void BoundsScan::Push(const Tag& tag) {
  // A table's weight covers the tbody and tr the parser may add inside it.
  const size_t weight = (tag.flags & kTable) != 0 ? 3 : 1;
  const uint64_t hash = NameHash(tag.name);
  open_.push_back(Open{hash, tag.name, tag.flags});
  ++open_count_[hash];
  depth_ += weight;
  if ((tag.flags & kFormatting) != 0) ++formatting_open_;
  if ((tag.flags & kTableModes) != 0) ++tables_open_;
}

bool BoundsScan::CloseOne(std::string_view name, uint32_t stop, bool p_or_div_pass) {
  const uint64_t hash = NameHash(name);
  const auto count = open_count_.find(hash);
  if (count == open_count_.end()) return false;
  for (size_t i = open_.size(); i > 0; --i) {
    ++work_;  // this search costs as much as the parser's own
    const Open& open = open_[i - 1];
    if (open.hash == hash && EqualsIgnoreAsciiCase(open.name, name)) {
      depth_ -= (open.flags & kTable) != 0 ? 3 : 1;
      if ((open.flags & kFormatting) != 0) --formatting_open_;
      if ((open.flags & kTableModes) != 0) --tables_open_;
      if (--count->second == 0) open_count_.erase(count);  // the map stays as small as the stack
      open_.erase(open_.begin() + static_cast<ptrdiff_t>(i - 1));
      return true;
    }
    // A new list item looks past address, div and p for an open one.
    if ((open.flags & stop) != 0 && !(p_or_div_pass && (EqualsIgnoreAsciiCase(open.name, "address") ||
                                                        EqualsIgnoreAsciiCase(open.name, "div") ||
                                                        EqualsIgnoreAsciiCase(open.name, "p")))) {
      return false;
    }
  }
  return false;
}

void BoundsScan::StartTag(const Tag& tag) {
  if ((tag.flags & kListItem) != 0) {
    // An li closes the open li, a dd or dt the open dd or dt, unless a special element is in between.
    if (EqualsIgnoreAsciiCase(tag.name, "li")) {
      CloseOne("li", kSpecial, true);
    } else if (!CloseOne("dd", kSpecial, true)) {
      CloseOne("dt", kSpecial, true);
    }
  }
  if ((tag.flags & kCellOrRow) != 0) {
    // A new cell or row ends the open cell, a new row the open row too; nested tables stop the search.
    if (!CloseOne("td", kBoundary)) CloseOne("th", kBoundary);
    if (EqualsIgnoreAsciiCase(tag.name, "tr")) CloseOne("tr", kBoundary);
  }
  if ((tag.flags & kClosesP) != 0) CloseOne("p", kBoundary);
  if ((tag.flags & (kVoid | kNoPush)) == 0) Push(tag);
}

void BoundsScan::EndTag(const Tag& tag) {
  const uint32_t flags = tag.flags;
  // The end tags of html and body close nothing; "</br>" is a br.
  if ((flags & kNoPush) != 0 || (flags & kVoid) != 0) return;
  if ((flags & kFormatting) != 0) {
    // Elsewhere the parser may rebuild the tree around it without closing anything.
    if (!open_.empty() && open_.back().hash == NameHash(tag.name) &&
        EqualsIgnoreAsciiCase(open_.back().name, tag.name)) {
      CloseOne(tag.name, 0);
    }
    return;
  }
  CloseOne(tag.name, (flags & kScoped) != 0 ? kBoundary : kSpecial);
}

bool BoundsScan::RunUnsure(size_t p, bool table_open, bool foreign, bool title_open) {
  const size_t n = s_.size();
  size_t attribute_starts = 0;
  for (; p < n; ++p) {
    const char c = s_[p];
    // Wherever an attribute name may begin, a NUL there could be dropped with its U+FFFD.
    if (c == '\0' && p > 0 &&
        (IsTagSpace(s_[p - 1]) || s_[p - 1] == '/' || s_[p - 1] == '"' || s_[p - 1] == '\'')) {
      return false;
    }
    if (p + 1 < n) {
      const char next = s_[p + 1];
      // Every attribute of any tag starts after a space, a slash or a quote.
      if ((IsTagSpace(c) || c == '/' || c == '"' || c == '\'') && !IsTagSpace(next) && next != '/' &&
          next != '>') {
        attribute_work_ += ++attribute_starts;
        if (attribute_work_ > kMaxAttributeWork) return false;
      }
      // Only a table may bring elements of its own; names are checked no further than that.
      if (c == '<' && IsAsciiAlpha(next)) {
        const auto starts_with = [&](std::string_view name) {
          const size_t after = p + 1 + name.size();
          return EqualsIgnoreAsciiCase(s_.substr(p + 1, name.size()), name) &&
                 (after >= n || IsTagSpace(s_[after]) || s_[after] == '/' || s_[after] == '>');
        };
        const bool table = starts_with("table");
        depth_ += table ? 3 : 1;
        if (table || starts_with("template")) table_open = true;
        if (br_end_tag_seen_ && starts_with("frameset")) return false;
        if (starts_with("svg") || starts_with("math")) {
          if (table_open) return false;
          foreign = true;
        }
        if (foreign) {
          if (starts_with("title")) title_open = true;
          const size_t name_end = s_.find_first_of(" \t\n\f\r/>", p + 1);
          if (s_.substr(p + 1, name_end - p - 1).find('\v') != std::string_view::npos) return false;
        }
      }
      if (c == '<' && next == '/') {
        if (!UnsureEndTagIsSafe(p, foreign, title_open)) return false;
        const size_t after = p + 4;
        if (EqualsIgnoreAsciiCase(s_.substr(p + 2, 2), "br") &&
            (after >= n || IsTagSpace(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
          br_end_tag_seen_ = true;
        }
      }
    }
    if (!Charge(1)) return false;
  }
  return true;
}

bool BoundsScan::UnsureEndTagIsSafe(size_t p, bool foreign, bool title_open) const {
  const size_t n = s_.size();
  const size_t name_begin = p + 2;
  if (name_begin < n && s_[name_begin] == '>') {
    // "</>" puts itself in the text of the tag right after it, which matters to foreign elements only.
    const size_t tag = name_begin + 1;
    const auto names = [&](std::string_view name) {
      return EqualsIgnoreAsciiCase(s_.substr(tag + 1, name.size()), name);
    };
    return !(tag < n && s_[tag] == '<' && (foreign || names("svg") || names("math")));
  }
  if (!foreign || name_begin >= n || !IsAsciiAlpha(s_[name_begin])) return true;
  size_t name_end = name_begin;
  while (name_end < n && !IsTagSpace(s_[name_end]) && s_[name_end] != '/' && s_[name_end] != '>') ++name_end;
  if (name_end == n) return true;  // cut off by the end: no tag
  const std::string_view name = s_.substr(name_begin, name_end - name_begin);
  return s_[name_end] == '>' && !EqualsIgnoreAsciiCase(name, "br") && !EqualsIgnoreAsciiCase(name, "p") &&
         !UnknownToParser(name) && (!title_open || EqualsIgnoreAsciiCase(name, "title"));
}

bool BoundsScan::Run() {
  const size_t n = s_.size();
  size_t p = 0;
  while (p < n) {
    const size_t lt = s_.find('<', p);
    const size_t text_end = lt == std::string_view::npos ? n : lt;
    if (!ChargeText(text_end - p)) return false;
    if (text_end + 1 >= n) return true;
    p = text_end;
    const char next = s_[p + 1];
    const bool start = IsAsciiAlpha(next);
    const bool end = next == '/' && p + 2 < n && IsAsciiAlpha(s_[p + 2]);
    if (!start && !end) {
      if (next == '!' && s_.compare(p + 2, 2, "--") == 0) {
        p = SkipComment(p + 4);
      } else if (next == '!' || next == '?' || (next == '/' && p + 2 < n)) {
        // A doctype, a bogus comment or "</>" runs to the next ">".
        const size_t close = s_.find('>', p + 2);
        p = close == std::string_view::npos ? n : close + 1;
        if (close == text_end + 2) after_empty_end_tag_ = p;
      } else {
        ++p;  // a "<" that is text
      }
      continue;
    }
    Tag tag;
    const size_t after = ReadTag(p, &tag);
    // A tag cut off by the end is dropped, but only once its attributes are read.
    if (!ChargeAttributes(tag.attributes)) return false;
    if (after == std::string_view::npos) return true;
    if (tag.nul_name && !tag.end) return false;
    if (tag.end) {
      if ((tag.flags & kVoid) != 0 && EqualsIgnoreAsciiCase(tag.name, "br")) br_end_tag_seen_ = true;
      EndTag(tag);
      // Closing a formatting element may run the adoption agency, up to eight rounds.
      if (!Charge((tag.flags & kFormatting) != 0 ? 8 : 1)) return false;
      p = after;
      continue;
    }
    const Next next_at = AfterStartTag(tag, p, after);
    if (!next_at.ok || next_at.at == std::string_view::npos) return next_at.ok;
    p = next_at.at;
  }
  return true;
}

BoundsScan::Next BoundsScan::AfterStartTag(const Tag& tag, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  if ((tag.flags & kForeign) != 0) {
    // gumbo fails an assertion, which aborts the program, on some foreign content opened
    // inside a table or a template (CDATA sections or a select in an integration point,
    // say); foreign content reaches a table's insertion modes no other way.
    if (tables_open_ > 0) return {false, kEnd};
    if (++elements_ > max_elements_ || !Charge(1)) return {false, kEnd};
    return RunForeign(tag, at, after);
  }
  // Every element costs the parser memory; a start tag makes at least one, but for these.
  if ((tag.flags & (kNoPush | kMayBeIgnored)) == 0 && ++elements_ > max_elements_) return {false, kEnd};
  StartTag(tag);
  if (!Charge(1)) return {false, kEnd};
  const size_t n = s_.size();
  if ((tag.flags & kUnsure) != 0) {
    if (br_end_tag_seen_ && EqualsIgnoreAsciiCase(tag.name, "frameset")) return {false, kEnd};
    return {RunUnsure(after, tables_open_ > 0), kEnd};
  }
  if ((tag.flags & kPlainText) != 0) return {ChargeText(n - after), kEnd};
  if ((tag.flags & (kRawText | kScript)) == 0) return {true, after};
  const size_t close = FindRawTextEnd(after, tag.name);
  const size_t raw_end = close == kEnd ? n : close;
  if ((tag.flags & kScript) != 0 && s_.substr(after, raw_end - after).find("<!--") != kEnd) {
    return {RunUnsure(after, tables_open_ > 0), kEnd};
  }
  return {ChargeText(raw_end - after), raw_end};
}

bool IsHeading(std::string_view name) {
  return name.size() == 2 && AsciiLower(name[0]) == 'h' && name[1] >= '1' && name[1] <= '6';
}

BoundsScan::Next BoundsScan::RunForeign(const Tag& root, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  if (root.self_closing) return {true, after};
  unknown_open_ = Unknown::kNotAsked;
  html_above_ = 0;
  PushNested(root, at, EqualsIgnoreAsciiCase(root.name, "svg") ? Space::kSvg : Space::kMath);
  const size_t n = s_.size();
  size_t p = after;
  for (;;) {
    const size_t lt = s_.find('<', p);
    const size_t text_end = lt == kEnd ? n : lt;
    if (!ChargeText(text_end - p)) return {false, kEnd};
    if (text_end + 1 >= n) return {true, kEnd};
    p = text_end;
    const char next = s_[p + 1];
    if (IsAsciiAlpha(next) || (next == '/' && p + 2 < n && IsAsciiAlpha(s_[p + 2]))) {
      Tag tag;
      const size_t tag_end = ReadTag(p, &tag);
      if (!ChargeAttributes(tag.attributes)) return {false, kEnd};
      if (tag_end == kEnd) return {true, kEnd};
      if (!Charge(1) || (tag.nul_name && !tag.end)) return {false, kEnd};
      const Next step = NestedTag(tag, p, tag_end);
      if (!step.ok || step.at == kEnd || foreign_.empty()) return step;
      p = step.at;
    } else if (next == '!' && s_.compare(p + 2, 2, "--") == 0) {
      p = SkipComment(p + 4);
    } else if (next == '!' && html_above_ == 0 && s_.compare(p + 2, 7, "[CDATA[") == 0) {
      // Where the current node is foreign, a CDATA section: text up to "]]>".
      const size_t close = s_.find("]]>", p + 9);
      if (close == kEnd) return {ChargeText(n - p), kEnd};
      if (!ChargeText(close - p)) return {false, kEnd};
      p = close + 3;
    } else if (next == '/' && p + 2 < n && s_[p + 2] == '>') {
      p += 3;  // "</>" makes no token, but the tag right after it has it in its text
      after_empty_end_tag_ = p;
    } else if (next == '!' || next == '?' || next == '/') {
      const size_t close = s_.find('>', p + 2);
      p = close == kEnd ? n : close + 1;
    } else {
      ++p;  // a "<" that is text
    }
  }
}

BoundsScan::Next BoundsScan::NestedTag(const Tag& tag, size_t at, size_t after) {
  if (tag.end) return html_above_ > 0 ? HtmlEndTagInPoint(tag, after) : ForeignEndTag(tag, at, after);
  const Nested& top = foreign_.back();
  const bool holds_html =
      html_above_ > 0 || (top.flags & (top.space == Space::kSvg ? kSvgHtmlPoint : kMathHtmlPoint)) != 0 ||
      (top.space == Space::kMath && (top.flags & kMathTextPoint) != 0 && (tag.flags & kMathInText) == 0);
  return holds_html ? HtmlStartTagInPoint(tag, at, after) : ForeignStartTag(tag, at, after);
}

BoundsScan::Next BoundsScan::ForeignStartTag(const Tag& tag, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  if (tag.name.find('\v') != std::string_view::npos) return {false, kEnd};
  // A font ends foreign content by some of its attributes, which are not read here.
  if (tag.attributes > 0 && EqualsIgnoreAsciiCase(tag.name, "font")) return Lost(at);
  if ((tag.flags & kBreakout) != 0) {
    PopNested(0);
    return {true, at};  // back in HTML, where the tag is read again
  }
  if (++elements_ > max_elements_) return {false, kEnd};
  if (!tag.self_closing) PushNested(tag, at, foreign_.back().space);
  return {true, after};
}

BoundsScan::Next BoundsScan::ForeignEndTag(const Tag& tag, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  for (size_t i = foreign_.size(); i > 0; --i) {
    if (!EqualsIgnoreAsciiCase(foreign_[i - 1].name, tag.name)) continue;
    // Anything between the name and ">", or a "</>" before either tag, keeps gumbo from
    // matching the two.
    if (after - at != tag.name.size() + 3 || at == after_empty_end_tag_ ||
        foreign_[i - 1].after_empty_end_tag) {
      return {false, kEnd};
    }
    PopNested(i - 1);
    return {true, after};
  }
  // The HTML rules take the end tag from here.
  const Nested& top = foreign_.back();
  const bool point =
      (top.flags & (top.space == Space::kSvg ? kSvgHtmlPoint : kMathHtmlPoint | kMathTextPoint)) != 0;
  // HTML5 ends foreign content here, unless an integration point is the current node: then
  // both make the element and close it inside.
  if (EqualsIgnoreAsciiCase(tag.name, "br") || EqualsIgnoreAsciiCase(tag.name, "p")) {
    br_end_tag_seen_ = br_end_tag_seen_ || EqualsIgnoreAsciiCase(tag.name, "br");
    return {point, after};
  }
  if (UnknownToParser(tag.name)) return {!UnknownOpen(), after};
  if (MayBeOpen(tag)) {
    if (top.space == Space::kSvg && EqualsIgnoreAsciiCase(top.name, "title")) return {false, kEnd};
    return Lost(after);  // it may close the foreign content with the HTML element
  }
  return {true, after};  // an end tag that closes nothing
}

// Inside an integration point only elements that the parser inserts plainly are
// followed, closing the ones it closes by implied end tags, so that the HTML elements
// open there are known exactly.
BoundsScan::Next BoundsScan::HtmlStartTagInPoint(const Tag& tag, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  // Whether annotation-xml holds HTML depends on its encoding, which is not read here.
  if ((Point().flags & kMathHtmlPoint) != 0 && Point().space == Space::kMath) return Lost(at);
  const bool plain =
      (tag.flags & (kPlainInPoint | kRawText | kScript | kPlainText)) != 0 || UnknownToParser(tag.name);
  if (!plain || !CloseBeforeStartTagInPoint(tag)) return Lost(at);
  if (++elements_ > max_elements_) return {false, kEnd};
  if ((tag.flags & (kRawText | kScript | kPlainText)) != 0) return RawTextInPoint(tag, at, after);
  if ((tag.flags & kVoid) == 0) {
    PushNested(tag, at, Space::kHtml);
    ++html_above_;
  }
  return {true, after};
}

bool BoundsScan::CloseBeforeStartTagInPoint(const Tag& tag) {
  if ((tag.flags & kListItem) != 0) {
    // An li closes the open li, a dd or dt the open dd or dt, unless a special element
    // other than address, div and p is in between.
    const bool li = EqualsIgnoreAsciiCase(tag.name, "li");
    const size_t item = FindAbovePoint(
        [&](const Nested& e) {
          return (e.flags & kListItem) != 0 && EqualsIgnoreAsciiCase(e.name, "li") == li;
        },
        [](const Nested& e) {
          return (e.flags & kSpecial) != 0 && !EqualsIgnoreAsciiCase(e.name, "address") &&
                 !EqualsIgnoreAsciiCase(e.name, "div") && !EqualsIgnoreAsciiCase(e.name, "p");
        });
    if (item != std::string_view::npos && !PopAbovePointTo(item)) return false;
  }
  if ((tag.flags & kClosesP) != 0) {
    const size_t p = FindAbovePoint([](const Nested& e) { return EqualsIgnoreAsciiCase(e.name, "p"); });
    if (p != std::string_view::npos && !PopAbovePointTo(p)) return false;
  }
  // A heading closes a heading that is the current node.
  if (IsHeading(tag.name) && html_above_ > 0 && IsHeading(foreign_.back().name))
    PopNested(foreign_.size() - 1);
  return true;
}

BoundsScan::Next BoundsScan::RawTextInPoint(const Tag& tag, size_t at, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  const size_t n = s_.size();
  if ((tag.flags & kPlainText) != 0) return {ChargeText(n - after), kEnd};
  const size_t close = FindRawTextEnd(after, tag.name);
  const size_t raw_end = close == kEnd ? n : close;
  if ((tag.flags & kScript) != 0 && s_.substr(after, raw_end - after).find("<!--") != kEnd) return Lost(at);
  if (!ChargeText(raw_end - after)) return {false, kEnd};
  if (close == kEnd) return {true, kEnd};
  // Its end tag closes it, whatever follows the name.
  Tag end;
  const size_t end_after = ReadTag(close, &end);
  if (!ChargeAttributes(end.attributes)) return {false, kEnd};
  return {true, end_after};
}

BoundsScan::Next BoundsScan::HtmlEndTagInPoint(const Tag& tag, size_t after) {
  constexpr size_t kEnd = std::string_view::npos;
  if (EqualsIgnoreAsciiCase(foreign_.back().name, tag.name)) {
    PopNested(foreign_.size() - 1);
    return {true, after};
  }
  // The adoption agency may act on the list of formatting elements: not followed.
  if ((tag.flags & kFormatting) != 0) return Lost(after);
  if (EqualsIgnoreAsciiCase(tag.name, "br")) {
    br_end_tag_seen_ = true;
    return {true, after};
  }
  // These close the nearest element they name within scope, which ends at the
  // integration point; with none there, nothing (a p is made and closed, as a br).
  const bool heading = IsHeading(tag.name);
  if (heading || (tag.flags & kScoped) != 0) {
    const bool li = EqualsIgnoreAsciiCase(tag.name, "li");
    const size_t i = FindAbovePoint(
        [&](const Nested& e) {
          return heading ? IsHeading(e.name) : EqualsIgnoreAsciiCase(e.name, tag.name);
        },
        [&](const Nested& e) {
          return li && (EqualsIgnoreAsciiCase(e.name, "ol") || EqualsIgnoreAsciiCase(e.name, "ul"));
        });
    if (i == kEnd) return {true, after};
    return PopAbovePointTo(i) ? Next{true, after} : Lost(after);
  }
  // The rest closes the nearest element it names unless a special element comes first;
  // gumbo takes any element of an unknown name for one of another, and looks past an
  // svg title.
  const bool unknown = UnknownToParser(tag.name);
  for (size_t i = foreign_.size() - 1; i > foreign_.size() - 1 - html_above_; --i) {
    const Nested& e = foreign_[i];
    if (EqualsIgnoreAsciiCase(e.name, tag.name)) return PopAbovePointTo(i) ? Next{true, after} : Lost(after);
    if (unknown && UnknownToParser(e.name)) return {false, kEnd};
    if ((e.flags & kSpecial) != 0) return {true, after};
  }
  if (Point().space != Space::kSvg || !EqualsIgnoreAsciiCase(Point().name, "title")) return {true, after};
  return {unknown ? !UnknownOpen() : !MayBeOpen(tag), after};
}

bool BoundsScan::PopAbovePointTo(size_t i) {
  for (size_t j = i + 1; j < foreign_.size(); ++j) {
    if ((foreign_[j].flags & kFormatting) != 0) return false;  // the parser would reopen it
  }
  PopNested(i);
  return true;
}

void BoundsScan::PushNested(const Tag& tag, size_t at, Space space) {
  foreign_.push_back(Nested{tag.name, tag.flags, space, at == after_empty_end_tag_});
  ++depth_;
}

void BoundsScan::PopNested(size_t keep) {
  const size_t popped = foreign_.size() - keep;
  depth_ -= popped;
  html_above_ -= std::min(html_above_, popped);
  foreign_.resize(keep);
}

bool BoundsScan::UnknownOpen() {
  // The HTML elements open below stay so until the foreign content ends.
  if (unknown_open_ == Unknown::kNotAsked) {
    const bool open = std::ranges::any_of(open_, [](const Open& e) { return UnknownToParser(e.name); });
    unknown_open_ = open ? Unknown::kOpen : Unknown::kNone;
  }
  return unknown_open_ == Unknown::kOpen;
}

bool BoundsScan::MayBeOpen(const Tag& tag) const {
  if ((tag.flags & kNoPush) != 0) return true;  // html, head and body are open throughout
  constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
  const bool heading =
      std::ranges::any_of(kHeadings, [&](std::string_view h) { return EqualsIgnoreAsciiCase(h, tag.name); });
  if (heading) {
    // Any heading's end tag closes any open heading.
    return std::ranges::any_of(kHeadings,
                               [&](std::string_view h) { return open_count_.contains(NameHash(h)); });
  }
  return open_count_.contains(NameHash(tag.name));
}

// gumbo 0.10.1 adds up the digits of a numeric character reference in an int: past its
// range the value wraps, so "&#4294967361;" reads as "A" and longer ones as broken UTF-8
// or nothing, where the reference stands for U+FFFD. Any "&#" whose digits go past that
// range, in whatever context, keeps the text away from the parser.
bool HoldsOverflowingReference(std::string_view html) {
  constexpr uint64_t kIntMax = 0x7FFFFFFF;
  for (size_t p = html.find("&#"); p != std::string_view::npos; p = html.find("&#", p + 2)) {
    size_t q = p + 2;
    const bool hex = q < html.size() && (html[q] == 'x' || html[q] == 'X');
    if (hex) ++q;
    uint64_t value = 0;
    for (; q < html.size(); ++q) {
      const int digit = hex ? HexDigitValue(html[q]) : DecimalDigitValue(html[q]);
      if (digit < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      if (value > kIntMax) return true;
    }
  }
  return false;
}

}  // namespace

bool WithinParserBounds(std::string_view html, size_t max_elements) {
  return !HoldsOverflowingReference(html) && BoundsScan(html, max_elements).Run();
}
