// text/encoding.h - the labels and decoders of the WHATWG Encoding Standard.
// Malformed input becomes U+FFFD, never an error: a decoder needs nothing but its bytes.
// The tables are generated (text/encoding_*.inc): change the generator, never a table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct Encoding;  // one of the encodings the labels name; defined in encoding.cc

/// The encoding a label names (ASCII white space trimmed, case ignored); nullptr if none.
const Encoding* FindEncoding(std::string_view label);

/// The encoding's canonical name, such as "windows-1252" or "Shift_JIS" (`encoding` not null).
std::string_view EncodingName(const Encoding* encoding);

/// The whole of `bytes` decoded to UTF-8 (a byte-order mark is not treated specially); never fails.
std::string DecodeToUtf8(const Encoding* encoding, std::string_view bytes);

/// Called as a decoding moves on, with how much of its input, from the first byte, it has
/// read for good: the input's owner may give that much back.
using DecodedUpTo = std::function<void(size_t)>;

/// `text` with its bytes from `from` on decoded as by DecodeToUtf8 and those before kept as
/// they are. It decodes `piece` bytes or so at a time and tells `decoded` after each, so that
/// an owner letting the input go behind it never holds the input and the output both whole
/// (ISO-2022-JP and UTF-16 keep their state across lines and are decoded in one piece).
std::string DecodeTailToUtf8(const Encoding* encoding, std::string_view text, size_t from,
                             const DecodedUpTo& decoded = {}, size_t piece = size_t{1} << 20);
