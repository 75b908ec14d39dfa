// url/url.h - URL references: parsing, resolution against a base, normalised text.
// Parse errors read: parse "<value quoted>": <reason> (a password shows as ***).
// The parser is this program's own so that feeds are accepted or refused the same everywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

struct Url {
  std::string scheme;    // as written; String() lower-cases it
  std::string opaque;    // the rest after "scheme:" when no "/" follows it
  std::string user;      // user information, decoded
  std::string password;  // decoded; meaningful when has_password
  bool has_user = false;
  bool has_password = false;
  bool has_authority = false;  // "//" was present
  std::string host;            // host as written (escapes kept), with ":port" when one was given
  std::string path;            // decoded
  std::string raw_path;        // as written, kept when it is a valid escaping of path
  std::string query;           // without "?", as written
  bool has_query = false;      // "?" was present, even with nothing after it
  std::string fragment;        // decoded
  std::string raw_fragment;    // as written, kept when it is a valid escaping of fragment
  bool has_fragment = false;

  bool IsAbsolute() const { return !scheme.empty(); }
  /// The host without its port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  /// The digits after the host's ":", or "" when no port was given.
  std::string Port() const;
  /// The normalised text: lower-case scheme, path and fragment escaped where needed.
  std::string String() const;
};

/// Parses an absolute URL or a relative reference.
Result<Url> ParseUrl(std::string_view text);

/// `ref` resolved against `base`: `ref` stands from the first of its scheme, authority and path
/// that it has (a query alone replaces only the query), a relative path is merged with the
/// base's directory, dot segments are removed, and the fragment is always `ref`'s.
Url ResolveReference(const Url& base, const Url& ref);

/// True when `text` is an absolute URL in a form plain enough to see at once that ParseUrl
/// accepts it and String() writes it back unchanged; false says nothing either way.
bool IsCanonicalAbsoluteUrl(std::string_view text);

/// The URL-attribute rewrite: `value` parsed, resolved against `base` (if any) with
/// the base's last path segment taken as a directory, and written back normalised.
Result<std::string> RewriteUrlAttribute(const Url* base, std::string_view value);
