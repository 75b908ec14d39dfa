// xml/xml_reader.h - lenient pull reader for feed XML.
// One token per Next(); no recursion (nesting depth is data), no exceptions, no I/O.
// Views in a token point into the document or into the reader: they hold until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class XmlTokenKind { StartElement, EndElement, Text, ProcInst, EndOfDocument };

struct XmlName {
  std::string_view space;   // namespace name; an undeclared prefix stands for itself; "" for none
  std::string_view prefix;  // as written
  std::string_view local;   // as written
};

struct XmlAttr {
  // Namespace declarations keep their written form: xmlns="u" is {"", "", "xmlns"},
  // xmlns:p="u" is {"", "xmlns", "p"}; xml:base has space kXmlNamespace.
  XmlName name;
  std::string_view value;  // predefined entities and numeric references replaced
};

struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::EndOfDocument;
  XmlName name;                // StartElement, EndElement; for ProcInst, local is the target
  std::vector<XmlAttr> attrs;  // StartElement, in document order
  std::string_view text;       // Text: decoded character data or CDATA contents as they stand;
                               // ProcInst: everything between the target and "?>"
  size_t offset = 0;           // byte offset of the token's first byte in the document; for an
                               // EndElement, of the end tag or "/>" that closed the element
};

class XmlReader {
 public:
  /// Reads `utf8_document`, which must outlive the reader; a leading byte-order mark is passed over.
  explicit XmlReader(std::string_view utf8_document);
  // Bindings point into the reader's own storage: a copy would point into the original's.
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;
  XmlReader(XmlReader&&) = default;
  XmlReader& operator=(XmlReader&&) = default;

  /// Reads the next token into *token, reusing its storage. Comments and document
  /// type declarations are passed over. Fails with "XML syntax error on line N: reason";
  /// after a failure every later call fails the same way.
  [[nodiscard]] std::optional<Error> Next(XmlToken* token);

  /// Next() for a caller that has no use for character data: reads on past Text tokens
  /// (CDATA included) and returns the next token of another kind; fails the same way.
  [[nodiscard]] std::optional<Error> NextMarkup(XmlToken* token);

  /// Right after a StartElement: the element's content exactly as written, from the end
  /// of its start tag to the start of the end tag that closes it; consumes that end tag,
  /// so no EndElement token follows for it. Fails like Next(); called at any other time,
  /// it fails without consuming anything.
  [[nodiscard]] std::optional<Error> RawInner(std::string_view* raw);

  /// Right after a StartElement: passes over the element and everything inside it; fails like RawInner().
  [[nodiscard]] std::optional<Error> Skip();

  /// True when the last StartElement declares a namespace (xmlns or xmlns:p attributes).
  bool DeclaresNamespaces() const { return tag_declares_; }

  /// True when the last StartElement has an attribute with a prefix, declarations included.
  bool HasPrefixedAttributes() const { return tag_prefixed_attrs_; }

  /// Number of elements open after the last token.
  size_t Depth() const { return open_.size(); }

  std::string_view document() const { return doc_; }

 private:
  struct OpenElement {
    std::string_view qname;  // as written: end tags match against it
    size_t prefix_len;       // 0 without a prefix
    size_t binding_mark;     // bindings_.size() before the element's own declarations
  };
  struct Binding {
    std::string_view prefix;  // "" for the default namespace
    std::string_view space;   // into the document, or into stored_spaces_ when decoded
    int64_t shadowed;         // binding of the same prefix this one hides, or -1
    bool stored;
  };
  struct AttrFix {
    size_t attr, begin, size;  // a decoded value's place in attr_buf_
  };
  struct StartTag {
    std::string_view qname;
    size_t prefix_len = 0;
    bool self_closing = false;
  };
  // The constructs that can start at a '<'.
  enum class MarkupKind { kStartTag, kEndTag, kComment, kCdata, kProcInst, kDeclaration };
  struct Markup {
    MarkupKind kind = MarkupKind::kStartTag;
    size_t start = 0;        // offset of its '<'
    StartTag tag;            // kStartTag; for kEndTag only the qname
    std::string_view cdata;  // kCdata: the contents as they stand
  };

