// url/url.cc - URL references: parsing, resolution against a base, normalised text.
#include "url/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"

namespace {

constexpr bool IsUnreserved(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr bool IsSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

constexpr bool IsSchemeChar(char c) { return IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

constexpr bool IsNonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The parts of a URL that String() writes from decoded text; each lets a
// different set of characters stand unescaped.
enum class Part { kUser, kPassword, kHost, kPath, kFragment };

constexpr bool AllowedRaw(char c, Part part) {
  if (IsUnreserved(c) || IsSubDelim(c)) return true;
  switch (part) {
    case Part::kUser:
      return false;
    case Part::kPassword:
      return c == ':';
    // The host is kept as written, escapes and internationalised names included.
    case Part::kHost:
      return c == ':' || c == '[' || c == ']' || c == '%' || IsNonAscii(c);
    case Part::kPath:
      return c == ':' || c == '@' || c == '/';
    case Part::kFragment:
      return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

constexpr bool IsEscapeAt(std::string_view s, size_t i) {
  return i + 2 < s.size() && s[i] == '%' && IsAsciiHexDigit(s[i + 1]) && IsAsciiHexDigit(s[i + 2]);
}

// The escape as written at s[i], for the message: "%" and at most two more bytes.
std::string_view EscapeAsWritten(std::string_view s, size_t i) { return s.substr(i, 3); }

// Decodes every %XX. On a "%" without two hex digits returns nullopt and leaves
// its offset in *bad. A base path can be as long as the document and is decoded for
// every reference resolved against it: the text between escapes is copied whole.
std::optional<std::string> Unescape(std::string_view s, size_t* bad) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0;;) {
    const size_t escape = s.find('%', i);
    if (escape == std::string_view::npos) {
      out.append(s.substr(i));
      return out;
    }
    out.append(s.substr(i, escape - i));
    if (!IsEscapeAt(s, escape)) {
      if (bad != nullptr) *bad = escape;
      return std::nullopt;
    }
    out.push_back(static_cast<char>(HexDigitValue(s[escape + 1]) * 16 + HexDigitValue(s[escape + 2])));
    i = escape + 3;
  }
}

// Byte classes for IsCanonicalAbsoluteUrl: what may stand raw where, in the normalised text.
enum : uint8_t { kSchemeRest = 1, kHostByte = 2, kPathRaw = 4, kFragmentRaw = 8 };

constexpr std::array<uint8_t, 256> MakeCanonicalClasses() {
  std::array<uint8_t, 256> classes{};
  for (int i = 0; i < 128; ++i) {
    const char c = static_cast<char>(i);
    uint8_t v = 0;
    if ((c >= 'a' && c <= 'z') || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') v |= kSchemeRest;
    if (IsUnreserved(c)) v |= kHostByte;
    if (AllowedRaw(c, Part::kPath)) v |= kPathRaw;
    if (AllowedRaw(c, Part::kFragment)) v |= kFragmentRaw;
    classes[static_cast<size_t>(i)] = v;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kCanonicalClasses = MakeCanonicalClasses();

bool HasClass(char c, uint8_t cls) { return (kCanonicalClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// Passes over bytes of class `cls` and valid %XX escapes from s[*i]; false at an invalid escape.
bool PassRaw(std::string_view s, size_t* i, uint8_t cls) {
  size_t k = *i;
  while (k < s.size()) {
    if (HasClass(s[k], cls)) {
      ++k;
    } else if (s[k] == '%' && IsEscapeAt(s, k)) {
      k += 3;
    } else if (s[k] == '%') {
      return false;
    } else {
      break;
    }
  }
  *i = k;
  return true;
}

// The path of a text that IsCanonicalAbsoluteUrl accepts: from the first "/" after the
// host up to the query or fragment.
std::string_view CanonicalPath(std::string_view text) {
  size_t begin = text.find("://") + 3;
  while (begin < text.size() && text[begin] != '/' && text[begin] != '?' && text[begin] != '#') ++begin;
  size_t end = begin;
  while (end < text.size() && text[end] != '?' && text[end] != '#') ++end;
  return text.substr(begin, end - begin);
}

bool HasDotSegment(std::string_view path) {
  for (size_t i = 0; i < path.size();) {
    const size_t end = std::min(path.find('/', i + 1), path.size());
    const std::string_view segment = path.substr(i + 1, end - i - 1);
    if (segment == "." || segment == "..") return true;
    i = end;
  }
  return false;
}

void AppendEscaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(UpperHexDigit(byte >> 4));
  out.push_back(UpperHexDigit(byte));
}

std::string Escape(std::string_view decoded, Part part) {
  std::string out;
  out.reserve(decoded.size());
  for (char c : decoded) {
    if (AllowedRaw(c, part)) {
      out.push_back(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// Whether each byte may stand raw in each part, looked up once per byte of a long path.
constexpr std::array<std::array<bool, 256>, 5> MakeAllowedRaw() {
  std::array<std::array<bool, 256>, 5> allowed{};
  for (const Part part : {Part::kUser, Part::kPassword, Part::kHost, Part::kPath, Part::kFragment}) {
    for (int i = 0; i < 256; ++i) {
      allowed[static_cast<size_t>(part)][static_cast<size_t>(i)] = AllowedRaw(static_cast<char>(i), part);
    }
  }
  return allowed;
}
constexpr std::array<std::array<bool, 256>, 5> kAllowedRaw = MakeAllowedRaw();

// The author's escaping is kept whenever it still spells `decoded`: valid %XX
// escapes stay as written (so an escaped "/" stays escaped), and only characters
// that may not stand raw are escaped. Otherwise `decoded` is escaped afresh.
// Runs that stand as written are copied whole, as a long base path nearly always does.
std::string Reescape(std::string_view raw, std::string_view decoded, Part part) {
  const std::optional<std::string> spelled = Unescape(raw, nullptr);
  if (!spelled || *spelled != decoded) return Escape(decoded, part);
  const std::array<bool, 256>& allowed = kAllowedRaw[static_cast<size_t>(part)];
  const char* const data = raw.data();
  const size_t size = raw.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size;) {
    size_t run = i;
    while (run < size && data[run] != '%' && allowed[static_cast<unsigned char>(data[run])]) ++run;
    out.append(data + i, run - i);
    i = run;
    if (i == size) break;
    if (data[i] == '%') {
      out.append(data + i, 3);
      i += 3;
    } else {
      AppendEscaped(out, data[i]);
      ++i;
    }
  }
  return out;
}

Error ParseError(std::string_view text, std::string_view reason) {
  return Error{"parse " + Quote(RedactPassword(text)) + ": " + std::string(reason)};
}

Error EscapeError(std::string_view text, std::string_view part, size_t bad) {
  return ParseError(text, "invalid URL escape " + Quote(EscapeAsWritten(part, bad)));
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// Checks a host name (or the inside of an IPv6 literal, where ":" may appear)
// from left to right so that the first fault is the one reported. Bytes above
// ASCII are let through: internationalised names occur in feeds as written.
std::optional<Error> CheckHostName(std::string_view text, std::string_view name, bool literal) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '%') {
      if (!IsEscapeAt(name, i)) return EscapeError(text, name, i);
      i += 2;
      continue;
    }
    if (IsUnreserved(c) || IsSubDelim(c) || IsNonAscii(c) || (literal && c == ':')) continue;
    return ParseError(text, "invalid character " + Quote(std::string(1, c)) + " in host name");
  }
  return std::nullopt;
}

std::optional<Error> ParseHost(std::string_view text, std::string_view host, Url& url) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return ParseError(text, "missing ']' in host");
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && (after[0] != ':' || !AllDigits(after.substr(1)))) {
      return ParseError(text, "invalid port " + Quote(after) + " after host");
    }
    if (auto err = CheckHostName(text, host.substr(1, close - 1), true)) return err;
  } else {
    std::string_view name = host;
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      const std::string_view port = host.substr(colon + 1);
      if (!AllDigits(port))
        return ParseError(text, "invalid port " + Quote(host.substr(colon)) + " after host");
      name = host.substr(0, colon);
    }
    if (auto err = CheckHostName(text, name, false)) return err;
  }
  url.host = std::string(host);
  return std::nullopt;
}

std::optional<Error> ParseAuthority(std::string_view text, std::string_view authority, Url& url) {
  url.has_authority = true;
  std::string_view host = authority;
  // The last "@" ends the user information: a password may itself hold "@".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    host = authority.substr(at + 1);
    url.has_user = true;
    std::string_view user = userinfo;
    const size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos) {
      user = userinfo.substr(0, colon);
      const std::string_view password = userinfo.substr(colon + 1);
      size_t bad = 0;
      std::optional<std::string> decoded_user = Unescape(user, &bad);
      if (!decoded_user) return EscapeError(text, user, bad);
      std::optional<std::string> decoded_password = Unescape(password, &bad);
      // The escape as written would show part of the password.
      if (!decoded_password) return ParseError(text, "invalid URL escape in password");
      url.user = std::move(*decoded_user);
      url.password = std::move(*decoded_password);
      url.has_password = true;
    } else {
      size_t bad = 0;
      std::optional<std::string> decoded_user = Unescape(user, &bad);
      if (!decoded_user) return EscapeError(text, user, bad);
      url.user = std::move(*decoded_user);
    }
  }
  return ParseHost(text, host, url);
}

// The path that resolution works on: an opaque part counts as a rootless path.
std::string RawPathOf(const Url& url) {
  if (!url.opaque.empty()) return url.opaque;
  return Reescape(url.raw_path, url.path, Part::kPath);
}

// Stores an escaped path; a rootless path after "scheme:" is the opaque part.
void SetRawPath(Url& url, std::string raw) {
  url.opaque.clear();
  url.path.clear();
  url.raw_path.clear();
  if (!url.scheme.empty() && !url.has_authority && !raw.empty() && raw[0] != '/') {
    url.opaque = std::move(raw);
    return;
  }
  std::optional<std::string> decoded = Unescape(raw, nullptr);
  url.path = decoded ? std::move(*decoded) : raw;
  url.raw_path = std::move(raw);
}

void RemoveLastSegment(std::string& output) {
  const size_t slash = output.rfind('/');
  output.resize(slash == std::string::npos ? 0 : slash);
}

std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = input.substr(0, 1);
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      RemoveLastSegment(output);
    } else if (input == "/..") {
      input = input.substr(0, 1);
      RemoveLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t end = input.find('/', 1);
      const size_t len = end == std::string_view::npos ? input.size() : end;
      output.append(input.substr(0, len));
      input.remove_prefix(len);
    }
  }
  return output;
}

