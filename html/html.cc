// html/html.cc - HTML5 parsing through gumbo and this program's own serialiser.
#include "html/html.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"

namespace {

// ---- Bounds on the parser's work ----

// Each start tag searches the open elements, each character looks through them for
// formatting elements to reopen, and each attribute is compared with those before it
// in its tag; so some small texts cost the parser the square of their size. A text
// that could go beyond these bounds is treated as HTML that cannot be parsed and
// stays as read; real release notes stay far below them.
constexpr size_t kMaxNesting = 10000;
constexpr size_t kMaxScopeWork = 200'000'000;
constexpr size_t kMaxAttributeWork = 100'000'000;

enum TagFlag : uint16_t {
  kVoid = 1 << 0,         // never holds content
  kFormatting = 1 << 1,   // reopened by the parser when closed too early
  kSpecial = 1 << 2,      // an end tag read by the general rule does not look past it
  kBoundary = 1 << 3,     // an end tag read by the scope rule does not look past it
  kRawText = 1 << 4,      // the content is text up to the element's own end tag
  kScript = 1 << 5,       // raw text, unless "<!--" in it hides the end tag
  kPlainText = 1 << 6,    // everything after it is text
  kUnsure = 1 << 7,       // after it, which text is markup depends on the tree
  kTable = 1 << 8,        // the parser may add a tbody and a tr inside it
  kNoPush = 1 << 9,       // html, head, body: merged into the ones the parser made
  kClosesP = 1 << 10,     // its start tag closes an open p
  kListItem = 1 << 11,    // its start tag closes an open item of its kind
  kCellOrRow = 1 << 12,   // td, th, tr: its start tag closes an open cell (and a tr, an open row)
  kTableModes = 1 << 13,  // table, template: the parser may read what follows by the table rules
  kForeign = 1 << 14,     // svg, math
  kScoped = 1 << 15,      // its end tag closes it when it is in scope, whatever lies above it
};

struct TagInfo {
  std::string_view name;
  uint16_t flags;
};

// Sorted by name. The lists of special elements and boundaries hold more than the
// parser's (namespaces are not told apart): a wider list only makes the estimate larger.
// The scoped list and the elements that close a p hold no more than the parser's.
constexpr TagInfo kTagInfo[] = {
    {"a", kFormatting},
    {"address", kSpecial | kClosesP | kScoped},
    {"annotation-xml", kSpecial | kBoundary},
    {"applet", kSpecial | kBoundary | kScoped},
    {"area", kVoid | kSpecial},
    {"article", kSpecial | kClosesP | kScoped},
    {"aside", kSpecial | kClosesP | kScoped},
    {"b", kFormatting},
    {"base", kVoid | kSpecial},
    {"basefont", kVoid | kSpecial},
    {"bgsound", kVoid | kSpecial},
    {"big", kFormatting},
    {"blockquote", kSpecial | kClosesP | kScoped},
    {"body", kSpecial | kNoPush},
    {"br", kVoid | kSpecial},
    {"button", kSpecial | kBoundary | kScoped},
    {"caption", kSpecial | kBoundary | kScoped},
    {"center", kSpecial | kClosesP | kScoped},
    {"code", kFormatting},
    {"col", kVoid | kSpecial},
    {"colgroup", kSpecial | kScoped},
    {"dd", kSpecial | kClosesP | kListItem | kScoped},
    {"desc", kSpecial | kBoundary},
    {"details", kSpecial | kClosesP | kScoped},
    {"dialog", 0},  // not known to the parser: an ordinary element
    {"dir", kSpecial | kClosesP | kScoped},
    {"div", kSpecial | kClosesP | kScoped},
    {"dl", kSpecial | kClosesP | kScoped},
    {"dt", kSpecial | kClosesP | kListItem | kScoped},
    {"em", kFormatting},
    {"embed", kVoid | kSpecial},
    {"fieldset", kSpecial | kClosesP | kScoped},
    {"figcaption", kSpecial | kClosesP | kScoped},
    {"figure", kSpecial | kClosesP | kScoped},
    {"font", kFormatting},
    {"footer", kSpecial | kClosesP | kScoped},
    {"foreignobject", kSpecial | kBoundary},
    {"form", kSpecial | kClosesP | kScoped},
    {"frame", kSpecial},
    {"frameset", kSpecial | kUnsure},
    {"h1", kSpecial | kClosesP | kScoped},
    {"h2", kSpecial | kClosesP | kScoped},
    {"h3", kSpecial | kClosesP | kScoped},
    {"h4", kSpecial | kClosesP | kScoped},
    {"h5", kSpecial | kClosesP | kScoped},
    {"h6", kSpecial | kClosesP | kScoped},
    {"head", kSpecial | kNoPush},
    {"header", kSpecial | kClosesP | kScoped},
    {"hgroup", kSpecial | kClosesP | kScoped},
    {"hr", kVoid | kSpecial | kClosesP},
    {"html", kSpecial | kBoundary | kNoPush},
    {"i", kFormatting},
    {"iframe", kSpecial | kRawText},
    {"img", kVoid | kSpecial},
    {"input", kVoid | kSpecial},
    {"isindex", kSpecial},
    {"keygen", kVoid | kSpecial},
    {"li", kSpecial | kClosesP | kListItem | kScoped},
    {"link", kVoid | kSpecial},
    {"listing", kSpecial | kClosesP | kScoped},
    {"main", kSpecial | kClosesP | kScoped},
    {"marquee", kSpecial | kBoundary | kScoped},
    {"math", kUnsure | kForeign},
    {"menu", kSpecial | kClosesP | kScoped},
    {"menuitem", kSpecial},
    {"meta", kVoid | kSpecial},
    {"mi", kSpecial | kBoundary},
    {"mn", kSpecial | kBoundary},
    {"mo", kSpecial | kBoundary},
    {"ms", kSpecial | kBoundary},
    {"mtext", kSpecial | kBoundary},
    {"nav", kSpecial | kClosesP | kScoped},
    {"nobr", kFormatting},
    {"noembed", kSpecial | kRawText},
    {"noframes", kSpecial | kRawText},
    {"noscript", kSpecial},  // the parser reads its content as markup
    {"object", kSpecial | kBoundary | kScoped},
    {"ol", kSpecial | kClosesP | kBoundary | kScoped},
    {"p", kSpecial | kClosesP | kScoped},
    {"param", kVoid | kSpecial},
    {"plaintext", kSpecial | kClosesP | kPlainText},
    {"pre", kSpecial | kClosesP | kScoped},
    {"s", kFormatting},
    {"script", kSpecial | kScript},
    {"section", kSpecial | kClosesP | kScoped},
    {"select", kSpecial | kUnsure},
    {"small", kFormatting},
    {"source", kVoid | kSpecial},
    {"strike", kFormatting},
    {"strong", kFormatting},
    {"style", kSpecial | kRawText},
    {"summary", kSpecial | kClosesP | kScoped},
    {"svg", kUnsure | kForeign},
    {"table", kSpecial | kBoundary | kTable | kTableModes | kScoped},
    {"tbody", kSpecial | kScoped},
    {"td", kSpecial | kBoundary | kCellOrRow | kScoped},
    {"template", kSpecial | kBoundary | kUnsure | kTableModes},
    {"textarea", kSpecial | kRawText},
    {"tfoot", kSpecial | kScoped},
    {"th", kSpecial | kBoundary | kCellOrRow | kScoped},
    {"thead", kSpecial | kScoped},
    {"title", kSpecial | kRawText | kBoundary},
    {"tr", kSpecial | kCellOrRow | kScoped},
    {"track", kVoid | kSpecial},
    {"tt", kFormatting},
    {"u", kFormatting},
    {"ul", kSpecial | kClosesP | kBoundary | kScoped},
    {"wbr", kVoid | kSpecial},
    {"xmp", kSpecial | kClosesP | kRawText},
};
static_assert(std::ranges::is_sorted(kTagInfo, {}, &TagInfo::name));

constexpr size_t kLongestKnownTag = [] {
  size_t longest = 0;
  for (const TagInfo& info : kTagInfo) longest = std::max(longest, info.name.size());
  return longest;
}();

uint16_t TagFlags(std::string_view name) {
  if (name.size() > kLongestKnownTag) return 0;
  char lower[kLongestKnownTag];
  for (size_t i = 0; i < name.size(); ++i) lower[i] = AsciiLower(name[i]);
  const std::string_view key(lower, name.size());
  const TagInfo* it = std::ranges::lower_bound(kTagInfo, key, {}, &TagInfo::name);
  return it != std::end(kTagInfo) && it->name == key ? it->flags : 0;
}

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
// Where the tokenizer's state would depend on the tree (foreign content, select,
// template, frameset, script escapes), the rest of the text is counted as if every
// "<" and a letter opened an element and nothing closed one.
class BoundsScan {
 public:
  explicit BoundsScan(std::string_view html) : s_(html) {}

