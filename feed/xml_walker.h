// feed/xml_walker.h - the lenient XML reader as the Atom and RSS readers use it.
// Keeps namespace prefixes and xml:base scoped to elements, checks URL attributes and
// hands out raw and extension text. Every error it returns ends the whole parse.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "feed/entry_text.h"
#include "feed/namespaces.h"
#include "url/url.h"
#include "xml/xml_reader.h"

class XmlWalker {
 public:
  explicit XmlWalker(std::string_view utf8_document);

  /// Reads the next token. A start tag's namespace declarations and xml:base take
  /// effect at once; scopes of elements closed since the last call are dropped first.
  [[nodiscard]] std::optional<Error> Next();

  /// Next() past any Text tokens: the next token of another kind.
  [[nodiscard]] std::optional<Error> NextMarkup();

  /// The token that the last Next() read.
  const XmlToken& token() const { return token_; }

  /// Number of elements open after the last operation.
  size_t Depth() const { return reader_.Depth(); }

  /// The current start tag's local name, lower-cased.
  const std::string& Name() const { return name_; }

  /// The prefix that the current start tag's namespace maps to.
  std::string_view Prefix() const { return prefix_; }

  /// True when the current start tag is an extension element.
  bool IsExtension() const { return IsExtensionPrefix(Prefix()); }

  /// Checks that the current start tag's href, src, uri and scheme attributes parse as
  /// URL references; fails with the URL parser's message on the first that does not.
  /// Their rewritten values come from UrlAttribute().
  [[nodiscard]] std::optional<Error> CheckUrlAttributes();

  /// The current start tag's attribute of this exact local name as written, or nullopt.
  std::optional<std::string_view> Attribute(std::string_view local) const;

  /// A checked URL attribute of this exact local name: rewritten now without a base, and
  /// against the base in effect when it is finished; nullopt when the tag has none.
  std::optional<EntryText> UrlAttribute(std::string_view local) const;

  /// The base in effect for the current element, or nullptr; shared, never copied.
  std::shared_ptr<const XmlBase> Base() const { return bases_.empty() ? nullptr : bases_.back().second; }

  /// Right after a start tag: its raw content trimmed of Unicode white space; consumes
  /// the element. The view holds until the next call.
  [[nodiscard]] std::optional<Error> RawContent(std::string_view* raw);

  /// Right after a start tag: passes over the element and everything inside it.
  [[nodiscard]] std::optional<Error> Skip();

  /// Right after a start tag: the character data directly inside the element, joined and
  /// trimmed (child elements add nothing); consumes the element.
  [[nodiscard]] std::optional<Error> ExtensionText(std::string* text);

 private:
  std::optional<Error> Advance(bool text);
  void EnterElement();
  std::string_view PrefixOf(std::string_view space);

  XmlReader reader_;
  XmlToken token_;
  std::string name_;
  std::string_view prefix_;  // of the current start tag
  PrefixMap prefixes_;
  std::vector<size_t> declaring_depths_;  // of the open elements that declare namespaces
  struct KnownPrefix {
    const char* at = nullptr;  // where that name stands in the document, if it does
    std::string space;         // a namespace name looked up
    std::string prefix;        // and the prefix it maps to
  };
  std::array<KnownPrefix, 4> known_;  // the first known_count_ still hold
  size_t known_count_ = 0;
  size_t known_next_ = 0;  // the entry that the next new answer replaces
  // (attribute index, parsed value; nullopt when the value is its own rewritten form)
  std::vector<std::pair<size_t, std::optional<Url>>> checked_urls_;
  std::vector<std::pair<size_t, std::shared_ptr<const XmlBase>>> bases_;  // (depth, base) innermost last
};

/// Walks a whole document for a format reader. `reader.OpenRoot()` takes up the first
/// root element; `reader.Child()` every start tag while a role is open
/// (`reader.HasOpenRole()`); `reader.CloseTo(depth)` runs after each element that ends,
/// and with 0 at the end. Later root elements are passed over whole.
template <class Reader>
[[nodiscard]] std::optional<Error> WalkDocument(XmlWalker& xml, Reader& reader) {
  bool root_seen = false;
  for (;;) {
    // Character data between the tags matters to no reader here: it is passed over.
    if (auto err = xml.NextMarkup()) return err;
    switch (xml.token().kind) {
      case XmlTokenKind::EndOfDocument:
        reader.CloseTo(0);
        return std::nullopt;
      case XmlTokenKind::EndElement:
        reader.CloseTo(xml.Depth());
        break;
      case XmlTokenKind::Text:
      case XmlTokenKind::ProcInst:
        break;
      case XmlTokenKind::StartElement:
        if (!reader.HasOpenRole()) {
          if (root_seen) {
            if (auto err = xml.Skip()) return err;
            break;
          }
          root_seen = true;
          reader.OpenRoot();
          break;
        }
        if (auto err = reader.Child()) return err;
        reader.CloseTo(xml.Depth());
        break;
    }
  }
}
