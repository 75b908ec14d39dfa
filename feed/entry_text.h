// feed/entry_text.h - an entry's text, decoded and resolved against its xml:base when first read.
// A base can be as long as the body and apply to every entry, and contents are most of a
// feed: entries share bases and the document, and only the texts actually read are made.
#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

/// One xml:base in effect: its reference, resolved against the enclosing base on first use.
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

/// A text of an entry or record. It is either final, or waits to be decoded from the
/// document that holds it or to have its URLs resolved against a base: the first read
/// does that work and keeps the result. Most entries of a large feed are never read.
class EntryText {
 public:
  /// How a waiting text is resolved against its base.
  enum class Resolution { UrlAttribute, HtmlUrls };

  /// An empty text.
  EntryText() = default;
  /// A final text; texts convert freely, so records can be written as plain values.
  EntryText(std::string text) : text_(std::move(text)) {}  // NOLINT
  EntryText(const char* text) : text_(text) {}             // NOLINT
  EntryText(std::string_view text) : text_(text) {}        // NOLINT

  /// `text` to be resolved against `base` (nullptr: it is final as it stands).
  EntryText(std::string text, std::shared_ptr<const XmlBase> base, Resolution how);

  /// The Atom text construct whose trimmed raw content is `raw`, inside `document`; `type`
  /// and `mode` lower-cased; decoded (and resolved against `base`) when first read.
  static EntryText DeferredAtomText(std::shared_ptr<const std::string> document, std::string_view raw,
                                    std::string type, std::string mode, std::shared_ptr<const XmlBase> base);

  /// The RSS text whose trimmed raw content is `raw`, inside `document`, decoded when first read.
  static EntryText DeferredRssText(std::shared_ptr<const std::string> document, std::string_view raw);

  /// The JSON string `quoted` (quotes included, already checked), inside `document`,
  /// unescaped when first read.
  static EntryText DeferredJsonString(std::shared_ptr<const std::string> document, std::string_view quoted);

  /// The final text; does the waiting work first.
  std::string_view View() const;
  /// View(), so that a text reads wherever a string_view does.
  operator std::string_view() const { return View(); }  // NOLINT
  /// The final text, moved out.
  std::string Take() &&;

  /// As for the final text.
  size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }
  bool starts_with(std::string_view prefix) const { return View().starts_with(prefix); }

  /// Texts compare by their final texts, with each other and with strings.
  friend bool operator==(const EntryText& a, const EntryText& b) { return a.View() == b.View(); }
  template <class T>
  requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, EntryText>) friend bool
  operator==(const EntryText& a, const T& b) {
    return a.View() == std::string_view(b);
  }

 private:
  struct Pending;
  void Finish() const;

  mutable std::string text_;
  mutable std::shared_ptr<const Pending> pending_;  // set while the text waits
};

/// Prints the final text (for test failure messages).
std::ostream& operator<<(std::ostream& os, const EntryText& text);