std::string Merge(const Url& base, std::string_view base_path, std::string_view ref_path) {
  if (base.has_authority && base_path.empty()) return "/" + std::string(ref_path);
  const size_t slash = base_path.rfind('/');
  if (slash == std::string_view::npos) return std::string(ref_path);
  return std::string(base_path.substr(0, slash + 1)) + std::string(ref_path);
}

void CopyAuthority(Url& to, const Url& from) {
  to.has_authority = from.has_authority;
  to.has_user = from.has_user;
  to.has_password = from.has_password;
  to.user = from.user;
  to.password = from.password;
  to.host = from.host;
}

void CopyQuery(Url& to, const Url& from) {
  to.has_query = from.has_query;
  to.query = from.query;
}

}  // namespace

std::string Url::Hostname() const {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return host.substr(0, host.rfind(':'));
}

std::string Url::Port() const {
  const size_t close = (!host.empty() && host[0] == '[') ? host.find(']') : 0;
  if (close == std::string::npos) return "";
  const size_t colon = host.find(':', close);
  return colon == std::string::npos ? "" : host.substr(colon + 1);
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += AsciiLowerString(scheme);
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    const bool authority = has_authority || has_user || !host.empty();
    if (authority) {
      out += "//";
      if (has_user) {
        out += Escape(user, Part::kUser);
        if (has_password) {
          out += ':';
          out += Escape(password, Part::kPassword);
        }
        out += '@';
      }
      out += Escape(host, Part::kHost);
    }
    const std::string escaped_path = Reescape(raw_path, path, Part::kPath);
    // Keep the path from being read back as something else: as the authority,
    // detached from it, or as a scheme.
    if (authority) {
      if (!escaped_path.empty() && escaped_path[0] != '/') out += '/';
    } else if (escaped_path.starts_with("//")) {
      out += "/.";
    } else if (scheme.empty() &&
               escaped_path.substr(0, escaped_path.find('/')).find(':') != std::string::npos) {
      out += "./";
    }
    out += escaped_path;
  }
  if (has_query) {
    out += '?';
    out += query;
  }
  if (has_fragment) {
    out += '#';
    out += Reescape(raw_fragment, fragment, Part::kFragment);
  }
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return ParseError(text, "invalid control character in URL");
  }
  Url url;
  std::string_view rest = text;
  std::string_view raw_fragment;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    raw_fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    url.has_fragment = true;
  }

  if (!rest.empty() && rest[0] == ':') return ParseError(text, "missing protocol scheme");
  if (!rest.empty() && IsAsciiAlpha(rest[0])) {
    size_t i = 1;
    while (i < rest.size() && IsSchemeChar(rest[i])) ++i;
    if (i < rest.size() && rest[i] == ':') {
      url.scheme = std::string(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  }

  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    url.has_query = true;
    rest = rest.substr(0, question);
  }

  if (!url.scheme.empty() && !rest.starts_with("/")) {
    url.opaque = std::string(rest);
  } else {
    // Without a scheme, a colon in the first segment would read as one.
    if (url.scheme.empty() && !rest.starts_with("/") &&
        rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return ParseError(text, "first path segment in URL cannot contain colon");
    }
    if (rest.starts_with("//")) {
      const size_t end = rest.find('/', 2);
      const std::string_view authority = rest.substr(2, end == std::string_view::npos ? end : end - 2);
      if (auto err = ParseAuthority(text, authority, url)) return *err;
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    size_t bad = 0;
    std::optional<std::string> path = Unescape(rest, &bad);
    if (!path) return EscapeError(text, rest, bad);
    url.path = std::move(*path);
    url.raw_path = std::string(rest);
  }

  if (url.has_fragment) {
    size_t bad = 0;
    std::optional<std::string> fragment = Unescape(raw_fragment, &bad);
    if (!fragment) return EscapeError(text, raw_fragment, bad);
    url.fragment = std::move(*fragment);
    url.raw_fragment = std::string(raw_fragment);
  }
  return url;
}

Url ResolveReference(const Url& base, const Url& ref) {
  const std::string ref_path = RawPathOf(ref);
  Url target;
  std::string path;
  if (!ref.scheme.empty()) {
    target = ref;
    path = RemoveDotSegments(ref_path);
  } else {
    if (ref.has_authority) {
      CopyAuthority(target, ref);
      path = RemoveDotSegments(ref_path);
      CopyQuery(target, ref);
    } else {
      CopyAuthority(target, base);
      if (ref_path.empty()) {
        path = RawPathOf(base);
        CopyQuery(target, ref.has_query ? ref : base);
      } else {
        path = ref_path[0] == '/' ? RemoveDotSegments(ref_path)
                                  : RemoveDotSegments(Merge(base, RawPathOf(base), ref_path));
        CopyQuery(target, ref);
      }
    }
    target.scheme = base.scheme;
  }
  target.has_fragment = ref.has_fragment;
  target.fragment = ref.fragment;
  target.raw_fragment = ref.raw_fragment;
  SetRawPath(target, std::move(path));
  return target;
}

// Checked against ParseUrl and String() by the URL fuzz target: every text this accepts
// must parse and be written back byte for byte.
bool IsCanonicalAbsoluteUrl(std::string_view text) {
  const size_t n = text.size();
  if (n == 0 || text[0] < 'a' || text[0] > 'z') return false;
  size_t i = 1;
  while (i < n && HasClass(text[i], kSchemeRest)) ++i;
  if (text.substr(i, 3) != "://") return false;
  i += 3;
  // A plain host name and port: no user information, no IP literal, nothing to escape.
  const size_t host = i;
  while (i < n && HasClass(text[i], kHostByte)) ++i;
  if (i == host) return false;
  if (i < n && text[i] == ':') {
    const size_t port = ++i;
    while (i < n && IsAsciiDigit(text[i])) ++i;
    if (i == port) return false;
  }
  if (i < n && text[i] != '/' && text[i] != '?' && text[i] != '#') return false;
  if (!PassRaw(text, &i, kPathRaw)) return false;
  if (i < n && text[i] == '?') {
    // The query is written as it stands; only control characters make it unparsable.
    for (++i; i < n && text[i] != '#'; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 || byte == 0x7F) return false;
    }
  }
  if (i < n && text[i] == '#') {
    ++i;
    if (!PassRaw(text, &i, kFragmentRaw)) return false;
  }
  return i == n;
}

Result<std::string> RewriteUrlAttribute(const Url* base, std::string_view value) {
  // Nearly every link in a feed is already absolute and normalised: resolving it against
  // any base gives it back unless it has dot segments to remove.
  if (IsCanonicalAbsoluteUrl(value) && (base == nullptr || !HasDotSegment(CanonicalPath(value)))) {
    return std::string(value);
  }
  Result<Url> ref = ParseUrl(value);
  if (!ref.Ok()) return ref.error;
  if (base == nullptr) return ref->String();
  Url directory = *base;
  if (!value.empty() && directory.opaque.empty()) {
    std::string base_path = RawPathOf(directory);
    if (!base_path.empty() && base_path.back() != '/') SetRawPath(directory, base_path + "/");
  }
  return ResolveReference(directory, *ref).String();
}
