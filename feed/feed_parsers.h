// feed/feed_parsers.h - the Atom and RSS parsers behind ReadFeed.
// Each reads a whole document and returns its entries in feed order, or the message
// that ends the parse. Kind recognition has already been done by the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

/// The entries of an Atom document given in UTF-8 from its first byte; the entries'
/// contents wait on the document.
Result<std::vector<FeedEntry>> ReadAtom(std::shared_ptr<const std::string> utf8_document);

/// The items of an RSS 0.9x, 1.0 or 2.0 document: those in a channel first, then the rest.
Result<std::vector<FeedEntry>> ReadRss(std::shared_ptr<const std::string> utf8_document);
