// feed/entry_text.h - an entry's text as a reader leaves it: final, or what finishes it.
// Decoding a content and resolving URLs against an xml:base wait for FinishText, which is
// called for the texts that are reported: most entries of a large feed never are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

/// One xml:base in effect: its reference, resolved against the enclosing base on first use.
/// A base can be as long as the body and in effect for every entry: the texts under it
/// share it, and the first one finished resolves it for all of them.
class XmlBase {
 public:
  /// A base written as `ref`, inside the base `parent` (nullptr at the top).
  XmlBase(std::shared_ptr<const XmlBase> parent, Url ref);
  /// Unlinks the chain above without recursion: it is as long as the document is deep.
  ~XmlBase();
  XmlBase(const XmlBase&) = delete;
  XmlBase& operator=(const XmlBase&) = delete;

  /// The base as an absolute (or outermost) URL; resolved once, without recursion.
  const Url& Resolved() const;

 private:
  mutable std::shared_ptr<const XmlBase> parent_;  // dropped once resolved
  Url ref_;
  mutable std::optional<Url> resolved_;
};

/// What an Atom text construct's type and mode make of its content (see AtomTextTypeOf).
enum class AtomTextType : uint8_t {
  Text,       // "text", "text/..." or neither attribute: entities decoded
  TextXhtml,  // a "text/..." type naming xhtml: as Text, but CDATA content is HTML
  Html,       // "html": decoded to HTML
  Xhtml,      // any other type naming xhtml: the markup as written
  Base64,     // anything else: Base64-decoded when it can be
};

/// A text of an entry or record. `kind` says what FinishText does to make it final; the
/// fields it names are set, the others stay empty.
struct EntryText {
  enum class Kind : uint8_t {
    Final,         // `text` as it stands
    UrlAttribute,  // `text`, a URL attribute that parsed, rewritten against `base`
    HtmlUrls,      // `text`, HTML whose URLs are resolved against `base`
    AtomText,      // `raw`, an Atom text construct read as `atom_type` says, under `base` or none
    RssText,       // `raw`, an RSS element's text
    JsonString,    // `raw`, a checked JSON string with its quotes
  };

  Kind kind = Kind::Final;
  AtomTextType atom_type = AtomTextType::Text;
  std::string text;
  std::string_view raw;                         // trimmed raw content, inside `document`
  std::shared_ptr<const std::string> document;  // keeps `raw` alive
  std::shared_ptr<const XmlBase> base;          // the base in effect where the text was read

  /// An empty final text.
  EntryText() = default;
  /// A final text.
  explicit EntryText(std::string final_text) : text(std::move(final_text)) {}

  /// The URL attribute `value` (already checked) against `base`; final when `base` is nullptr.
  static EntryText UrlAgainst(std::string value, std::shared_ptr<const XmlBase> base);

  /// HTML whose URLs are resolved against `base`; final as it stands when `base` is nullptr.
  static EntryText HtmlAgainst(std::string html, std::shared_ptr<const XmlBase> base);

  /// The Atom text construct whose trimmed raw content is `raw`, inside `document`, under
  /// `base` (or nullptr).
  static EntryText DeferredAtomText(std::shared_ptr<const std::string> document, std::string_view raw,
                                    AtomTextType type, std::shared_ptr<const XmlBase> base);

  /// The RSS text whose trimmed raw content is `raw`, inside `document`.
  static EntryText DeferredRssText(std::shared_ptr<const std::string> document, std::string_view raw);

  /// The JSON string `quoted` (quotes included, already checked), inside `document`.
  static EntryText DeferredJsonString(std::shared_ptr<const std::string> document, std::string_view quoted);
};

/// The final text: decoded from the document, and its URLs resolved against its base, as
/// `text.kind` says. Never fails: what cannot be resolved stays as it was read.
std::string FinishText(const EntryText& text);

/// FinishText for a text that is given up: a final text is moved out, not copied.
std::string FinishText(EntryText&& text);
