// xml/xml_reader.cc - lenient pull reader for feed XML.
// The body is in memory, so tokens are views into it: text is copied only when a
// reference has to be replaced, and then into buffers that live as long as the reader.
#include "xml/xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "text/entities.h"

namespace {

constexpr size_t kNpos = std::string_view::npos;

enum : uint8_t { kNameStart = 1, kNameChar = 2, kUnquoted = 4, kSpace = 8, kColon = 16 };

// Bytes of multi-byte characters count as name characters; whether they form valid
// UTF-8 is checked separately for every byte the reader passes.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    uint8_t v = 0;
    if (alpha || c == '_' || c == ':' || c >= 0x80) v |= kNameStart | kNameChar;
    if (digit || c == '-' || c == '.') v |= kNameChar;
    if (alpha || digit || c == '_' || c == ':' || c == '-' || c >= 0x80) v |= kUnquoted;
    if (IsXmlSpace(static_cast<char>(c))) v |= kSpace;
    if (c == ':') v |= kColon;
    classes[c] = v;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// The end of the name characters from d[p]. Names are read for every tag and attribute:
// the bound is checked once for eight bytes rather than for each. *classes gathers the
// classes of the name's bytes, so that only a name with a colon is searched for one.
inline size_t PassName(const char* d, size_t p, size_t n, uint8_t* classes) {
  uint8_t seen = 0;
  for (; n - p >= 8; p += 8) {
    for (size_t k = 0; k < 8; ++k) {
      const uint8_t c = kClasses[static_cast<unsigned char>(d[p + k])];
      if ((c & kNameChar) == 0) {
        *classes = seen;
        return p + k;
      }
      seen |= c;
    }
  }
  for (; p < n; ++p) {
    const uint8_t c = kClasses[static_cast<unsigned char>(d[p])];
    if ((c & kNameChar) == 0) break;
    seen |= c;
  }
  *classes = seen;
  return p;
}

inline size_t PassName(const char* d, size_t p, size_t n) {
  uint8_t ignored = 0;
  return PassName(d, p, n, &ignored);
}

inline size_t PassSpace(const char* d, size_t p, size_t n) {
  while (p < n && Is(d[p], kSpace)) ++p;
  return p;
}

// XML's Char production; a numeric reference to anything else is left as written.
bool IsXmlChar(uint32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  if (cp <= 0xD7FF) return true;
  if (cp < 0xE000) return false;
  if (cp <= 0xFFFD) return true;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

// For the reference at s[i] == '&': writes its replacement to `out`, sets *written
// and returns the reference's length, or returns 0 when what follows the ampersand is
// no reference the reader knows. A replacement is never longer than its reference.
size_t DecodeReference(std::string_view s, size_t i, char* out, size_t* written) {
  const size_t n = s.size();
  size_t j = i + 1;
  if (j >= n) return 0;
  if (s[j] == '#') {
    ++j;
    const bool hex = j < n && s[j] == 'x';
    if (hex) ++j;
    const size_t digits = j;
    uint32_t cp = 0;
    for (; j < n; ++j) {
      const int d = (hex ? HexDigitValue(s[j]) : DecimalDigitValue(s[j]));
      if (d < 0) break;
      // Past the Unicode range the value only has to stay out of range.
      if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (j == digits || j >= n || s[j] != ';' || !IsXmlChar(cp)) return 0;
    *written = EncodeUtf8(cp, out);
    return j + 1 - i;
  }
  const XmlNamedRef* named = XmlNamedRefAt(s.substr(j));
  if (named == nullptr) return 0;
  out[0] = named->value;
  *written = 1;
  return named->name.size() + 1;
}

// A colon at either end of a name is no prefix separator: the whole name is local.
// Names are short: a loop costs less than a library scan's call.
inline size_t PrefixLength(std::string_view qname) {
  size_t colon = 0;
  while (colon < qname.size() && qname[colon] != ':') ++colon;
  if (colon == qname.size() || colon == 0 || colon + 1 == qname.size()) return 0;
  return colon;
}

template <class Word>
bool SameEnds(const char* a, const char* b, size_t size) {
  Word a_head, a_tail, b_head, b_tail;
  std::memcpy(&a_head, a, sizeof(Word));
  std::memcpy(&b_head, b, sizeof(Word));
  std::memcpy(&a_tail, a + size - sizeof(Word), sizeof(Word));
  std::memcpy(&b_tail, b + size - sizeof(Word), sizeof(Word));
  return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
}

// Names are short and mostly differ in length: compared in line as two words that
// overlap, never past either name's end, rather than by a library call.
inline bool SameName(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  if (size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
  if (size >= 8) return SameEnds<uint64_t>(a.data(), b.data(), size);
  if (size >= 4) return SameEnds<uint32_t>(a.data(), b.data(), size);
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

XmlName SplitName(std::string_view qname, size_t prefix_len) {
  if (prefix_len == 0) return XmlName{{}, {}, qname};
  return XmlName{{}, qname.substr(0, prefix_len), qname.substr(prefix_len + 1)};
}

constexpr std::string_view kEof = "unexpected EOF";
constexpr size_t kUtf8MinAhead = 64;
constexpr size_t kUtf8MaxAhead = 1u << 20;
constexpr std::string_view kCdataOpen = "<![CDATA[";

// Appends `raw` with its references replaced.
void AppendDecoded(std::string_view raw, std::string* out) {
  // Decoding only shortens: write in place into room for the raw text, then trim.
  const size_t base = out->size();
  out->resize(base + raw.size());
  char* w = out->data() + base;
  size_t i = 0;
  while (i < raw.size()) {
    const void* amp = std::memchr(raw.data() + i, '&', raw.size() - i);
    const size_t at =
        amp == nullptr ? raw.size() : static_cast<size_t>(static_cast<const char*>(amp) - raw.data());
    std::memcpy(w, raw.data() + i, at - i);
    w += at - i;
    if (amp == nullptr) break;
    size_t written = 0;
    const size_t used = DecodeReference(raw, at, w, &written);
    if (used == 0) {
      *w++ = '&';  // not a reference: the ampersand stays as written
      i = at + 1;
    } else {
      w += written;
      i = at + used;
    }
  }
  out->resize(static_cast<size_t>(w - out->data()));
}

}  // namespace

XmlReader::XmlReader(std::string_view utf8_document) : doc_(utf8_document) {
  // A byte-order mark is no character data.
  if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = checked_ = 3;
}

std::optional<Error> XmlReader::Fail(size_t offset, std::string_view reason) {
  offset = std::min(offset, doc_.size());
  // Faults are found at ASCII bytes or at the end, so the stretch ahead of one never
  // ends inside a character: a bad byte in it is the document's first fault.
  if (bad_ == kNpos && offset > checked_) {
    const size_t bad = FindInvalidUtf8(doc_.substr(checked_, offset - checked_));
    if (bad != kNpos) checked_ = bad_ = checked_ + bad;
  }
  if (bad_ < offset) {
    offset = bad_;
    reason = "invalid UTF-8";
  }
  failed_ = Error{"XML syntax error on line " + std::to_string(PositionOf(doc_, offset).line) + ": " +
                  std::string(reason)};
  return failed_;
}

std::optional<Error> XmlReader::CheckUtf8Ahead(size_t upto) {
  if (bad_ == kNpos) {
    // One check per token cost more in calls than in bytes: the check runs ahead, by as
    // much as has been read so far (so that reading only a document's head stays cheap),
    // and a bad byte it finds there waits until the reader gets to it.
    const size_t n = doc_.size();
    const size_t ahead = std::clamp<size_t>(upto, kUtf8MinAhead, kUtf8MaxAhead);
    size_t end = n - upto <= ahead ? n : upto + ahead;
    // Like every offset CheckUtf8 is given, a stretch ends right after an ASCII byte or
    // where no continuation byte follows: never inside a character, so that its bytes
    // are judged as a check of the whole document would judge them.
    while (end > upto && end < n && static_cast<unsigned char>(doc_[end - 1]) >= 0x80 &&
           (static_cast<unsigned char>(doc_[end]) & 0xC0) == 0x80) {
      --end;
    }
    const size_t bad = FindInvalidUtf8(doc_.substr(checked_, end - checked_));
    if (bad == kNpos) {
      checked_ = end;
      return std::nullopt;
    }
    bad_ = checked_ + bad;
    checked_ = bad_;
  }
  if (bad_ < upto) return Fail(bad_, "invalid UTF-8");
  return std::nullopt;
}

void XmlReader::ReadText(XmlToken* token) {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  const size_t start = pos_;
  // Most text between tags is a line break and indentation: passed over in line, it
  // ends at the next tag sooner than two library scans would start.
  size_t end = scan::XmlSpaceEnd(d, start, n);
  const bool blank = end < n && d[end] == '<';
  if (!blank) {
    const void* lt = std::memchr(d + end, '<', n - end);
    end = lt == nullptr ? n : static_cast<size_t>(static_cast<const char*>(lt) - d);
  }
  const std::string_view raw = doc_.substr(start, end - start);
  pos_ = end;
  if (token == nullptr) return;
  token->kind = XmlTokenKind::Text;
  token->name = {};
  token->attrs.clear();
  token->offset = start;
  if (blank || std::memchr(raw.data(), '&', raw.size()) == nullptr) {
    token->text = raw;
  } else {
    text_buf_.clear();
    AppendDecoded(raw, &text_buf_);
    token->text = text_buf_;
  }
}

std::optional<Error> XmlReader::ReadStartTag(XmlToken* token, StartTag* tag) {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  size_t p = pos_ + 1;
  if (p >= n) return Fail(n, kEof);
  if (!Is(d[p], kNameStart)) return Fail(p, "expected element name after <");
  const size_t name_begin = p;
  uint8_t classes = 0;
  p = PassName(d, p, n, &classes);
  tag->qname = doc_.substr(name_begin, p - name_begin);
  tag->prefix_len = (classes & kColon) != 0 ? PrefixLength(tag->qname) : 0;
  if (token != nullptr) {
    token->attrs.clear();
    attr_buf_.clear();
    attr_fixes_.clear();
    tag_declares_ = tag_prefixed_attrs_ = false;
  }
  for (;;) {
    p = PassSpace(d, p, n);
    if (p >= n) return Fail(n, kEof);
    if (d[p] == '>') {
      tag->self_closing = false;
      ++p;
      break;
    }
    if (d[p] == '/') {
      if (p + 1 >= n) return Fail(n, kEof);
      if (d[p + 1] != '>') return Fail(p, "expected /> in element");
      tag->self_closing = true;
      p += 2;
      break;
    }
    std::string_view name, value;
    bool has_reference = false;
    bool has_colon = false;
    if (auto err = ReadAttribute(&p, &name, &value, &has_reference, &has_colon)) return err;
    if (token != nullptr) AddAttribute(token, name, value, has_reference, has_colon);
  }
  pos_ = p;
  if (token != nullptr) {
    // attr_buf_ may have moved while it grew: point at it only once it is complete.
    const std::string_view buf = attr_buf_;
    for (const AttrFix& fix : attr_fixes_) token->attrs[fix.attr].value = buf.substr(fix.begin, fix.size);
  }
  return std::nullopt;
}

// The three helpers of the tag loop are inlined into it: they run for every tag and
// attribute, and a call each time would cost more than the work they do.
[[gnu::always_inline]] inline std::optional<Error> XmlReader::ReadAttribute(size_t* p, std::string_view* name,
                                                                            std::string_view* value,
                                                                            bool* has_reference,
                                                                            bool* has_colon) {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  size_t q = *p;
  if (!Is(d[q], kNameStart)) return Fail(q, "expected attribute name in element");
  uint8_t classes = 0;
  q = PassName(d, q, n, &classes);
  *has_colon = (classes & kColon) != 0;
  *name = doc_.substr(*p, q - *p);
  q = PassSpace(d, q, n);
  *value = *name;          // a bare attribute is its own value
  *has_reference = false;  // only a quoted value can hold an ampersand
  if (q < n && d[q] == '=') {
    ++q;
    q = PassSpace(d, q, n);
    if (q >= n) return Fail(n, kEof);
    if (d[q] == '"' || d[q] == '\'') {
      // One pass finds the closing quote and learns on the way whether the value holds a
      // reference; values are short, so three library scans cost more in calls than bytes.
      const char quote = d[q];
      size_t stop = q + 1;
      for (;;) {
        stop = scan::FindFirstOf(d, stop, n, quote, '<', '&');
        if (stop == n) return Fail(n, kEof);
        if (d[stop] == quote) break;
        if (d[stop] == '&') {
          *has_reference = true;
          ++stop;
          continue;
        }
        // Leniency stops here: a '<' in a value means the markup around it is broken,
        // though a value that is never closed is reported as the end of the document.
        if (std::memchr(d + stop, quote, n - stop) == nullptr) return Fail(n, kEof);
        return Fail(stop, "unescaped < inside quoted attribute value");
      }
      *value = doc_.substr(q + 1, stop - q - 1);
      q = stop + 1;
    } else {
      const size_t value_begin = q;
      while (q < n && Is(d[q], kUnquoted)) ++q;
      if (q == value_begin) return Fail(q, "unquoted or missing attribute value in element");
      *value = doc_.substr(value_begin, q - value_begin);
    }
  }
  *p = q;
  return std::nullopt;
}

[[gnu::always_inline]] inline void XmlReader::AddAttribute(XmlToken* token, std::string_view name,
                                                           std::string_view value, bool has_reference,
                                                           bool has_colon) {
  if (has_reference) {
    const size_t begin = attr_buf_.size();
    AppendDecoded(value, &attr_buf_);
    attr_fixes_.push_back(AttrFix{token->attrs.size(), begin, attr_buf_.size() - begin});
  }
  const XmlName split = SplitName(name, has_colon ? PrefixLength(name) : 0);
  // Noted here so that binding and resolving pass over the many tags that need neither.
  if (!split.prefix.empty()) {
    tag_prefixed_attrs_ = true;
    if (split.prefix == "xmlns") tag_declares_ = true;
  } else if (split.local == "xmlns") {
    tag_declares_ = true;
  }
  token->attrs.push_back(XmlAttr{split, value});
}

std::optional<Error> XmlReader::ReadEndTag(std::string_view* qname) {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  size_t p = pos_ + 2;
  if (p >= n) return Fail(n, kEof);
  if (!Is(d[p], kNameStart)) return Fail(p, "expected element name after </");
  const size_t name_begin = p;
  p = PassName(d, p, n);
  *qname = doc_.substr(name_begin, p - name_begin);
  p = PassSpace(d, p, n);
  if (p >= n) return Fail(n, kEof);
  if (d[p] != '>') return Fail(p, "expected > after </" + std::string(*qname));
  pos_ = p + 1;
  return std::nullopt;
}

// Nearly every end tag closes the innermost element: that answer is inlined.
[[gnu::always_inline]] inline std::optional<Error> XmlReader::FindOpen(std::string_view qname,
                                                                       size_t tag_offset, size_t* index) {
  if (!open_.empty() && SameName(open_.back().qname, qname)) {
    *index = open_.size() - 1;
    return std::nullopt;
  }
  return FindOpenBelow(qname, tag_offset, index);
}

std::optional<Error> XmlReader::FindOpenBelow(std::string_view qname, size_t tag_offset, size_t* index) {
  for (size_t i = open_.size(); i > 1; --i) {
    if (SameName(open_[i - 2].qname, qname)) {
      *index = i - 2;
      return std::nullopt;
    }
  }
  return Fail(tag_offset, "unexpected end element </" + std::string(qname) + ">");
}

[[gnu::always_inline]] inline std::optional<Error> XmlReader::ClassifyMarkup(MarkupKind* kind) {
  const size_t n = doc_.size();
  if (pos_ + 1 >= n) return Fail(n, kEof);
  switch (doc_[pos_ + 1]) {
    case '/':
      *kind = MarkupKind::kEndTag;
      return std::nullopt;
    case '?':
      *kind = MarkupKind::kProcInst;
      return std::nullopt;
    case '!':
      break;
    default:
      *kind = MarkupKind::kStartTag;
      return std::nullopt;
  }
  const std::string_view rest = doc_.substr(pos_);
  if (rest.size() <= 2) return Fail(n, kEof);
  if (rest[2] == '-') {
    if (rest.size() < 4) return Fail(n, kEof);
    if (rest[3] != '-') return Fail(pos_ + 3, "expected <!-- to begin a comment");
    *kind = MarkupKind::kComment;
  } else if (rest[2] == '[') {
    if (!rest.starts_with(kCdataOpen)) {
      if (kCdataOpen.starts_with(rest)) return Fail(n, kEof);
      return Fail(pos_, "expected <![CDATA[ to begin a CDATA section");
    }
    *kind = MarkupKind::kCdata;
  } else if (IsAsciiAlpha(rest[2])) {
    *kind = MarkupKind::kDeclaration;
  } else {
    return Fail(pos_ + 2, "expected comment, CDATA section or declaration after <!");
  }
  return std::nullopt;
}

[[gnu::always_inline]] inline std::optional<Error> XmlReader::ReadMarkup(XmlToken* token, Markup* markup) {
  markup->start = pos_;
  if (auto err = ClassifyMarkup(&markup->kind)) return err;
  switch (markup->kind) {
    case MarkupKind::kStartTag:
      return ReadStartTag(token, &markup->tag);
    case MarkupKind::kEndTag:
      return ReadEndTag(&markup->tag.qname);
    case MarkupKind::kProcInst:
      return ReadProcInst(token);
    case MarkupKind::kComment:
      return PassTo("-->", pos_ + 4);
    case MarkupKind::kCdata: {
      const size_t contents = pos_ + kCdataOpen.size();
      if (auto err = PassTo("]]>", contents)) return err;
      markup->cdata = doc_.substr(contents, pos_ - 3 - contents);
      return std::nullopt;
    }
    case MarkupKind::kDeclaration:
      return SkipDeclaration();
  }
  return std::nullopt;
}

std::optional<Error> XmlReader::PassTo(std::string_view close, size_t from) {
  const size_t at = doc_.find(close, from);
  if (at == kNpos) return Fail(doc_.size(), kEof);
  pos_ = at + close.size();
  return std::nullopt;
}

std::optional<Error> XmlReader::SkipDeclaration() {
  // A document type declaration may hold an internal subset in brackets, with quoted
  // literals, comments and processing instructions that can contain '>' or ']'.
  const char* d = doc_.data();
  const size_t n = doc_.size();
  size_t p = pos_ + 2;
  size_t brackets = 0;
  while (p < n) {
    const char c = d[p];
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(d + p + 1, c, n - p - 1);
      if (close == nullptr) break;
      p = static_cast<size_t>(static_cast<const char*>(close) - d) + 1;
    } else if (c == '[') {
      ++brackets;
      ++p;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
      ++p;
    } else if (c == '>' && brackets == 0) {
      pos_ = p + 1;
      return std::nullopt;
    } else if (c == '<' && brackets > 0 && doc_.compare(p, 4, "<!--") == 0) {
      const size_t close = doc_.find("-->", p + 4);
      if (close == kNpos) break;
      p = close + 3;
    } else if (c == '<' && brackets > 0 && doc_.compare(p, 2, "<?") == 0) {
      const size_t close = doc_.find("?>", p + 2);
      if (close == kNpos) break;
      p = close + 2;
    } else {
      ++p;
    }
  }
  return Fail(n, kEof);
}

std::optional<Error> XmlReader::ReadProcInst(XmlToken* token) {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  const size_t start = pos_;
  size_t p = pos_ + 2;
  if (p >= n) return Fail(n, kEof);
  if (!Is(d[p], kNameStart)) return Fail(p, "expected target name after <?");
  const size_t target_begin = p;
  while (p < n && Is(d[p], kNameChar)) ++p;
  const std::string_view target = doc_.substr(target_begin, p - target_begin);
  const size_t close = doc_.find("?>", p);
  if (close == kNpos) return Fail(n, kEof);
  while (p < close && IsXmlSpace(d[p])) ++p;
  pos_ = close + 2;
  if (token != nullptr) {
    token->kind = XmlTokenKind::ProcInst;
    token->name = XmlName{{}, {}, target};
    token->attrs.clear();
    token->text = doc_.substr(p, close - p);
    token->offset = start;
  }
  return std::nullopt;
}

void XmlReader::Bind(std::string_view prefix, std::string_view space) {
  Binding binding{prefix, space, -1, false};
  // A decoded value lives in attr_buf_, which the next tag overwrites.
  const std::less<const char*> before;
  const char* buf = attr_buf_.data();
  if (!space.empty() && !before(space.data(), buf) && before(space.data(), buf + attr_buf_.size())) {
    binding.space = stored_spaces_.emplace_back(space);
    binding.stored = true;
  }
  int64_t* top = prefix.empty() ? &default_top_ : &prefix_top_.try_emplace(prefix, -1).first->second;
  binding.shadowed = *top;
  *top = static_cast<int64_t>(bindings_.size());
  bindings_.push_back(binding);
}

void XmlReader::UnbindAbove(size_t mark) {
  while (bindings_.size() > mark) {
    const Binding& binding = bindings_.back();
    if (binding.prefix.empty()) {
      default_top_ = binding.shadowed;
    } else if (binding.shadowed < 0) {
      prefix_top_.erase(binding.prefix);
    } else {
      prefix_top_[binding.prefix] = binding.shadowed;
    }
    if (binding.stored) stored_spaces_.pop_back();
    bindings_.pop_back();
  }
}

std::string_view XmlReader::Resolve(std::string_view prefix, bool element) const {
  if (prefix.empty()) {
    // The default namespace applies to elements only.
    if (!element || default_top_ < 0) return {};
    return bindings_[static_cast<size_t>(default_top_)].space;
  }
  if (prefix == "xml") return kXmlNamespace;
  const auto it = prefix_top_.find(prefix);
  if (it == prefix_top_.end()) return prefix;
  return bindings_[static_cast<size_t>(it->second)].space;
}

void XmlReader::EmitPendingEnd(XmlToken* token) {
  const OpenElement& element = open_.back();
  token->kind = XmlTokenKind::EndElement;
  token->name = SplitName(element.qname, element.prefix_len);
  token->name.space = ResolveElement(token->name.prefix);
  token->attrs.clear();
  token->text = {};
  token->offset = pending_end_offset_;
  // The token's namespace name may point into the element's bindings: keep them
  // until the next call.
  unbind_mark_ = element.binding_mark;
  open_.pop_back();
  --pending_ends_;
}

void XmlReader::EmitStartElement(const Markup& markup, XmlToken* token) {
  const size_t mark = bindings_.size();
  if (tag_declares_) {
    for (const XmlAttr& attr : token->attrs) {
      if (attr.name.prefix.empty() && attr.name.local == "xmlns") {
        Bind({}, attr.value);
      } else if (attr.name.prefix == "xmlns") {
        Bind(attr.name.local, attr.value);
      }
    }
  }
  token->kind = XmlTokenKind::StartElement;
  token->name = SplitName(markup.tag.qname, markup.tag.prefix_len);
  token->name.space = ResolveElement(token->name.prefix);
  if (tag_prefixed_attrs_) {
    for (XmlAttr& attr : token->attrs) {
      // Declarations themselves belong to no namespace, and nor does an attribute without
      // a prefix (SplitName left its namespace empty).
      if (!attr.name.prefix.empty() && attr.name.prefix != "xmlns")
        attr.name.space = Resolve(attr.name.prefix, false);
    }
  }
  token->text = {};
  token->offset = markup.start;
  open_.push_back(OpenElement{markup.tag.qname, markup.tag.prefix_len, mark});
  if (markup.tag.self_closing) {
    pending_ends_ = 1;
    pending_end_offset_ = pos_ - 2;
  }
  after_start_ = true;
}

std::optional<Error> XmlReader::CloseElements(const Markup& markup, XmlToken* token) {
  size_t index = 0;
  if (auto err = FindOpen(markup.tag.qname, markup.start, &index)) return err;
  if (auto err = CheckUtf8(pos_)) return err;
  // Elements left open inside the matching one close here, innermost first.
  pending_ends_ = open_.size() - index;
  pending_end_offset_ = markup.start;
  EmitPendingEnd(token);
  return std::nullopt;
}

std::optional<Error> XmlReader::Next(XmlToken* token) { return Read(token, /*text=*/true); }

std::optional<Error> XmlReader::NextMarkup(XmlToken* token) { return Read(token, /*text=*/false); }

std::optional<Error> XmlReader::EmitEndOfDocument(XmlToken* token) {
  const size_t n = doc_.size();
  if (!open_.empty()) return Fail(n, kEof);
  if (auto err = CheckUtf8(n)) return err;
  token->kind = XmlTokenKind::EndOfDocument;
  token->name = {};
  token->attrs.clear();
  token->text = {};
  token->offset = n;
  return std::nullopt;
}

// Blank text, the most common, ends right at a tag: only other text is read to its end.
[[gnu::always_inline]] inline std::optional<Error> XmlReader::PassText() {
  const size_t n = doc_.size();
  const size_t blank_end = scan::XmlSpaceEnd(doc_.data(), pos_, n);
  if (blank_end < n && doc_[blank_end] == '<') {
    pos_ = blank_end;
  } else {
    ReadText(nullptr);
  }
  return CheckUtf8(pos_);
}

void XmlReader::EmitCdata(const Markup& markup, XmlToken* token) {
  token->kind = XmlTokenKind::Text;
  token->name = {};
  token->attrs.clear();
  token->text = markup.cdata;
  token->offset = markup.start;
}

// Passing over text here, rather than handing out tokens that are dropped, spares the
// caller a call for every line break between two tags.
[[gnu::always_inline]] inline std::optional<Error> XmlReader::Read(XmlToken* token, bool text) {
  if (failed_) return failed_;
  after_start_ = false;
  if (unbind_mark_ != kNoMark) {
    Unbind(unbind_mark_);
    unbind_mark_ = kNoMark;
  }
  if (pending_ends_ > 0) {
    EmitPendingEnd(token);
    return std::nullopt;
  }
  for (;;) {
    if (pos_ >= doc_.size()) return EmitEndOfDocument(token);
    if (doc_[pos_] != '<') {
      if (text) {
        ReadText(token);
        return CheckUtf8(pos_);
      }
      if (auto err = PassText()) return err;
      continue;
    }
    Markup markup;
    if (auto err = ReadMarkup(token, &markup)) return err;
    switch (markup.kind) {
      case MarkupKind::kStartTag:
        if (auto err = CheckUtf8(pos_)) return err;
        EmitStartElement(markup, token);
        return std::nullopt;
      case MarkupKind::kEndTag:
        return CloseElements(markup, token);
      case MarkupKind::kProcInst:
        return CheckUtf8(pos_);
      case MarkupKind::kCdata:
        // An empty section is no text at all; without text wanted, only its bytes are checked.
        if (markup.cdata.empty()) continue;
        if (text) {
          EmitCdata(markup, token);
          return CheckUtf8(pos_);
        }
        if (auto err = CheckUtf8(pos_)) return err;
        continue;
      case MarkupKind::kComment:
      case MarkupKind::kDeclaration:
        continue;
    }
  }
}

std::optional<Error> XmlReader::RawInner(std::string_view* raw) {
  if (failed_) return failed_;
  if (!after_start_) return Error{"xml reader: RawInner and Skip need a start element just read"};
  after_start_ = false;
  const size_t own = open_.size() - 1;
  if (pending_ends_ > 0) {  // <a/>: nothing inside, and its end is consumed here
    *raw = doc_.substr(pos_, 0);
    Unbind(open_.back().binding_mark);
    open_.pop_back();
    pending_ends_ = 0;
    return std::nullopt;
  }
  const char* d = doc_.data();
  const size_t n = doc_.size();
  const size_t begin = pos_;
  // Inner elements are tracked by name only, on the same stack, so that an end tag
  // that closes several of them is matched the way Next() would match it.
  for (;;) {
    const void* lt = std::memchr(d + pos_, '<', n - pos_);
    if (lt == nullptr) return Fail(n, kEof);
    pos_ = static_cast<size_t>(static_cast<const char*>(lt) - d);
    Markup markup;
    if (auto err = ReadMarkup(nullptr, &markup)) return err;
    if (markup.kind == MarkupKind::kStartTag && !markup.tag.self_closing) {
      open_.push_back(OpenElement{markup.tag.qname, markup.tag.prefix_len, bindings_.size()});
    }
    if (markup.kind != MarkupKind::kEndTag) continue;
    size_t index = 0;
    if (auto err = FindOpen(markup.tag.qname, markup.start, &index)) return err;
    if (index > own) {
      open_.resize(index);  // inner elements carry no bindings of their own here
      continue;
    }
    *raw = doc_.substr(begin, markup.start - begin);
    Unbind(open_[own].binding_mark);
    open_.resize(own);
    // An end tag of an enclosing element closes it too: those ends are still owed.
    pending_ends_ = own - index;
    pending_end_offset_ = markup.start;
    return CheckUtf8(pos_);
  }
}

std::optional<Error> XmlReader::Skip() {
  std::string_view ignored;
  return RawInner(&ignored);
}
