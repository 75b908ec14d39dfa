// report/run_passes.h - the passes as the driver calls them: fetch, then report.
// Each prints everything it has to say to standard output; a failed pass has said why.
// Kept apart from passes.h, whose reporting links without the network.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/passes.h"

/// Fetches the releases feed, then reports the first `count` releases into
/// output_dir/releases.atom; fails as the fetch or the report does.
PassOutcome RunReleasesPass(std::string_view feed_address, int32_t count, std::string_view output_dir);

/// Fetches the commits feed derived from `feed_address`, then reports the first
/// `count` commits into output_dir/commits.atom; fails as the fetch or the report does.
PassOutcome RunCommitsPass(std::string_view feed_address, int32_t count, std::string_view output_dir);
