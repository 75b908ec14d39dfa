#include "feed/xml_walker.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

bool IsUrlAttribute(std::string_view local) {
  return EqualsIgnoreAsciiCase(local, "href") || EqualsIgnoreAsciiCase(local, "src") ||
         EqualsIgnoreAsciiCase(local, "uri") || EqualsIgnoreAsciiCase(local, "scheme");
}

bool IsNamespaceDeclaration(const XmlName& name) {
  return name.prefix == "xmlns" || (name.prefix.empty() && name.local == "xmlns");
}

}  // namespace

XmlWalker::XmlWalker(std::string_view utf8_document) : reader_(utf8_document) {}

std::optional<Error> XmlWalker::Next() {
  // RawContent and Skip close an element without a token; its scopes are kept until
  // here so that Base() still answers for it while its text is being worked on.
  const size_t depth = reader_.Depth();
  prefixes_.LeaveTo(depth);
  while (!bases_.empty() && bases_.back().first > depth) bases_.pop_back();
  rewritten_.clear();
  if (auto err = reader_.Next(&token_)) return err;
  if (token_.kind == XmlTokenKind::StartElement) EnterElement();
  return std::nullopt;
}

void XmlWalker::EnterElement() {
  name_ = AsciiLowerString(token_.name.local);
  const size_t depth = reader_.Depth();
  prefixes_.Enter(depth, token_.attrs);
  for (const XmlAttr& attr : token_.attrs) {
    if (attr.name.space != kXmlNamespace || attr.name.local != "base") continue;
    // An unusable xml:base leaves the enclosing base in effect.
    if (attr.value.empty()) continue;
    Result<Url> ref = ParseUrl(attr.value);
    if (!ref.Ok()) continue;
    Url base = bases_.empty() ? std::move(*ref) : ResolveReference(bases_.back().second, *ref);
    bases_.emplace_back(depth, std::move(base));
  }
}

std::optional<Error> XmlWalker::RewriteUrlAttributes() {
  for (size_t i = 0; i < token_.attrs.size(); ++i) {
    const XmlAttr& attr = token_.attrs[i];
    if (IsNamespaceDeclaration(attr.name) || !IsUrlAttribute(attr.name.local)) continue;
    Result<std::string> value = RewriteUrlAttribute(Base(), attr.value);
    if (!value.Ok()) return value.error;
    rewritten_.emplace_back(i, std::move(*value));
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlWalker::Attribute(std::string_view local) const {
  for (size_t i = 0; i < token_.attrs.size(); ++i) {
    const XmlAttr& attr = token_.attrs[i];
    if (attr.name.local != local || IsNamespaceDeclaration(attr.name)) continue;
    for (const auto& [index, value] : rewritten_) {
      if (index == i) return std::string_view(value);
    }
    return attr.value;
  }
  return std::nullopt;
}

std::optional<Error> XmlWalker::RawContent(std::string_view* raw) {
  if (auto err = reader_.RawInner(raw)) return err;
  *raw = TrimUnicodeSpace(*raw);
  return std::nullopt;
}

std::optional<Error> XmlWalker::Skip() { return reader_.Skip(); }

std::optional<Error> XmlWalker::ExtensionText(std::string* text) {
  text->clear();
  const size_t depth = reader_.Depth();
  for (;;) {
    if (auto err = Next()) return err;
    switch (token_.kind) {
      case XmlTokenKind::Text:
        if (reader_.Depth() == depth) text->append(token_.text);
        break;
      case XmlTokenKind::StartElement:
        if (auto err = Skip()) return err;
        break;
      case XmlTokenKind::EndElement:
      case XmlTokenKind::EndOfDocument:
        if (reader_.Depth() < depth || token_.kind == XmlTokenKind::EndOfDocument) {
          const std::string_view trimmed = TrimUnicodeSpace(*text);
          if (trimmed.size() != text->size()) {
            *text = std::string(trimmed);
          }
          return std::nullopt;
        }
        break;
      case XmlTokenKind::ProcInst:
        break;
    }
  }
}
