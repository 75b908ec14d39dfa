// text/base64.h - strict standard Base64 (A-Z, a-z, 0-9, "+" and "/", "=" padding required).
// Line breaks are ignored; any other stray byte or a missing pad makes the text invalid.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The decoded bytes, or nullopt when `text` is not valid padded Base64.
std::optional<std::string> DecodeBase64(std::string_view text);
