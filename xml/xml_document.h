// xml/xml_document.h - an XML feed body made ready for reading: declaration and root.
// The XML declaration decides the encoding; a body in another encoding than UTF-8 is
// converted once, after the declaration, so line numbers still match the body's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// The version and encoding pseudo-attributes of an XML declaration.
struct XmlDeclaration {
  std::optional<std::string> version;
  std::optional<std::string> encoding;
};

/// Reads the pseudo-attributes from the text between "<?xml" and "?>"; malformed
/// stretches are passed over, an unquoted value runs to the next white space.
XmlDeclaration ParseXmlDeclaration(std::string_view text);

/// An XML body whose declaration was acceptable and whose root was reached.
struct XmlDocument {
  std::string_view body;                 // as received; empty once an owned body is converted
  std::optional<std::string> converted;  // the whole body in UTF-8, when it had to be converted
  std::string root;                      // the root element's local name, lower-cased

  /// The document the feed parsers read, from the body's very first byte.
  std::string_view Text() const { return converted ? std::string_view(*converted) : body; }
};

/// Opens the XML document whose markup starts at body[start] (a "<"); nullopt when its
/// declaration names a version other than "1.0" or an unknown encoding label, or when
/// the lenient reading meets an error or the end before the first start tag.
std::optional<XmlDocument> OpenXmlDocument(std::string_view body, size_t start);

/// OpenXmlDocument on a body it may take over: a body that must be converted is converted
/// out of `body`, which is let go as the conversion reads it and left empty.
std::optional<XmlDocument> OpenOwnedXmlDocument(std::string& body, size_t start);
