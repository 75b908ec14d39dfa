// feed/feed_parsers.h - the three parsers behind ReadFeed, one per feed kind.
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

/// The items of a JSON Feed body, from its first byte; fails with the JSON reader's message.
Result<std::vector<FeedEntry>> ReadJsonFeed(std::string_view body);

/// How the one-pass JSON reader looks at strings: with the target's vector instructions
/// (SSE2, NEON) where it has them, or eight bytes to a word; the results are the same.
enum class JsonScan { Vector, Portable };

/// The items of a JSON Feed body that is white space, one object and white space, read in
/// one pass; nullopt for any other body (ReadJsonFeed then gives the exact message).
std::optional<std::vector<FeedEntry>> ReadWellFormedJsonFeed(std::shared_ptr<const std::string> body,
                                                             JsonScan scan = JsonScan::Vector);

/// The text of a JSON string that ReadWellFormedJsonFeed has checked, quotes included.
std::string UnescapeJsonString(std::string_view quoted, JsonScan scan = JsonScan::Vector);

/// True when `text` begins with one complete, well-formed JSON object.
bool StartsWithJsonObject(std::string_view text);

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

/// The time of a JSON Feed item's "date_published", held as the date parser returns it;
/// nullopt when the text is empty or not a date.
std::optional<Timestamp> JsonPublishedTime(std::string_view date_published);
