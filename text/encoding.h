// text/encoding.h - the labels and decoders of the WHATWG Encoding Standard.
// Decoders follow the standard's algorithms: malformed input becomes U+FFFD, never an error.
// Tables are generated from the standard's published index data.
#pragma once

#include <string>
#include <string_view>

struct Encoding;  // one of the standard's encodings; defined in encoding.cc

/// The encoding a label names (ASCII white space trimmed, case ignored); nullptr if none.
const Encoding* FindEncoding(std::string_view label);

/// The encoding's canonical name, such as "windows-1252" or "Shift_JIS" (`encoding` not null).
std::string_view EncodingName(const Encoding* encoding);

/// The whole of `bytes` decoded to UTF-8 (a byte-order mark is not treated specially); never fails.
std::string DecodeToUtf8(const Encoding* encoding, std::string_view bytes);
