// feed/rss_reader.h - the RSS reader behind ReadFeed: items of a channel first, then items outside it.
// It reads a whole RSS 0.9x, 1.0 or 2.0 document whose kind the caller has already recognised,
// and returns its items in feed order or the message that ends the parse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

/// The items of an RSS document given in UTF-8 from its first byte: those in a channel first,
/// then the rest. Fails with the XML reader's message or a bad URL attribute's.
Result<std::vector<FeedEntry>> ReadRss(std::shared_ptr<const std::string> utf8_document);
