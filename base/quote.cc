// base/quote.cc - how texts from outside stand inside messages.
#include "base/quote.h"

#include <algorithm>
#include <cstdint>

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

// Characters that would not show as themselves: controls, format characters,
// separators other than the ASCII space, surrogates, private use, noncharacters.
bool IsPrintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
  if (cp == 0x061C || cp == 0x1680 || cp == 0x180E || cp == 0x3000 || cp == 0xFEFF) return false;
  if ((cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F)) {
    return false;
  }
  if ((cp >= 0xD800 && cp <= 0xF8FF) || (cp >= 0xFFF0 && cp <= 0xFFFB)) return false;
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return false;
  if ((cp >= 0xE0000 && cp <= 0xE007F) || cp >= 0xF0000) return false;
  return true;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(LowerHexDigit(value >> shift));
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    const int32_t cp = DecodeUtf8At(s, i, &len);
    if (cp < 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (IsPrintable(static_cast<char32_t>(cp))) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          AppendHex(out, static_cast<uint32_t>(cp), 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          AppendHex(out, static_cast<uint32_t>(cp), 4);
        } else {
          out += "\\U";
          AppendHex(out, static_cast<uint32_t>(cp), 8);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

namespace {

// Where the user information of `address` would begin: after a leading "//" (a reference
// without a scheme), or after "scheme:" and the slashes that follow it; npos when it has no
// scheme. An address without its two slashes ("http:/u:p@h", "http:u:p@h") holds no user
// information by URL grammar, but whoever wrote it meant a password there all the same.
size_t UserInfoStart(std::string_view address) {
  if (address.starts_with("//")) return 2;
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::string_view::npos;
  for (size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool ok = IsAsciiAlpha(c) || (i > 0 && (IsAsciiDigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::string_view::npos;  // the ":" is inside a path or query
  }
  return address.find_first_not_of('/', colon + 1);
}

bool IsFetchedScheme(std::string_view scheme) {
  return EqualsIgnoreAsciiCase(scheme, "http") || EqualsIgnoreAsciiCase(scheme, "https");
}

}  // namespace

std::string RedactPassword(std::string_view address) {
  const size_t authority = UserInfoStart(address);
  if (authority == std::string_view::npos) return std::string(address);
  const size_t authority_end = address.find_first_of("/?#", authority);
  const std::string_view auth =
      address.substr(authority, authority_end == std::string_view::npos ? std::string_view::npos
                                                                        : authority_end - authority);
  // The last "@" ends the user information: a password may itself hold "@".
  const size_t at = auth.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const size_t colon = auth.substr(0, at).find(':');
  size_t secret = authority + colon + 1;
  if (colon == std::string_view::npos) {
    // "user:pass@host/feed" reads by URL grammar as the scheme "user" and a path, but a
    // name that is no scheme this program fetches, right before a text that ends in "@",
    // is what a user writes as a name and a password.
    const bool scheme_is_a_name =
        authority == address.find(':') + 1 && !IsFetchedScheme(address.substr(0, authority - 1));
    if (!scheme_is_a_name) return std::string(address);
    secret = authority;
  }
  std::string out(address.substr(0, secret));
  out += "***";
  out.append(address.substr(authority + at));
  return out;
}

TextPosition PositionOf(std::string_view text, size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  const auto line_feeds = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  return TextPosition{line_feeds + 1, offset - line_start + 1};
}
