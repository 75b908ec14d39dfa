// xml/xml_document.cc - the declaration, the conversion to UTF-8 and the root of an XML body.
#include "xml/xml_document.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/ascii.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "text/encoding.h"
#include "xml/xml_reader.h"

XmlDeclaration ParseXmlDeclaration(std::string_view text) {
  XmlDeclaration decl;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsXmlSpace(text[i])) ++i;
    const size_t name_start = i;
    while (i < n && !IsXmlSpace(text[i]) && text[i] != '=') ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    while (i < n && IsXmlSpace(text[i])) ++i;
    if (i >= n || text[i] != '=') {
      if (i == name_start) ++i;  // a stray byte: never stall on it
      continue;
    }
    ++i;
    while (i < n && IsXmlSpace(text[i])) ++i;
    std::string_view value;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      const size_t close = text.find(quote, i);
      const size_t end = close == std::string_view::npos ? n : close;
      value = text.substr(i, end - i);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      const size_t value_start = i;
      while (i < n && !IsXmlSpace(text[i])) ++i;
      value = text.substr(value_start, i - value_start);
    }
    if (name == "version") {
      decl.version.emplace(value);
    } else if (name == "encoding") {
      decl.encoding.emplace(value);
    }
  }
  return decl;
}

namespace {

// Reads on to the first start tag; its local name, lower-cased, or nullopt.
std::optional<std::string> RootName(XmlReader& reader, XmlToken& token) {
  for (;;) {
    if (reader.Next(&token)) return std::nullopt;
    switch (token.kind) {
      case XmlTokenKind::StartElement:
        return AsciiLowerString(token.name.local);
      case XmlTokenKind::EndOfDocument:
      case XmlTokenKind::EndElement:
        return std::nullopt;
      case XmlTokenKind::Text:
      case XmlTokenKind::ProcInst:
        break;
    }
  }
}

// Whether every ASCII byte decodes to itself, alone and in any sequence: the encodings
// whose multi-byte sequences all start above 0x7F. Checked on every ASCII byte in a row,
// which stateful decoders (escape sequences) and UTF-16 fail.
bool KeepsAscii(const Encoding* encoding) {
  std::string ascii(128, '\0');
  for (size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
  return DecodeToUtf8(encoding, ascii) == ascii;
}

// True when decoding `text` would give `text` itself, so the body can be read as it is
// instead of being copied: valid UTF-8 under a UTF-8 label, or ASCII under an encoding
// that keeps it.
bool DecodesUnchanged(const Encoding* encoding, std::string_view text) {
  if (EncodingName(encoding) == "UTF-8") return FindInvalidUtf8(text) == std::string_view::npos;
  return scan::AsciiEnd(text.data(), 0, text.size()) == text.size() && KeepsAscii(encoding);
}

// A body taken over to be converted is given back to the system, whole page by whole page,
// as the conversion passes it: a large document in another encoding is then never held twice.
// Those pages read as zeros afterwards, so `done` must be where the decoding has read for good.
void ReleasePages(std::string& text, size_t done) {
  static const uintptr_t kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t lo = (begin + kPage - 1) & ~(kPage - 1);
  const uintptr_t hi = (begin + std::min(done, text.size())) & ~(kPage - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

// The document whose declaration ends just before `rest`, with what follows converted from
// `encoding` to UTF-8. Everything up to the declaration's end stays as written, so the reader
// counts the same lines. A body taken over from `owned` is let go as the conversion reads it.
std::optional<XmlDocument> OpenConverted(std::string_view body, size_t start, size_t rest,
                                         const Encoding* encoding, std::string* owned) {
  XmlDocument doc{body, std::nullopt, {}};
  if (owned != nullptr) {
    std::string input = std::move(*owned);
    owned->clear();
    doc.body = {};
    doc.converted =
        DecodeTailToUtf8(encoding, input, rest, [&input](size_t done) { ReleasePages(input, done); });
  } else {
    doc.converted = DecodeTailToUtf8(encoding, body, rest);
  }
  XmlReader reader(doc.Text().substr(start));
  XmlToken token;
  auto root = RootName(reader, token);
  if (!root) return std::nullopt;
  doc.root = std::move(*root);
  return doc;
}

// Opens the document in `body`. A body to be converted is taken over from `owned` when
// that is given (and holds `body`), so the conversion can let the original go as it reads.
std::optional<XmlDocument> Open(std::string_view body, size_t start, std::string* owned) {
  XmlDocument doc{body, std::nullopt, {}};
  XmlReader reader(body.substr(start));
  XmlToken token;
  if (reader.Next(&token)) return std::nullopt;
  if (token.kind == XmlTokenKind::ProcInst && token.name.local == "xml") {
    const XmlDeclaration decl = ParseXmlDeclaration(token.text);
    if (decl.version && *decl.version != "1.0") return std::nullopt;
    if (decl.encoding && !EqualsIgnoreAsciiCase(*decl.encoding, "utf-8")) {
      // FindEncoding trims ASCII white space and ignores case, as labels are matched; the
      // declaration may also be padded with other white space.
      const Encoding* encoding = FindEncoding(TrimUnicodeSpace(*decl.encoding));
      if (encoding == nullptr) return std::nullopt;
      const size_t close = body.find("?>", start + token.offset);
      if (close == std::string_view::npos) return std::nullopt;
      const size_t rest = close + 2;
      if (!DecodesUnchanged(encoding, body.substr(rest)))
        return OpenConverted(body, start, rest, encoding, owned);
    }
  }
  if (token.kind == XmlTokenKind::StartElement) {
    doc.root = AsciiLowerString(token.name.local);
    return doc;
  }
  if (token.kind != XmlTokenKind::Text && token.kind != XmlTokenKind::ProcInst) {
    return std::nullopt;
  }
  auto root = RootName(reader, token);
  if (!root) return std::nullopt;
  doc.root = std::move(*root);
  return doc;
}

}  // namespace

std::optional<XmlDocument> OpenXmlDocument(std::string_view body, size_t start) {
  return Open(body, start, nullptr);
}

std::optional<XmlDocument> OpenOwnedXmlDocument(std::string& body, size_t start) {
  return Open(body, start, &body);
}