  /// False when the parser could go beyond one of the bounds on `html`.
  [[nodiscard]] bool Run();

 private:
  struct Tag {
    std::string_view name;
    uint16_t flags = 0;
    bool end = false;
    size_t attributes = 0;
  };
  struct Open {
    uint64_t hash;
    std::string_view name;
    uint16_t flags;
  };

  // Reads the tag whose "<" is at s_[i]; the offset after its ">", or npos when the text ends inside it.
  size_t ReadTag(size_t i, Tag* tag) const;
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
  bool CloseOne(std::string_view name, uint16_t stop, bool p_or_div_pass = false);
  void StartTag(const Tag& tag);
  void EndTag(const Tag& tag);
  // Counts the rest of the text from `p` on as if every tag opened an element; `table_open`
  // tells whether a table or template may be open there.
  [[nodiscard]] bool RunUnsure(size_t p, bool table_open);

  std::string_view s_;
  std::vector<Open> open_;
  std::unordered_map<uint64_t, size_t> open_count_;  // by name hash: searches for a name not open are skipped
  size_t depth_ = 3;                                 // the html, head and body the parser makes
  size_t formatting_open_ = 0;
  size_t tables_open_ = 0;  // tables and templates, never fewer than the parser has open
  size_t work_ = 0;
  size_t attribute_work_ = 0;
};

size_t BoundsScan::ReadTag(size_t i, Tag* tag) const {
  const size_t n = s_.size();
  size_t p = i + 1;
  tag->end = s_[p] == '/';
  if (tag->end) ++p;
  const size_t name_begin = p;
  while (p < n && !IsTagSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') ++p;
  tag->name = s_.substr(name_begin, p - name_begin);
  tag->flags = TagFlags(tag->name);
  tag->attributes = 0;
  enum class State { kBeforeName, kName, kAfterName, kBeforeValue, kUnquoted, kAfterQuoted, kSelfClosing };
  State state = State::kBeforeName;
  while (p < n) {
    const char c = s_[p];
    switch (state) {
      case State::kBeforeName:
      case State::kAfterName:
        if (IsTagSpace(c)) break;
        if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '>') {
          return p + 1;
        } else if (c == '=' && state == State::kAfterName) {
          state = State::kBeforeValue;
        } else {
          ++tag->attributes;  // any other byte, quotes included, starts a name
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
        } else if (c == '>') {
          return p + 1;
        }
        break;
      case State::kBeforeValue:
        if (IsTagSpace(c)) break;
        if (c == '"' || c == '\'') {
          const size_t close = s_.find(c, p + 1);
          if (close == std::string_view::npos) return std::string_view::npos;
          p = close;
          state = State::kAfterQuoted;
        } else if (c == '>') {
          return p + 1;
        } else {
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (IsTagSpace(c)) {
          state = State::kBeforeName;
        } else if (c == '>') {
          return p + 1;
        }
        break;
      case State::kAfterQuoted:
      case State::kSelfClosing:
        if (c == '>') return p + 1;
        if (IsTagSpace(c) || (c == '/' && state == State::kAfterQuoted)) {
          state = c == '/' ? State::kSelfClosing : State::kBeforeName;
          break;
        }
        state = State::kBeforeName;
        continue;  // read again as the start of a name
    }
    ++p;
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

bool BoundsScan::CloseOne(std::string_view name, uint16_t stop, bool p_or_div_pass) {
  const uint64_t hash = NameHash(name);
  const auto count = open_count_.find(hash);
  if (count == open_count_.end() || count->second == 0) return false;
  for (size_t i = open_.size(); i > 0; --i) {
    ++work_;  // this search costs as much as the parser's own
    const Open& open = open_[i - 1];
    if (open.hash == hash && EqualsIgnoreAsciiCase(open.name, name)) {
      depth_ -= (open.flags & kTable) != 0 ? 3 : 1;
      if ((open.flags & kFormatting) != 0) --formatting_open_;
      if ((open.flags & kTableModes) != 0) --tables_open_;
      --count->second;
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
  const uint16_t flags = tag.flags;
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

bool BoundsScan::RunUnsure(size_t p, bool table_open) {
  const size_t n = s_.size();
  size_t attribute_starts = 0;
  for (; p < n; ++p) {
    const char c = s_[p];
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
        if (table_open && (starts_with("svg") || starts_with("math"))) return false;
      }
    }
    if (!Charge(1)) return false;
  }
  return true;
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
    if (tag.end) {
      EndTag(tag);
      // Closing a formatting element may run the adoption agency, up to eight rounds.
      if (!Charge((tag.flags & kFormatting) != 0 ? 8 : 1)) return false;
      p = after;
      continue;
    }
    // gumbo fails an assertion, which aborts the program, on some foreign content opened
    // inside a table or a template (CDATA sections or a select in an integration point,
    // say); foreign content reaches a table's insertion modes no other way.
    if ((tag.flags & kForeign) != 0 && tables_open_ > 0) return false;
    StartTag(tag);
    if (!Charge(1)) return false;
    p = after;
    if ((tag.flags & kUnsure) != 0) return RunUnsure(p, tables_open_ > 0);
    if ((tag.flags & kPlainText) != 0) return ChargeText(n - p);
    if ((tag.flags & (kRawText | kScript)) != 0) {
      const size_t close = FindRawTextEnd(p, tag.name);
      const size_t raw_end = close == std::string_view::npos ? n : close;
      if ((tag.flags & kScript) != 0 && s_.substr(p, raw_end - p).find("<!--") != std::string_view::npos) {
        return RunUnsure(p, tables_open_ > 0);
      }
      if (!ChargeText(raw_end - p)) return false;
      p = raw_end;
    }
  }
  return true;
}

bool WithinParserBounds(std::string_view html) { return BoundsScan(html).Run(); }

// ---- Parser memory ----

// gumbo frees a tree by recursion, which a deep enough document overflows, and some
// markup makes it build a tree far larger than the text (formatting elements reopened
// in block after block). So its memory comes from here: every block is on one list
// that is freed in a loop, and a parse that would hold more than its budget is abandoned.
constexpr size_t kParserMemoryBase = size_t{16} << 20;
constexpr size_t kParserMemoryPerByte = 32;

class ParserMemory {
 public:
  explicit ParserMemory(size_t text_size) : budget_(kParserMemoryBase + kParserMemoryPerByte * text_size) {
    head_.prev = head_.next = &head_;
  }
  ParserMemory(const ParserMemory&) = delete;
  ParserMemory& operator=(const ParserMemory&) = delete;
  ~ParserMemory() {
    for (Block* b = head_.next; b != &head_;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
  }

  /// The parse of `html`, or nullptr when it would take more than the budget.
  GumboOutput* Parse(GumboOptions options, std::string_view html) {
    options.allocator = &Allocate;
    options.deallocator = &Deallocate;
    options.userdata = this;
    // Nothing between here and the allocator has a destructor: gumbo is C.
    if (setjmp(abandon_) != 0) return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
  }

 private:
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    size_t size;
  };

  static void* Allocate(void* userdata, size_t size) {
    auto* self = static_cast<ParserMemory*>(userdata);
    const size_t total = sizeof(Block) + size;
    if (size > self->budget_ || total > self->budget_ - self->held_) std::longjmp(self->abandon_, 1);
    auto* block = static_cast<Block*>(std::malloc(total));
    if (block == nullptr) std::longjmp(self->abandon_, 1);
    block->size = total;
    block->prev = &self->head_;
    block->next = self->head_.next;
    self->head_.next->prev = block;
    self->head_.next = block;
    self->held_ += total;
    return block + 1;
  }

  static void Deallocate(void* userdata, void* ptr) {
    if (ptr == nullptr) return;
    auto* self = static_cast<ParserMemory*>(userdata);
    Block* block = static_cast<Block*>(ptr) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    self->held_ -= block->size;
    std::free(block);
  }

  Block head_{};
  size_t held_ = 0;
  size_t budget_;
  std::jmp_buf abandon_;
};

// A parsed document and the memory it lives in; gumbo_destroy_output is never called.
struct ParsedHtml {
  explicit ParsedHtml(size_t text_size) : memory(text_size) {}
  ParserMemory memory;
  GumboOutput* output = nullptr;
};

std::unique_ptr<ParsedHtml> ParseHtml(std::string_view html) {
  if (html.size() > std::numeric_limits<uint32_t>::max()) return nullptr;  // beyond gumbo
  if (!WithinParserBounds(html)) return nullptr;
  auto parsed = std::make_unique<ParsedHtml>(html.size());
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are never looked at
  parsed->output = parsed->memory.Parse(options, html);
  if (parsed->output == nullptr || parsed->output->document == nullptr || parsed->output->root == nullptr) {
    return nullptr;
  }
  return parsed;
}

// ---- Serialisation ----

// Sorted: looked up by binary search.
constexpr std::string_view kUrlAttributes[] = {
    "action", "background", "cite",   "codebase", "data", "href",
    "poster", "profile",    "scheme", "src",      "uri",  "usemap",
};
static_assert(std::ranges::is_sorted(kUrlAttributes));

bool IsUrlAttribute(std::string_view name) { return std::ranges::binary_search(kUrlAttributes, name); }

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool IsHtml(const GumboNode* node, GumboTag tag) {
  return IsElement(node) && node->v.element.tag == tag &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool IsVoidElement(const GumboNode* node) {
  if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

bool HoldsRawText(const GumboNode* node) {
  if (!IsElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
}

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboVector& children, size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

bool ContainsAsciiCaseInsensitive(std::string_view text, std::string_view lower_needle) {
  if (text.size() < lower_needle.size()) return false;
  for (size_t i = 0; i + lower_needle.size() <= text.size(); ++i) {
    if (EqualsIgnoreAsciiCase(text.substr(i, lower_needle.size()), lower_needle)) return true;
  }
  return false;
}

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&#34;");
        break;
      case '\'':
        out->append("&#39;");
        break;
      case '\r':
        out->append("&#13;");
        break;
      default:
        out->push_back(c);
    }
  }
}

// The tag name as the tokenizer saw it: gumbo names the elements it knows; the
// rest keep their source spelling, lower-cased, and SVG restores its mixed case.
bool AppendTagName(const GumboNode* node, std::string* out) {
  const GumboElement& element = node->v.element;
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
    if (const char* svg_name = gumbo_normalize_svg_tagname(&original)) {
      out->append(svg_name);
      return true;
    }
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    out->append(gumbo_normalized_tagname(element.tag));
    return true;
  }
  if (original.length == 0) return false;
  for (size_t i = 0; i < original.length; ++i) out->push_back(AsciiLower(original.data[i]));
  return true;
}

void AppendAttributeName(const GumboAttribute& attr, std::string* out) {
  switch (attr.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
    case GUMBO_ATTR_NAMESPACE_XLINK:
      out->append("xlink:");
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      out->append("xml:");
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (std::string_view(attr.name) != "xmlns") out->append("xmlns:");
      break;
  }
  out->append(attr.name);
}

// Writes HTML back by the HTML5 fragment rules with this program's escaping,
// resolving each element's first URL attribute when a base is given.
class Serializer {
 public:
  explicit Serializer(const Url* base) : base_(base) {}

  /// Appends the serialisation of `parent`'s children; false when a node cannot be written.
  [[nodiscard]] bool AppendChildren(const GumboNode* parent, std::string* out);

 private:
  [[nodiscard]] bool AppendStartTag(const GumboNode* node, std::string* out);
  void AppendText(const GumboNode* node, const GumboNode* parent, std::string* out);

  const Url* base_;
};

bool Serializer::AppendChildren(const GumboNode* parent, std::string* out) {
  // An explicit stack: a deeply nested document must not exhaust the call stack.
  struct Frame {
    const GumboNode* node;
    size_t next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({parent, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboNode* node = top.node;
    const GumboVector& children = ChildrenOf(node);
    if (top.next_child == children.length) {
      stack.pop_back();
      if (!stack.empty()) {
        out->append("</");
        if (!AppendTagName(node, out)) return false;
        out->push_back('>');
      }
      continue;
    }
    const GumboNode* child = ChildAt(children, top.next_child++);
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (!AppendStartTag(child, out)) return false;
        if (IsVoidElement(child)) {
          out->append("/>");
          break;
        }
        out->push_back('>');
        // The parser drops one line feed right after these start tags; write one
        // so that a leading line feed of the content survives.
        if ((IsHtml(child, GUMBO_TAG_PRE) || IsHtml(child, GUMBO_TAG_TEXTAREA) ||
             IsHtml(child, GUMBO_TAG_LISTING)) &&
            child->v.element.children.length > 0) {
          const GumboNode* first = ChildAt(child->v.element.children, 0);
          if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
              first->v.text.text[0] == '\n') {
            out->push_back('\n');
          }
        }
        stack.push_back({child, 0});
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        AppendText(child, node, out);
        break;
      case GUMBO_NODE_COMMENT:
        out->append("<!--");
        out->append(child->v.text.text);
        out->append("-->");
        break;
      case GUMBO_NODE_DOCUMENT:
        return false;
    }
  }
  return true;
}

bool Serializer::AppendStartTag(const GumboNode* node, std::string* out) {
  out->push_back('<');
  if (!AppendTagName(node, out)) return false;
  const GumboVector& attrs = node->v.element.attributes;
  bool url_seen = base_ == nullptr;  // without a base no attribute is rewritten
  for (size_t i = 0; i < attrs.length; ++i) {
    const GumboAttribute& attr = *static_cast<const GumboAttribute*>(attrs.data[i]);
    out->push_back(' ');
    AppendAttributeName(attr, out);
    out->append("=\"");
    std::string_view value = attr.value;
    std::optional<std::string> rewritten;
    // Only the first URL attribute of an element counts, by its local name
    // whatever its namespace; a value that does not parse is kept.
    if (!url_seen && IsUrlAttribute(attr.name)) {
      url_seen = true;
      Result<std::string> resolved = RewriteUrlAttribute(base_, value);
      if (resolved.Ok()) {
        rewritten = std::move(*resolved);
        value = *rewritten;
      }
    }
    AppendEscaped(value, out);
    out->push_back('"');
  }
  return true;
}

// The parser reads with scripting disabled, so noscript content is markup and its
// text came from escaped source: it is escaped again like any other text.
void Serializer::AppendText(const GumboNode* node, const GumboNode* parent, std::string* out) {
  const std::string_view text = node->v.text.text;
  if (HoldsRawText(parent)) {
    out->append(text);
  } else {
    AppendEscaped(text, out);
  }
}

const GumboNode* FindBody(const GumboNode* root) {
  const GumboVector& children = root->v.element.children;
  for (size_t i = 0; i < children.length; ++i) {
    if (IsHtml(ChildAt(children, i), GUMBO_TAG_BODY)) return ChildAt(children, i);
  }
  return nullptr;
}

}  // namespace

std::string RemoveWrappingDiv(std::string_view html) {
  // Without a div start tag the parse cannot produce one: skip the work.
  if (!ContainsAsciiCaseInsensitive(html, "<div")) return std::string(html);
  const std::unique_ptr<ParsedHtml> parsed = ParseHtml(html);
  if (parsed == nullptr) return std::string(html);
  const GumboNode* body = FindBody(parsed->output->root);
  if (body == nullptr) return std::string(html);
  const GumboNode* only_element = nullptr;
  const GumboVector& children = body->v.element.children;
  for (size_t i = 0; i < children.length; ++i) {
    const GumboNode* child = ChildAt(children, i);
    if (!IsElement(child)) continue;  // text beside the div does not count
    if (only_element != nullptr) return std::string(html);
    only_element = child;
  }
  if (only_element == nullptr || !IsHtml(only_element, GUMBO_TAG_DIV)) return std::string(html);
  std::string out;
  out.reserve(html.size());
  if (!Serializer(nullptr).AppendChildren(only_element, &out)) return std::string(html);
  return out;
}

std::string ResolveHtmlUrls(std::string_view html, const Url& base) {
  const std::unique_ptr<ParsedHtml> parsed = ParseHtml(html);
  if (parsed == nullptr) return std::string(html);
  std::string out;
  out.reserve(html.size() + 64);
  const GumboDocument& document = parsed->output->document->v.document;
  if (document.has_doctype) {
    out.append("<!DOCTYPE ");
    out.append(document.name);
    out.push_back('>');
  }
  if (!Serializer(&base).AppendChildren(parsed->output->document, &out)) return std::string(html);
  std::string_view result = out;
  static constexpr std::string_view kPrefix = "<html><head></head><body>";
  static constexpr std::string_view kSuffix = "</body></html>";
  if (result.starts_with(kPrefix)) result.remove_prefix(kPrefix.size());
  if (result.ends_with(kSuffix)) result.remove_suffix(kSuffix.size());
  return std::string(result);
}
