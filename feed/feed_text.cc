// feed/feed_text.cc - text constructs, RSS texts and dates as the Atom and RSS readers share them.
#include "feed/feed_text.h"

#include <utility>

#include "html/html.h"
#include "text/base64.h"
#include "text/entities.h"
#include "time/date_parser.h"

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";

// The text construct's value before any URL is resolved; `*html` says whether it is HTML,
// whose URLs a base in effect resolves.
std::string DecodeAtomText(std::string_view raw, AtomTextType type, bool* html) {
  // Escaped markup, the common case in a large feed, has no '<' at all: one scan for it
  // answers both questions below for such a text.
  const size_t first_lt = raw.find('<');
  const std::string_view from_lt =
      first_lt == std::string_view::npos ? std::string_view() : raw.substr(first_lt);
  if (from_lt.find(kCdataOpen) != std::string_view::npos) {
    *html = type == AtomTextType::Html || type == AtomTextType::Xhtml || type == AtomTextType::TextXhtml;
    return ProcessCdata(raw);
  }
  switch (type) {
    case AtomTextType::Text:
    case AtomTextType::TextXhtml:
      *html = false;
      return DecodeEntities(raw);
    case AtomTextType::Xhtml:
      *html = true;
      return RemoveWrappingDiv(raw);
    case AtomTextType::Html:
      *html = true;
      return HtmlMayHoldDiv(from_lt) ? DecodeEntities(RemoveWrappingDiv(raw)) : DecodeEntities(raw);
    case AtomTextType::Base64:
      break;
  }
  *html = false;
  if (std::optional<std::string> decoded = DecodeBase64(raw)) return std::move(*decoded);
  return std::string(raw);
}

}  // namespace

// The rows are tested in order: a "text/" type that names xhtml is text, except that CDATA
// content under it counts as HTML; a mode alone, with no type, makes the content Base64.
AtomTextType AtomTextTypeOf(std::string_view type, std::string_view mode) {
  const bool xhtml = type.find("xhtml") != std::string_view::npos;
  if (type == "text" || type.starts_with("text/") || (type.empty() && mode.empty())) {
    return xhtml ? AtomTextType::TextXhtml : AtomTextType::Text;
  }
  if (xhtml) return AtomTextType::Xhtml;
  if (type == "html") return AtomTextType::Html;
  return AtomTextType::Base64;
}

// Resolving means parsing the HTML: it waits for FinishText, which for most entries of a
// large feed is never called.
EntryText ReadAtomText(std::string_view raw, AtomTextType type, std::shared_ptr<const XmlBase> base) {
  bool html = false;
  std::string text = DecodeAtomText(raw, type, &html);
  if (!html) return EntryText(std::move(text));
  return EntryText::HtmlAgainst(std::move(text), std::move(base));
}

std::string FinishAtomText(std::string_view raw, AtomTextType type, const XmlBase* base) {
  bool html = false;
  std::string text = DecodeAtomText(raw, type, &html);
  if (!html || base == nullptr) return text;
  return ResolveHtmlUrls(text, base->Resolved());
}

std::string RssText(std::string_view raw) {
  if (raw.find(kCdataOpen) != std::string_view::npos) return ProcessCdata(raw);
  return DecodeEntities(raw);
}

std::optional<Timestamp> ParseDateUtc(std::string_view text) {
  Result<Timestamp> parsed = ParseDate(text);
  if (!parsed.Ok()) return std::nullopt;
  Timestamp utc = *parsed;
  utc.utc_offset = 0;
  return utc;
}
