// feed/entry_text.h - an entry's text, with URLs resolved against its xml:base only when read.
// A base can be as long as the body and apply to every entry, so entries share it and the
// resolved text is made once, for the entries that are actually read.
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

/// A text of an entry or record. It is either final, or waits for its URLs to be
/// resolved against a base: the first read resolves and keeps the result.
class EntryText {
 public:
  /// How a waiting text is resolved against its base.
  enum class Resolution { UrlAttribute, HtmlUrls };

  EntryText() = default;
  EntryText(std::string text) : text_(std::move(text)) {}  // NOLINT: texts convert freely
  EntryText(const char* text) : text_(text) {}             // NOLINT
  EntryText(std::string_view text) : text_(text) {}        // NOLINT

  /// `text` to be resolved against `base` (nullptr: it is final as it stands).
  EntryText(std::string text, std::shared_ptr<const XmlBase> base, Resolution how);

  /// The final text; resolves a waiting text first.
  std::string_view View() const;
  operator std::string_view() const { return View(); }  // NOLINT
  /// The final text, moved out.
  std::string Take() &&;

  size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }
  bool starts_with(std::string_view prefix) const { return View().starts_with(prefix); }

  friend bool operator==(const EntryText& a, const EntryText& b) { return a.View() == b.View(); }
  template <class T>
  requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, EntryText>) friend bool
  operator==(const EntryText& a, const T& b) {
    return a.View() == std::string_view(b);
  }

 private:
  void Resolve() const;

  mutable std::string text_;
  mutable std::shared_ptr<const XmlBase> base_;  // set while the text waits
  Resolution how_ = Resolution::UrlAttribute;
};

/// Prints the final text (for test failure messages).
std::ostream& operator<<(std::ostream& os, const EntryText& text);
