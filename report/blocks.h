// report/blocks.h - the text blocks a pass prints and writes, and their time text.
// Pure formatting: one record in, the exact bytes of its block out, no I/O.
// Times show in the fixed zone UTC+8 whatever the machine's own zone is.
#pragma once

#include <string>

#include "feed/records.h"
#include "time/timestamp.h"

/// Seconds east of UTC of the display zone; it has no daylight saving.
inline constexpr int64_t kDisplayZoneOffset = 8 * 3600;

/// "YYYY-MM-DD hh:mm:ss" of the instant in the display zone; fractions are cut off.
std::string FormatDisplayTime(const Timestamp& t);

/// The five lines of a release block, the last one empty.
std::string FormatReleaseBlock(const Release& release);

/// The four lines of a commit block, the last one empty.
std::string FormatCommitBlock(const Commit& commit);

/// Appends FormatReleaseBlock's bytes to `*out`.
void AppendReleaseBlock(const Release& release, std::string* out);

/// Appends FormatCommitBlock's bytes to `*out`.
void AppendCommitBlock(const Commit& commit, std::string* out);
