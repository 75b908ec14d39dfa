// feed/feed_reader.h - recognises Atom, RSS and JSON Feed and reads their entries.
// Pure: takes a whole body, returns entries in feed order (RSS: channel items first).
// Malformed detail degrades; only broken XML/JSON or a bad URL attribute fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

enum class FeedKind { Unknown, Atom, Rss, Json };

/// The kind of document `body` holds, judged from its first bytes and root.
FeedKind DetectFeedKind(std::string_view body);

/// Every entry of the document; fails with "Failed to detect feed type" or the
/// parser's message.
Result<std::vector<FeedEntry>> ReadFeed(std::string_view body);

/// ReadFeed on a body it takes over: the entries' contents are decoded from it only when
/// read, so it stays alive as long as they do, and nothing else is copied.
Result<std::vector<FeedEntry>> ReadOwnedFeed(std::string body);
