// cmd/driver.h - the run sequence: help decision, feed address, passes, closing.
// The passes are handed in, so the sequence can be driven without the network.
// Every path through here ends with exit status 0; only the option parser exits with 2.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "cmd/options.h"
#include "report/passes.h"

/// A pass as the driver calls it: feed address, -n and -o in, its outcome out.
using PassFunction =
    std::function<PassOutcome(std::string_view feed_address, int32_t count, std::string_view output_dir)>;

/// Called once before the first pass with the report files the selected passes may write.
using ConfineFunction = std::function<void(std::span<const std::string> report_paths)>;

struct PassRunners {
  PassFunction releases;
  PassFunction commits;
  ConfineFunction confine = nullptr;  // nullptr: the passes run as they are
};

/// The feed address both passes receive; a suffix is added only when a pass
/// option is set and the address ends in neither feed name.
std::string CompleteFeedAddress(std::string_view repo_url, bool releases, bool commits, bool all);

/// The seven lines of the built-in help.
std::string_view HelpText();

/// Writes the built-in help to standard output.
void PrintHelp();

/// Runs the passes the options select, releases first, stopping after a failed
/// one; closes the commits file, then the releases file. Confines the run first.
void RunSequence(Options options, const PassRunners& passes);
