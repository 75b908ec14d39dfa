// feed/xml_walker.cc - the XML reader as the Atom and RSS readers walk it: bases and URL attributes.
#include "feed/xml_walker.h"

#include <algorithm>
#include <functional>

#include "base/ascii.h"
#include "base/scan.h"
#include "base/utf8.h"

namespace {

bool IsUrlAttribute(std::string_view local) {
  switch (local.size()) {
    case 3:
      return EqualsIgnoreAsciiCase(local, "src") || EqualsIgnoreAsciiCase(local, "uri");
    case 4:
      return EqualsIgnoreAsciiCase(local, "href");
    case 6:
      return EqualsIgnoreAsciiCase(local, "scheme");
    default:
      return false;
  }
}

bool IsNamespaceDeclaration(const XmlName& name) {
  return name.prefix == "xmlns" || (name.prefix.empty() && name.local == "xmlns");
}

}  // namespace

XmlWalker::XmlWalker(std::string_view utf8_document) : reader_(utf8_document) {}

std::optional<Error> XmlWalker::Next() { return Advance(/*text=*/true); }

std::optional<Error> XmlWalker::NextMarkup() { return Advance(/*text=*/false); }

std::optional<Error> XmlWalker::Advance(bool text) {
  // RawContent and Skip close an element without a token; its scopes are kept until
  // here so that Base() still answers for it while its text is being worked on.
  const size_t depth = reader_.Depth();
  // Only elements that declare namespaces leave bindings to undo.
  if (!declaring_depths_.empty() && declaring_depths_.back() > depth) {
    prefixes_.LeaveTo(depth);
    while (!declaring_depths_.empty() && declaring_depths_.back() > depth) declaring_depths_.pop_back();
    known_count_ = known_next_ = 0;
  }
  while (!bases_.empty() && bases_.back().first > depth) bases_.pop_back();
  checked_urls_.clear();
  if (auto err = text ? reader_.Next(&token_) : reader_.NextMarkup(&token_)) return err;
  if (token_.kind == XmlTokenKind::StartElement) EnterElement();
  return std::nullopt;
}

void XmlWalker::EnterElement() {
  // Names are lower-cased for every tag, into storage reused from tag to tag.
  name_.resize(token_.name.local.size());
  scan::LowerAscii(token_.name.local.data(), token_.name.local.size(), name_.data());
  const size_t depth = reader_.Depth();
  // The reader noted while reading the tag whether any attribute declares a namespace.
  if (reader_.DeclaresNamespaces()) {
    prefixes_.Enter(depth, token_.attrs);
    declaring_depths_.push_back(depth);
    known_count_ = known_next_ = 0;
  }
  prefix_ = PrefixOf(token_.name.space);
  // xml:base has a prefix: tags whose attributes have none are passed over at once.
  if (!reader_.HasPrefixedAttributes()) return;
  for (const XmlAttr& attr : token_.attrs) {
    if (attr.name.space != kXmlNamespace || attr.name.local != "base") continue;
    // An unusable xml:base leaves the enclosing base in effect.
    if (attr.value.empty()) continue;
    Result<Url> ref = ParseUrl(attr.value);
    if (!ref.Ok()) continue;
    // Resolved only when a text under it is finished: bases can be as long as the body.
    bases_.emplace_back(depth, std::make_shared<const XmlBase>(Base(), std::move(*ref)));
  }
}

// A feed's elements are in one or two namespaces, its entries' extensions in a few more,
// and the answer changes only with the declarations in scope: the last few answers are
// kept until they change.
std::string_view XmlWalker::PrefixOf(std::string_view space) {
  // Nearly every element's namespace name is a view of the very declaration the last
  // one came from: the same bytes of the document need no comparing. Only a place in
  // the document is a sure sign; decoded names live in storage that is reused.
  for (size_t i = 0; i < known_count_; ++i) {
    if (known_[i].at == space.data() && known_[i].space.size() == space.size()) return known_[i].prefix;
  }
  for (size_t i = 0; i < known_count_; ++i) {
    if (known_[i].space == space) return known_[i].prefix;
  }
  KnownPrefix& slot = known_[known_next_];
  known_next_ = (known_next_ + 1) % known_.size();
  known_count_ = std::min(known_count_ + 1, known_.size());
  const std::string_view doc = reader_.document();
  const std::less_equal<const char*> not_after;
  const bool in_doc = !space.empty() && not_after(doc.data(), space.data()) &&
                      not_after(space.data() + space.size(), doc.data() + doc.size());
  slot.at = in_doc ? space.data() : nullptr;
  slot.space.assign(space);
  // A copy: the answer may be a view of this token, or of a binding that a scope restores.
  slot.prefix.assign(prefixes_.PrefixOf(space));
  return slot.prefix;
}

// Only parsing can fail; resolving a reference that parses cannot, so it waits until
// the value is finished. What parsed is kept for UrlAttribute, which would parse it again;
// a value that is already in its rewritten form is not parsed at all.
std::optional<Error> XmlWalker::CheckUrlAttributes() {
  checked_urls_.clear();
  for (size_t i = 0; i < token_.attrs.size(); ++i) {
    const XmlAttr& attr = token_.attrs[i];
    // The length switch turns most names away before any declaration check.
    if (!IsUrlAttribute(attr.name.local) || IsNamespaceDeclaration(attr.name)) continue;
    // Most values are written in the very form a rewrite would give: nothing to parse.
    if (IsCanonicalAbsoluteUrl(attr.value)) {
      checked_urls_.emplace_back(i, std::nullopt);
      continue;
    }
    Result<Url> ref = ParseUrl(attr.value);
    if (!ref.Ok()) return ref.error;
    checked_urls_.emplace_back(i, std::move(*ref));
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlWalker::Attribute(std::string_view local) const {
  for (const XmlAttr& attr : token_.attrs) {
    if (attr.name.local == local && !IsNamespaceDeclaration(attr.name)) return attr.value;
  }
  return std::nullopt;
}

std::optional<EntryText> XmlWalker::UrlAttribute(std::string_view local) const {
  size_t index = 0;
  while (index < token_.attrs.size() &&
         (token_.attrs[index].name.local != local || IsNamespaceDeclaration(token_.attrs[index].name))) {
    ++index;
  }
  if (index == token_.attrs.size()) return std::nullopt;
  const std::string_view value = token_.attrs[index].value;
  if (std::shared_ptr<const XmlBase> base = Base())
    return EntryText::UrlAgainst(std::string(value), std::move(base));
  // Without a base the rewritten form is the parsed value written out again, or the
  // value itself when it needed no parse.
  for (const auto& [checked, url] : checked_urls_) {
    if (checked == index) return EntryText(url ? url->String() : std::string(value));
  }
  Result<std::string> rewritten = RewriteUrlAttribute(nullptr, value);
  return EntryText(rewritten.Ok() ? std::move(*rewritten) : std::string(value));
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
