// base/quote.h - how texts from outside stand inside messages.
// Quote writes a text in double quotes with backslash escapes, so that any byte
// sequence reads unambiguously on one line; RedactPassword hides a password; PositionOf
// says where in a document a fault stands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// `s` in double quotes: \" and \\ for quotes and backslashes, \n-style escapes for
/// the usual control characters, \xNN for other control bytes and invalid UTF-8,
/// \uXXXX or \UXXXXXXXX for other non-printable characters; printable text stays.
std::string Quote(std::string_view s);

/// `address` ("scheme://...", "//...", or "scheme:" with fewer or more slashes) with the
/// password of its user information replaced by "***"; the rest stands as given. Without a
/// password it comes back unchanged.
std::string RedactPassword(std::string_view address);

/// Where a byte of a document stands, both counted from 1: its line (a line feed ends one,
/// a carriage return alone does not) and its column in bytes.
struct TextPosition {
  size_t line;
  size_t column;
};

/// The position of the byte at `offset` in `text`; an offset past the end stands on the last line.
TextPosition PositionOf(std::string_view text, size_t offset);
