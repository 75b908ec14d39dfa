// feed/xml_reader.h - lenient pull reader for feed XML.
// One token per Next(); no recursion (nesting depth is data), no exceptions, no I/O.
// Views in a token point into the document or into the reader: they hold until the next call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/result.h"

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
  size_t offset = 0;           // byte offset of the token's first byte in the document
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view utf8_document);

  /// Reads the next token into *token, reusing its storage. Comments and document
  /// type declarations are passed over. Fails with "XML syntax error on line N: reason".
  [[nodiscard]] std::optional<Error> Next(XmlToken* token);

  /// Right after a StartElement: the element's content exactly as written, from the end
  /// of its start tag to the start of the end tag that closes it; consumes that end tag,
  /// so no EndElement token follows for it. Fails like Next().
  [[nodiscard]] std::optional<Error> RawInner(std::string_view* raw);

  /// Right after a StartElement: passes over the element and everything inside it.
  [[nodiscard]] std::optional<Error> Skip();

  /// Number of elements open after the last token.
  size_t Depth() const;

  std::string_view document() const { return doc_; }

 private:
  struct OpenElement;
  std::string_view doc_;
  size_t pos_ = 0;
  // The implementation adds its own state below.
};
