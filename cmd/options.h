// cmd/options.h - the six command-line options and their parser.
// ParseOptions is pure: it returns the options, a help request or an error line,
// and leaves printing and exiting to main; UsageText is the listing both print.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// The parsed option values; the defaults are the values when an option is absent.
struct Options {
  std::string RepoURL;    // -u, as typed
  bool Releases = false;  // -r
  bool Commits = false;   // -c
  bool All = false;       // -all
  int32_t Count = 1;      // -n
  std::string OutputDir;  // -o
};

enum class ParseStatus { Run, Help, Error };

struct [[nodiscard]] ParseOutcome {
  ParseStatus status = ParseStatus::Run;
  Options options;    // meaningful for Run
  std::string error;  // the error line without its line break, for Error
};

/// Reads the arguments after the program name; parsing stops at the first
/// argument that is not an option, or after "--".
ParseOutcome ParseOptions(std::span<const std::string_view> args);

/// The usage listing, every line ended by "\n", headed "Usage of PROGRAM:".
std::string UsageText(std::string_view program_name);

/// The value of -n in integer-literal notation; fails with "parse error" or
/// "value out of range".
struct Int32Parse {
  int32_t value = 0;
  std::string_view reason;  // empty on success
};
Int32Parse ParseInt32(std::string_view text);
