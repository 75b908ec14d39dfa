// feed/records.h - what feed reading hands to the report passes.
// Records own their texts (UTF-8) and keep the feed's entry order. A pending record's
// texts may still wait on the document; a pass finishes only the records it reports.
#pragma once

#include <optional>
#include <string>

#include "feed/entry_text.h"
#include "time/timestamp.h"

/// One release as it is reported.
struct Release {
  std::string Tag;      // the entry's title
  std::string Content;  // the entry's content as decoded, usually HTML markup
  std::string URL;      // the entry's link
  Timestamp Date;       // the entry's publication time
};

/// One commit as it is reported.
struct Commit {
  std::string Title;
  std::string URL;
  Timestamp Date;
};

/// A Release before its texts are finished.
struct PendingRelease {
  EntryText Tag;
  EntryText Content;
  EntryText URL;
  Timestamp Date;
};

/// A Commit before its texts are finished.
struct PendingCommit {
  EntryText Title;
  EntryText URL;
  Timestamp Date;
};

/// One entry or item of a feed as the reader leaves it.
struct FeedEntry {
  EntryText title;
  EntryText content;
  EntryText link;
  std::optional<Timestamp> published;
};

/// The release with every text finished (FinishText): decoded, and resolved against its
/// base; `pending` is given up. Never fails; a pass calls it for each record it reports,
/// and for no other.
Release FinishRelease(PendingRelease&& pending);

/// The commit with every text finished, as FinishRelease.
Commit FinishCommit(PendingCommit&& pending);
