// report/passes.h - the releases pass and the commits pass.
// A pass prints its header and blocks to standard output and writes the blocks to its file;
// on success the caller owns the open file, on failure every message is already printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "feed/records.h"
#include "report/report_file.h"

/// The result of a pass: its open report file on success, nothing on failure.
struct [[nodiscard]] PassOutcome {
  std::optional<ReportFile> file;  // set on success

  bool Ok() const { return file.has_value(); }
};

/// The address the commits pass fetches: the first "releases.atom" becomes
/// "commits.atom"; an address without it is used as it is.
std::string CommitsFeedAddress(std::string_view feed_address);

/// The releases pass's report file for `output_dir`, as the pass opens it.
std::string ReleasesReportPath(std::string_view output_dir);

/// The commits pass's report file for `output_dir`, as the pass opens it.
std::string CommitsReportPath(std::string_view output_dir);

/// The releases pass after its fetch: `fetched` is what GetReleases returned for
/// `feed_address`; everything is printed to `out`. Each record reported is finished
/// (FinishRelease) just before its block and let go once written; the rest never are.
PassOutcome ReportReleases(Result<std::vector<PendingRelease>> fetched, std::string_view feed_address,
                           int32_t count, std::string_view output_dir, std::FILE* out);

/// The commits pass after its fetch; `feed_address` is the one the pass received,
/// before "releases.atom" was replaced.
PassOutcome ReportCommits(Result<std::vector<PendingCommit>> fetched, std::string_view feed_address,
                          int32_t count, std::string_view output_dir, std::FILE* out);
