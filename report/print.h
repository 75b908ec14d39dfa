// report/print.h - the one way the program writes its own texts to a stream.
// Every print is flushed at once and never reported; on a terminal, control characters
// are shown as escapes, so that a feed's text cannot drive the user's terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// `text` with every C0 control but line feed and tab, and DEL, written as \xHH,
/// and every C1 control (U+0080 to U+009F) as \u00HH; all other bytes stay.
std::string EscapeControls(std::string_view text);

/// Writes `text` to `out` and flushes it, ignoring errors; on standard output that is a
/// terminal, the text goes out through EscapeControls.
void Print(std::FILE* out, std::string_view text);
