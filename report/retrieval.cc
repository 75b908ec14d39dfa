// report/retrieval.cc - one feed address in, the records of one pass out.
#include "report/retrieval.h"

#include <string>
#include <utility>

#include "feed/feed_reader.h"
#include "net/fetch.h"

namespace {

// Records are sized once: a large feed's list would otherwise be held twice as it grows.
size_t DatedCount(const std::vector<FeedEntry>& entries) {
  // Counts exactly the entries that the loops below keep, so the reserved space is neither
  // exceeded nor left over.
  size_t count = 0;
  for (const FeedEntry& entry : entries) count += entry.published.has_value() ? 1 : 0;
  return count;
}

}  // namespace

std::vector<PendingRelease> ReleasesFromEntries(std::vector<FeedEntry> entries) {
  std::vector<PendingRelease> out;
  out.reserve(DatedCount(entries));
  for (FeedEntry& entry : entries) {
    if (!entry.published) continue;
    // The list was taken by value, so its texts can be moved out instead of copied; a caller that
    // still needs its entries passes a copy.
    out.push_back(PendingRelease{std::move(entry.title), std::move(entry.content), std::move(entry.link),
                                 *entry.published});
  }
  return out;
}

std::vector<PendingCommit> CommitsFromEntries(std::vector<FeedEntry> entries) {
  std::vector<PendingCommit> out;
  out.reserve(DatedCount(entries));
  for (FeedEntry& entry : entries) {
    if (!entry.published) continue;
    out.push_back(PendingCommit{std::move(entry.title), std::move(entry.link), *entry.published});
  }
  return out;
}

void InitRetrieval() { InitFetching(); }

Result<std::vector<FeedEntry>> FetchFeed(std::string_view feed_address) {
  Result<std::string> body = FetchBody(feed_address);
  // A failed fetch returns here, before the body is touched, so its error reaches the pass
  // unchanged.
  if (!body.Ok()) return body.error;
  // The body is not needed here any more and is handed over rather than copied.
  return ReadOwnedFeed(std::move(*body));
}

Result<std::vector<PendingRelease>> GetReleases(std::string_view feed_address) {
  Result<std::vector<FeedEntry>> entries = FetchFeed(feed_address);
  if (!entries.Ok()) return entries.error;
  return ReleasesFromEntries(std::move(*entries));
}

// Fetches the address exactly as given. Turning a releases address into the commits one is up to
// the caller, as RunCommitsPass does.
Result<std::vector<PendingCommit>> GetCommits(std::string_view feed_address) {
  Result<std::vector<FeedEntry>> entries = FetchFeed(feed_address);
  if (!entries.Ok()) return entries.error;
  return CommitsFromEntries(std::move(*entries));
}
