// feed/feed_text.cc - text constructs, links and dates as the Atom and RSS readers share them.
#include "base/ascii.h"
#include "feed/feed_parsers.h"
#include "html/html.h"
#include "text/base64.h"
#include "text/entities.h"
#include "time/date_parser.h"

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";

std::string WithoutWrappingDiv(std::string_view text) {
  if (!HtmlMayHoldDiv(text)) return std::string(text);
  return RemoveWrappingDiv(text);
}

// Resolving means parsing the HTML; it waits until the text is read, which for most
// entries of a large feed is never.
EntryText ResolvedIfBase(std::string html, std::shared_ptr<const XmlBase> base) {
  if (base == nullptr) return EntryText(std::move(html));
  return EntryText(std::move(html), std::move(base), EntryText::Resolution::HtmlUrls);
}

}  // namespace

// Only a "<div" start tag can give the body a div child, so any text without one is
// left alone without parsing it; escaped release notes never have one.
bool HtmlMayHoldDiv(std::string_view text) {
  for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
    if (i + 4 <= text.size() && AsciiLower(text[i + 1]) == 'd' && AsciiLower(text[i + 2]) == 'i' &&
        AsciiLower(text[i + 3]) == 'v') {
      return true;
    }
  }
  return false;
}

EntryText AtomText(std::string_view raw, std::string_view type, std::string_view mode,
                   std::shared_ptr<const XmlBase> base) {
  const bool xhtml = type.find("xhtml") != std::string_view::npos;
  // Escaped markup, the common case in a large feed, has no '<' at all: one scan for it
  // answers both questions below for such a text.
  const size_t first_lt = raw.find('<');
  const std::string_view from_lt =
      first_lt == std::string_view::npos ? std::string_view() : raw.substr(first_lt);
  if (from_lt.find(kCdataOpen) != std::string_view::npos) {
    std::string text = ProcessCdata(raw);
    if (type == "html" || xhtml) return ResolvedIfBase(std::move(text), std::move(base));
    return EntryText(std::move(text));
  }
  if (type == "text" || type.starts_with("text/") || (type.empty() && mode.empty())) {
    return EntryText(DecodeEntities(raw));
  }
  if (xhtml) return ResolvedIfBase(WithoutWrappingDiv(raw), std::move(base));
  if (type == "html") {
    std::string text = HtmlMayHoldDiv(from_lt) ? DecodeEntities(RemoveWrappingDiv(raw)) : DecodeEntities(raw);
    return ResolvedIfBase(std::move(text), std::move(base));
  }
  if (std::optional<std::string> decoded = DecodeBase64(raw)) return EntryText(std::move(*decoded));
  return EntryText(raw);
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
