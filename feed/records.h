// feed/records.h - what feed reading hands to the report passes.
// Records own their texts (UTF-8) and keep the feed's entry order.
// A FeedEntry without a publication time never becomes a record.
#pragma once

#include <optional>
#include <string>

#include "time/timestamp.h"

struct Release {
  std::string Tag;      // the entry's title
  std::string Content;  // the entry's content as decoded, usually HTML markup
  std::string URL;      // the entry's link
  Timestamp Date;       // the entry's publication time
};

struct Commit {
  std::string Title;
  std::string URL;
  Timestamp Date;
};

/// One entry or item of a feed as the reader decodes it.
struct FeedEntry {
  std::string title;
  std::string content;
  std::string link;
  std::optional<Timestamp> published;
};
