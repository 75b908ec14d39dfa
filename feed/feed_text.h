// feed/feed_text.h - text constructs, RSS texts and dates as the Atom and RSS readers share them.
// Decoding never fails: malformed detail stays as it was read. Raw contents are given
// trimmed; type and mode attribute values lower-cased, an absent one as empty.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/entry_text.h"
#include "time/timestamp.h"

/// How a text construct with these `type` and `mode` values is read; never fails.
AtomTextType AtomTextTypeOf(std::string_view type, std::string_view mode);

/// A text construct decoded now, its URLs resolved against `base` (or nullptr) only when
/// it is finished; for texts that every entry needs, such as titles.
EntryText ReadAtomText(std::string_view raw, AtomTextType type, std::shared_ptr<const XmlBase> base);

/// A text construct decoded, and its URLs in HTML resolved against `base` (or nullptr).
std::string FinishAtomText(std::string_view raw, AtomTextType type, const XmlBase* base);

/// An RSS element's text from its trimmed raw content: CDATA processing or entity decoding.
std::string RssText(std::string_view raw);

/// The date parser's time for `text` as the same instant in UTC; nullopt when it fails.
std::optional<Timestamp> ParseDateUtc(std::string_view text);
