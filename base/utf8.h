// base/utf8.h - UTF-8 encoding, decoding and Unicode white space.
// Decoding rejects overlong forms, surrogates and code points above U+10FFFF.
// Nothing here allocates except AppendUtf8 growing its string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Writes the UTF-8 form of `cp` (a Unicode scalar value) to out[0..3]; returns the bytes used.
size_t EncodeUtf8(char32_t cp, char* out);

/// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void AppendUtf8(std::string& out, char32_t cp);

/// Decodes the sequence starting at s[pos]; returns -1 for an invalid one.
/// *len receives the bytes used (1 for an invalid sequence).
int32_t DecodeUtf8At(std::string_view s, size_t pos, size_t* len);

/// Offset of the first byte that does not start a valid sequence, or npos.
size_t FindInvalidUtf8(std::string_view s);

/// True for code points with the Unicode White_Space property.
bool IsUnicodeSpace(char32_t cp);

/// `s` without leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view s);
