// feed/records.h - what feed reading hands to the report passes.
// Records own their texts (UTF-8) and keep the feed's entry order.
// A FeedEntry without a publication time never becomes a record.
#pragma once

#include <optional>

#include "feed/entry_text.h"
#include "time/timestamp.h"

// Texts under an xml:base are resolved when first read, so only reported records pay.
struct Release {
  EntryText Tag;      // the entry's title
  EntryText Content;  // the entry's content as decoded, usually HTML markup
  EntryText URL;      // the entry's link
  Timestamp Date;     // the entry's publication time
};

struct Commit {
  EntryText Title;
  EntryText URL;
  Timestamp Date;
};

/// One entry or item of a feed as the reader decodes it.
struct FeedEntry {
  EntryText title;
  EntryText content;
  EntryText link;
  std::optional<Timestamp> published;
};
