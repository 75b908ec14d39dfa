// report/run_passes.cc - the passes as the driver calls them: fetch, then report.
#include "report/run_passes.h"

#include <cstdio>

#include "report/retrieval.h"

PassOutcome RunReleasesPass(std::string_view feed_address, int32_t count, std::string_view output_dir) {
  return ReportReleases(GetReleases(feed_address), feed_address, count, output_dir, stdout);
}

PassOutcome RunCommitsPass(std::string_view feed_address, int32_t count, std::string_view output_dir) {
  return ReportCommits(GetCommits(CommitsFeedAddress(feed_address)), feed_address, count, output_dir, stdout);
}
