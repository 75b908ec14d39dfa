// report/retrieval.h - one feed address in, the records of one pass out.
// Prints nothing: on failure the error goes back to the pass, which owns the output.
// Entries without a publication time are dropped here, silently, in feed order; the
// records' texts are finished (FinishRelease) by the pass, for the records it reports.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

/// Starts the network libraries for the process (see InitFetching). Call it once, first, before
/// anything else could touch them; a fetch works without it, only slower.
void InitRetrieval();

/// Fetches and reads the feed; every entry with a time becomes a PendingRelease.
Result<std::vector<PendingRelease>> GetReleases(std::string_view feed_address);

/// Fetches and reads the feed; every entry with a time becomes a PendingCommit.
Result<std::vector<PendingCommit>> GetCommits(std::string_view feed_address);

/// The PendingRelease of every entry that has a publication time, in feed order.
std::vector<PendingRelease> ReleasesFromEntries(std::vector<FeedEntry> entries);

/// The PendingCommit of every entry that has a publication time, in feed order.
std::vector<PendingCommit> CommitsFromEntries(std::vector<FeedEntry> entries);

/// Fetch, recognise and read, in that order.
Result<std::vector<FeedEntry>> FetchFeed(std::string_view feed_address);
