// feed/feed_parsers.h - the Atom and RSS parsers behind ReadFeed, and their text rules.
// Each reads a whole document and returns its entries in feed order, or the message
// that ends the parse. Kind recognition has already been done by the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "feed/entry_text.h"
#include "feed/records.h"
#include "time/timestamp.h"
#include "url/url.h"

/// The entries of an Atom document given in UTF-8 from its first byte; the entries'
/// contents wait on the document.
Result<std::vector<FeedEntry>> ReadAtom(std::shared_ptr<const std::string> utf8_document);

/// The items of an RSS 0.9x, 1.0 or 2.0 document: those in a channel first, then the rest.
Result<std::vector<FeedEntry>> ReadRss(std::shared_ptr<const std::string> utf8_document);

/// An Atom text construct's value, from its trimmed raw content and its type and mode
/// (both lower-cased, absent as empty); `base` is the base in effect, or nullptr, against
/// which URLs in HTML are resolved when the value is first read.
EntryText AtomText(std::string_view raw, std::string_view type, std::string_view mode,
                   std::shared_ptr<const XmlBase> base);

/// False when `text` has no "<div" in any letter case, so removing a wrapping div
/// cannot change it and the HTML parser need not be called.
bool HtmlMayHoldDiv(std::string_view text);

/// An RSS element's text from its trimmed raw content: CDATA processing or entity decoding.
std::string RssText(std::string_view raw);

/// The date parser's time for `text` as the same instant in UTC; nullopt when it fails.
std::optional<Timestamp> ParseDateUtc(std::string_view text);
