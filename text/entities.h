// text/entities.h - HTML character references and CDATA sections in feed text.
// Decoding never fails: anything that is not a reference stays as written.
// The named references are the full HTML5 table, legacy names without ";" included.
#pragma once

#include <string>
#include <string_view>

/// One of the five names XML itself defines, with its ";", and the character it stands for.
struct XmlNamedRef {
  std::string_view name;
  char value;
};

/// The five, in the order they are met in release notes, most often first.
inline constexpr XmlNamedRef kXmlNamedRefs[] = {
    {"quot;", '"'}, {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''},
};

/// The XML name that `rest`, the text after a "&", starts with; nullptr when none.
constexpr const XmlNamedRef* XmlNamedRefAt(std::string_view rest) {
  for (const XmlNamedRef& ref : kXmlNamedRefs) {
    if (rest.starts_with(ref.name)) return &ref;
  }
  return nullptr;
}

/// Decodes references left to right, each once. A space between a "&" and the next
/// ";" stops decoding: the rest of the text stays as written.
std::string DecodeEntities(std::string_view text);

/// Appends the decoding of one reference `ref`, written from "&" through ";",
/// by the HTML5 rules; a stretch that is no reference is appended as written.
void AppendCharRef(std::string_view ref, std::string* out);

/// CDATA sections contribute their contents as they stand; the text around them is
/// entity-decoded. A "<![CDATA[" without "]]>" after it is plain text.
std::string ProcessCdata(std::string_view text);