  static constexpr size_t kNoMark = SIZE_MAX;

  std::optional<Error> Fail(size_t offset, std::string_view reason);
  // Nearly always the stretch is known to be valid already: that answer is inlined.
  std::optional<Error> CheckUtf8(size_t upto) {
    if (upto <= checked_) return std::nullopt;
    return CheckUtf8Ahead(upto);
  }
  std::optional<Error> CheckUtf8Ahead(size_t upto);
  std::optional<Error> Read(XmlToken* token, bool text);
  std::optional<Error> EmitEndOfDocument(XmlToken* token);
  // Text for a caller that wants none: passed over and checked.
  std::optional<Error> PassText();
  // Without a token, the text is only passed over.
  void ReadText(XmlToken* token);
  void EmitCdata(const Markup& markup, XmlToken* token);
  // The one place that decides what a '<' begins; ReadMarkup then reads it whole.
  std::optional<Error> ClassifyMarkup(MarkupKind* kind);
  // Without a token, tags and processing instructions are only checked and passed over:
  // nothing is decoded or bound.
  std::optional<Error> ReadMarkup(XmlToken* token, Markup* markup);
  std::optional<Error> ReadStartTag(XmlToken* token, StartTag* tag);
  std::optional<Error> ReadAttribute(size_t* p, std::string_view* name, std::string_view* value,
                                     bool* has_reference, bool* has_colon);
  void AddAttribute(XmlToken* token, std::string_view name, std::string_view value, bool has_reference,
                    bool has_colon);
  std::optional<Error> ReadEndTag(std::string_view* qname);
  std::optional<Error> PassTo(std::string_view close, size_t from);
  std::optional<Error> FindOpen(std::string_view qname, size_t tag_offset, size_t* index);
  std::optional<Error> FindOpenBelow(std::string_view qname, size_t tag_offset, size_t* index);
  std::optional<Error> SkipDeclaration();
  std::optional<Error> ReadProcInst(XmlToken* token);
  void EmitStartElement(const Markup& markup, XmlToken* token);
  std::optional<Error> CloseElements(const Markup& markup, XmlToken* token);
  void Bind(std::string_view prefix, std::string_view space);
  // Most elements bind nothing: that answer is inlined.
  void Unbind(size_t mark) {
    if (bindings_.size() > mark) UnbindAbove(mark);
  }
  void UnbindAbove(size_t mark);
  std::string_view Resolve(std::string_view prefix, bool element) const;
  // Most elements have no prefix: the default namespace's answer is inlined.
  std::string_view ResolveElement(std::string_view prefix) const {
    if (!prefix.empty()) return Resolve(prefix, true);
    return default_top_ < 0 ? std::string_view() : bindings_[static_cast<size_t>(default_top_)].space;
  }
  void EmitPendingEnd(XmlToken* token);

  std::string_view doc_;
  size_t pos_ = 0;
  size_t checked_ = 0;     // bytes before this offset are known to be valid UTF-8
  size_t bad_ = SIZE_MAX;  // where the first invalid sequence starts, once found (then == checked_)
  std::optional<Error> failed_;
  std::vector<OpenElement> open_;
  std::vector<Binding> bindings_;
  std::unordered_map<std::string_view, int64_t> prefix_top_;  // innermost binding per prefix
  int64_t default_top_ = -1;
  std::deque<std::string> stored_spaces_;  // deque: views into its strings survive growth
  size_t pending_ends_ = 0;                // EndElement tokens still owed for the last tag read
  size_t pending_end_offset_ = 0;
  size_t unbind_mark_ = kNoMark;  // bindings of the element just ended, dropped next call
  bool after_start_ = false;
  std::string text_buf_;
  std::string attr_buf_;
  std::vector<AttrFix> attr_fixes_;
  bool tag_declares_ = false;        // the last start tag read declares a namespace
  bool tag_prefixed_attrs_ = false;  // and has an attribute with a prefix
};
