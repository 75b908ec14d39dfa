// url/url_test.cc - parsing, resolution, normalised text and the attribute rewrite.
#include "url/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/paths.h"

namespace {

Url MustParse(std::string_view text) {
  Result<Url> url = ParseUrl(text);
  EXPECT_TRUE(url.Ok()) << url.error.message;
  return url.Ok() ? *url : Url{};
}

TEST(ParseUrl, Fields) {
  struct Case {
    std::string_view in;
    std::string_view scheme, opaque;
    bool has_user;
    std::string_view user;
    bool has_password;
    std::string_view password;
    bool has_authority;
    std::string_view host, path, raw_path;
    bool has_query;
    std::string_view query;
    bool has_fragment;
    std::string_view fragment, raw_fragment;
  };
  static constexpr Case kCases[] = {
      // in, scheme, opaque, has_user, user, has_password, password, has_authority, host,
      // path, raw_path, has_query, query, has_fragment, fragment, raw_fragment
      {"https://user:p%40ss@example.com:8443/a%20b/c?x=1&y=%zz#frag%21", "https", "", true, "user", true,
       "p@ss", true, "example.com:8443", "/a b/c", "/a%20b/c", true, "x=1&y=%zz", true, "frag!", "frag%21"},
      {"HTTP://Example.COM", "HTTP", "", false, "", false, "", true, "Example.COM", "", "", false, "", false,
       "", ""},
      {"mailto:someone@example.com?subject=hi", "mailto", "someone@example.com", false, "", false, "", false,
       "", "", "", true, "subject=hi", false, "", ""},
      // "http:g" is a scheme with an opaque part, not a relative reference.
      {"http:g", "http", "g", false, "", false, "", false, "", "", "", false, "", false, "", ""},
      {"http:/x", "http", "", false, "", false, "", false, "", "/x", "/x", false, "", false, "", ""},
      {"//cdn.example.com/x.js", "", "", false, "", false, "", true, "cdn.example.com", "/x.js", "/x.js",
       false, "", false, "", ""},
      // "?" and "#" with nothing after them are still present.
      {"../a/b?#", "", "", false, "", false, "", false, "", "../a/b", "../a/b", true, "", true, "", ""},
      {"", "", "", false, "", false, "", false, "", "", "", false, "", false, "", ""},
      {"file:///etc/hosts", "file", "", false, "", false, "", true, "", "/etc/hosts", "/etc/hosts", false, "",
       false, "", ""},
      {"http://[::1]:80/", "http", "", false, "", false, "", true, "[::1]:80", "/", "/", false, "", false, "",
       ""},
      {"http://[fe80::1%25en0]/", "http", "", false, "", false, "", true, "[fe80::1%25en0]", "/", "/", false,
       "", false, "", ""},
      // The last "@" ends the user information.
      {"http://a@b@c/", "http", "", true, "a@b", false, "", true, "c", "/", "/", false, "", false, "", ""},
      {"http://:pw@h", "http", "", true, "", true, "pw", true, "h", "", "", false, "", false, "", ""},
      {"http://@h", "http", "", true, "", false, "", true, "h", "", "", false, "", false, "", ""},
      // An empty port is no port error.
      {"http://h:/", "http", "", false, "", false, "", true, "h:", "/", "/", false, "", false, "", ""},
      {"http://bücher.example/", "http", "", false, "", false, "", true, "bücher.example", "/", "/", false,
       "", false, "", ""},
      // Spaces and non-ASCII characters are accepted where String() can escape them.
      {"a b/é d?ü x#ß y", "", "", false, "", false, "", false, "", "a b/é d", "a b/é d", true, "ü x", true,
       "ß y", "ß y"},
      // A colon after the first segment, or in the query, is no scheme.
      {"a/b:c", "", "", false, "", false, "", false, "", "a/b:c", "a/b:c", false, "", false, "", ""},
      {"a?b:c", "", "", false, "", false, "", false, "", "a", "a", true, "b:c", false, "", ""},
      {"#a:b", "", "", false, "", false, "", false, "", "", "", false, "", true, "a:b", "a:b"},
      {"g+.-1:x", "g+.-1", "x", false, "", false, "", false, "", "", "", false, "", false, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    Result<Url> r = ParseUrl(c.in);
    ASSERT_TRUE(r.Ok()) << r.error.message;
    const Url& u = *r;
    EXPECT_EQ(c.scheme, u.scheme);
    EXPECT_EQ(c.opaque, u.opaque);
    EXPECT_EQ(c.has_user, u.has_user);
    EXPECT_EQ(c.user, u.user);
    EXPECT_EQ(c.has_password, u.has_password);
    EXPECT_EQ(c.password, u.password);
    EXPECT_EQ(c.has_authority, u.has_authority);
    EXPECT_EQ(c.host, u.host);
    EXPECT_EQ(c.path, u.path);
    EXPECT_EQ(c.raw_path, u.raw_path);
    EXPECT_EQ(c.has_query, u.has_query);
    EXPECT_EQ(c.query, u.query);
    EXPECT_EQ(c.has_fragment, u.has_fragment);
    EXPECT_EQ(c.fragment, u.fragment);
    EXPECT_EQ(c.raw_fragment, u.raw_fragment);
    EXPECT_EQ(!c.scheme.empty(), u.IsAbsolute());
  }
}

TEST(ParseUrl, HostnameAndPort) {
  struct Case {
    std::string_view in, hostname, port;
  };
  static constexpr Case kCases[] = {
      // in                        // hostname   // port
      {"http://example.com:80/", "example.com", "80"},
      {"http://example.com/", "example.com", ""},
      {"http://u:p@h:8/", "h", "8"},
      {"http://[::1]:8080/x", "::1", "8080"},
      {"http://[::1]/x", "::1", ""},
      {"file:///x", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    const Url u = MustParse(c.in);
    EXPECT_EQ(c.hostname, u.Hostname());
    EXPECT_EQ(c.port, u.Port());
  }
}

TEST(ParseUrl, Errors) {
  struct Case {
    std::string_view in, message;
  };
  static constexpr Case kCases[] = {
      {"http://a/b\x01", R"(parse "http://a/b\x01": invalid control character in URL)"},
      {"http://a/b\tc", R"(parse "http://a/b\tc": invalid control character in URL)"},
      // A control character counts in the fragment too, and before every other fault.
      {"http://a/#\x7f", R"(parse "http://a/#\x7f": invalid control character in URL)"},
      {":\n", R"(parse ":\n": invalid control character in URL)"},
      {"http://a/%zz", R"(parse "http://a/%zz": invalid URL escape "%zz")"},
      {"http://a/x%4", R"(parse "http://a/x%4": invalid URL escape "%4")"},
      {"/x%", R"(parse "/x%": invalid URL escape "%")"},
      {"http://a/x%41%g1", R"(parse "http://a/x%41%g1": invalid URL escape "%g1")"},
      {"http://a/#x%2", R"(parse "http://a/#x%2": invalid URL escape "%2")"},
      {"http://u%zz:pw@h/", R"(parse "http://u%zz:***@h/": invalid URL escape "%zz")"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
      // The escape is cut where the password ends; the password itself is not shown.
      {"http://u:p%x@h/", R"(parse "http://u:***@h/": invalid URL escape in password)"},
      {"http://h%zz/", R"(parse "http://h%zz/": invalid URL escape "%zz")"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a<b/", R"(parse "http://a<b/": invalid character "<" in host name)"},
      {"http://a:b:80/", R"(parse "http://a:b:80/": invalid character ":" in host name)"},
      {"http://[::1 ]/", R"(parse "http://[::1 ]/": invalid character " " in host name)"},
      {"http://h:8x/", R"(parse "http://h:8x/": invalid port ":8x" after host)"},
      {"http://u:pw@h:port", R"(parse "http://u:***@h:port": invalid port ":port" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[::1]:8a/", R"(parse "http://[::1]:8a/": invalid port ":8a" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"a b:c", R"(parse "a b:c": first path segment in URL cannot contain colon)"},
      {"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
      {"//h/x/../%zz", R"(parse "//h/x/../%zz": invalid URL escape "%zz")"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"://example.com/", R"(parse "://example.com/": missing protocol scheme)"},
      {"\"q\"\\:", R"(parse "\"q\"\\:": first path segment in URL cannot contain colon)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    Result<Url> r = ParseUrl(c.in);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(c.message, r.error.message);
  }
}

struct ResolveCase {
  std::string_view ref, want;
};

void CheckResolution(std::string_view base_text, const std::vector<ResolveCase>& cases) {
  const Url base = MustParse(base_text);
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(base_text) + " + " + std::string(c.ref));
    const Url ref = MustParse(c.ref);
    EXPECT_EQ(c.want, ResolveReference(base, ref).String());
  }
}

TEST(ResolveReference, NormalExamples) {
  CheckResolution("http://a/b/c/d;p?q", {
                                            {"g:h", "g:h"},
                                            {"g", "http://a/b/c/g"},
                                            {"./g", "http://a/b/c/g"},
                                            {"g/", "http://a/b/c/g/"},
                                            {"/g", "http://a/g"},
                                            {"//g", "http://g"},
                                            {"?y", "http://a/b/c/d;p?y"},
                                            {"g?y", "http://a/b/c/g?y"},
                                            {"#s", "http://a/b/c/d;p?q#s"},
                                            {"g#s", "http://a/b/c/g#s"},
                                            {"g?y#s", "http://a/b/c/g?y#s"},
                                            {";x", "http://a/b/c/;x"},
                                            {"g;x", "http://a/b/c/g;x"},
                                            {"g;x?y#s", "http://a/b/c/g;x?y#s"},
                                            {"", "http://a/b/c/d;p?q"},
                                            {".", "http://a/b/c/"},
                                            {"./", "http://a/b/c/"},
                                            {"..", "http://a/b/"},
                                            {"../", "http://a/b/"},
                                            {"../g", "http://a/b/g"},
                                            {"../..", "http://a/"},
                                            {"../../", "http://a/"},
                                            {"../../g", "http://a/g"},
                                        });
}

TEST(ResolveReference, AbnormalExamples) {
  CheckResolution("http://a/b/c/d;p?q", {
                                            {"../../../g", "http://a/g"},
                                            {"../../../../g", "http://a/g"},
                                            {"/./g", "http://a/g"},
                                            {"/../g", "http://a/g"},
                                            {"g.", "http://a/b/c/g."},
                                            {".g", "http://a/b/c/.g"},
                                            {"g..", "http://a/b/c/g.."},
                                            {"..g", "http://a/b/c/..g"},
                                            {"./../g", "http://a/b/g"},
                                            {"./g/.", "http://a/b/c/g/"},
                                            {"g/./h", "http://a/b/c/g/h"},
                                            {"g/../h", "http://a/b/c/h"},
                                            {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
                                            {"g;x=1/../y", "http://a/b/c/y"},
                                            {"g?y/./x", "http://a/b/c/g?y/./x"},
                                            {"g?y/../x", "http://a/b/c/g?y/../x"},
                                            {"g#s/./x", "http://a/b/c/g#s/./x"},
                                            {"g#s/../x", "http://a/b/c/g#s/../x"},
                                            {"http:g", "http:g"},
                                        });
}

TEST(ResolveReference, OtherBases) {
  // A base fragment never survives; an authority with no path merges under "/".
  CheckResolution("http://a/b#f", {{"", "http://a/b"}, {"?q", "http://a/b?q"}});
  CheckResolution("http://a", {{"g", "http://a/g"}, {"./g/..", "http://a/"}});
  // A reference's own authority brings its own path, dot segments removed, and query.
  CheckResolution("http://u:p@a/b?q", {{"//g/./x/../y", "http://g/y"}, {"c", "http://u:p@a/c"}});
  // The author's escapes stay as written through resolution; "%2F" is no separator.
  CheckResolution("http://a/b%2Fc/d%20e", {{"f", "http://a/b%2Fc/f"}, {"", "http://a/b%2Fc/d%20e"}});
  // The absolute reference is still normalised.
  CheckResolution("http://a/b", {{"HTTPS://x/../y z", "https://x/y%20z"}});
  // A relative base stays relative.
  CheckResolution("/blog/", {{"post", "/blog/post"}, {"../x", "/x"}});
  // A path that would read as an authority, or as a scheme, is written so it cannot.
  CheckResolution("s:/a", {{".//x", "s:/.//x"}});
  CheckResolution("a/b", {{"./c:d", "a/c:d"}});
  CheckResolution("b", {{"./c:d", "./c:d"}});
  // An opaque base is a rootless path.
  CheckResolution("mailto:a@b", {{"c", "mailto:c"}, {"", "mailto:a@b"}});
}

TEST(UrlString, Normalised) {
  struct Case {
    std::string_view in, want;
  };
  static constexpr Case kCases[] = {
      // in                                        // String()
      {"HTTP://Example.COM/A", "http://Example.COM/A"},
      {"http://x/a b", "http://x/a%20b"},
      {"http://x/é", "http://x/%C3%A9"},
      {"http://x/p\"<>{}|\\^`[]", "http://x/p%22%3C%3E%7B%7D%7C%5C%5E%60%5B%5D"},
      {"http://x/!$&'()*+,;=:@-._~", "http://x/!$&'()*+,;=:@-._~"},
      {"http://x/a%2fb%20c%41", "http://x/a%2fb%20c%41"},
      // Escaping one character keeps the author's other escapes.
      {"http://x/a%2Fb c", "http://x/a%2Fb%20c"},
      {"http://x/?q=a b&é=%zz", "http://x/?q=a b&é=%zz"},
      {"http://x/#a b/?:@é", "http://x/#a%20b/?:@%C3%A9"},
      {"http://x/#%7e", "http://x/#%7e"},
      {"http://x", "http://x"},
      {"http://x/?#", "http://x/?#"},
      {"mailto:A@B?x y", "mailto:A@B?x y"},
      {"http://u%20v:p%3Aq@x/", "http://u%20v:p:q@x/"},
      {"http://b%C3%BCcher.example/", "http://b%C3%BCcher.example/"},
      {"http://bücher.example/", "http://bücher.example/"},
      {"//h:81", "//h:81"},
      {"a%3Ab", "a%3Ab"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, MustParse(c.in).String());
  }
}

TEST(UrlString, DecodedFieldsWithoutRawForm) {
  // Fields set by hand, with no raw form to keep, are escaped afresh.
  Url u;
  u.scheme = "HTTPS";
  u.has_authority = true;
  u.host = "example.com";
  u.path = "/a b/%/é";
  u.has_fragment = true;
  u.fragment = "x y";
  EXPECT_EQ("https://example.com/a%20b/%25/%C3%A9#x%20y", u.String());
  // A raw form that no longer spells the decoded path is not used.
  u.raw_path = "/old";
  EXPECT_EQ("https://example.com/a%20b/%25/%C3%A9#x%20y", u.String());
  // Without an authority a rootless path with a colon must not read as a scheme.
  Url rel;
  rel.path = "a:b/c";
  EXPECT_EQ("./a:b/c", rel.String());
}

TEST(RewriteUrlAttribute, Table) {
  struct Case {
    std::optional<std::string_view> base;  // nullopt: no base in effect
    std::string_view value;
    std::string_view want;  // the rewritten value, or the message
    bool ok;
  };
  static const Case kCases[] = {
      // base                          // value        // want                          // ok
      {"http://example.com/a/b", "x", "http://example.com/a/b/x", true},
      {"http://example.com/a/b", "", "http://example.com/a/b", true},
      {"http://example.com/a/b/", "x", "http://example.com/a/b/x", true},
      {"http://example.com/a/b", "../x", "http://example.com/a/x", true},
      {"http://example.com/a/b", "./", "http://example.com/a/b/", true},
      {"http://example.com/a/b", "/x", "http://example.com/x", true},
      {"http://example.com/a/b", "//cdn.org/y", "http://cdn.org/y", true},
      {"http://example.com", "x", "http://example.com/x", true},
      {"http://example.com/a/b#top", "", "http://example.com/a/b", true},
      // Any non-empty value takes the last segment as a directory, a bare fragment too.
      {"http://example.com/a/b?q", "#f", "http://example.com/a/b/?q#f", true},
      {"http://example.com/a/b", "https://o.org/p", "https://o.org/p", true},
      {"http://example.com/a/b", "HTTPS://o.org/p q", "https://o.org/p%20q", true},
      {"http://example.com/a/b", "x y/é", "http://example.com/a/b/x%20y/%C3%A9", true},
      {"http://example.com/a%2Fb", "c", "http://example.com/a%2Fb/c", true},
      {std::nullopt, "x y", "x%20y", true},
      {std::nullopt, "HTTP://h/a%41", "http://h/a%41", true},
      {std::nullopt, "", "", true},
      {std::nullopt, "/a/%zz", R"(parse "/a/%zz": invalid URL escape "%zz")", false},
      {"http://example.com/a/b", "x%zz", R"(parse "x%zz": invalid URL escape "%zz")", false},
      {"http://example.com/a/b", "http://h:x/", R"(parse "http://h:x/": invalid port ":x" after host)",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.base.value_or("(none)")) + " + " + std::string(c.value));
    std::optional<Url> base;
    if (c.base) base = MustParse(*c.base);
    Result<std::string> r = RewriteUrlAttribute(base ? &*base : nullptr, c.value);
    ASSERT_EQ(c.ok, r.Ok()) << (r.Ok() ? *r : r.error.message);
    EXPECT_EQ(c.want, c.ok ? *r : r.error.message);
  }
}

TEST(RewriteUrlAttribute, BaseIsNotChanged) {
  const Url base = MustParse("http://example.com/a/b");
  ASSERT_TRUE(RewriteUrlAttribute(&base, "x").Ok());
  EXPECT_EQ("/a/b", base.path);
  EXPECT_EQ("http://example.com/a/b", base.String());
}

// The shortcut past parsing: whatever it accepts must be what parsing and writing, or
// resolving against any base, give back unchanged; whatever it turns down goes the long way.
TEST(IsCanonicalAbsoluteUrl, AcceptsOnlyWhatComesBackUnchanged) {
  struct Case {
    std::string_view text;
    bool canonical;
  };
  static const Case kCases[] = {
      {"https://github.com/example/widget/releases/tag/v1.2.0", true},
      {"http://h", true},
      {"http://h?q", true},
      {"http://h#f", true},
      {"http://h:8080/a", true},
      {"https://Example.COM/a", true},  // the host is kept as written
      {"http://h/a%2Fb/%e9", true},     // valid escapes stay as written
      {"http://h/a:b@c!$&'()*+,;=-._~", true},
      {"http://h/a?q=1&r=é x|y", true},  // the query is never escaped
      {"http://h/a#f/?:@", true},
      {"svn+ssh://h/repo", true},
      {"http://h/./a", true},   // canonical alone; a base removes its dot segments
      {"http://h/a/..", true},  // likewise
      {"HTTP://h/a", false},
      {"Http://h/a", false},
      {"mailto:x@y", false},
      {"http:/h/a", false},
      {"http:///a", false},
      {"http://user@h/a", false},
      {"http://u:p@h/a", false},
      {"http://[::1]/a", false},
      {"http://h:/a", false},
      {"http://h:8x/a", false},
      {"http://h%41/a", false},
      {"http://h!/a", false},
      {"http://h/a b", false},
      {"http://h/é", false},
      {"http://h/a%zz", false},
      {"http://h/a%4", false},
      {"http://h/a\\b", false},
      {"http://h/a?q\x01", false},
      {"http://h/a?q\x7F", false},
      {"http://h/a#f#g", false},
      {"http://h/a#f g", false},
      {"http://h/a#%zz", false},
      {"//h/a", false},
      {"/a", false},
      {"", false},
  };
  const Url base = MustParse("http://base.example/dir/page?q#f");
  for (const Case& c : kCases) {
    const std::string_view text = c.text;
    SCOPED_TRACE(text);
    EXPECT_EQ(c.canonical, IsCanonicalAbsoluteUrl(text));
    Result<Url> url = ParseUrl(text);
    if (c.canonical) {
      ASSERT_TRUE(url.Ok()) << url.error.message;
      EXPECT_EQ(text, url->String());
    }
    // The rewrite takes the shortcut or not, with the same result either way.
    Result<std::string> plain = RewriteUrlAttribute(nullptr, text);
    ASSERT_EQ(url.Ok(), plain.Ok());
    if (url.Ok()) {
      EXPECT_EQ(url->String(), *plain);
      if (url->IsAbsolute()) {
        Result<std::string> based = RewriteUrlAttribute(&base, text);
        ASSERT_TRUE(based.Ok());
        EXPECT_EQ(ResolveReference(base, *url).String(), *based);
      }
    } else {
      EXPECT_EQ(url.error.message, plain.error.message);
    }
  }
}

// Replaces the five predefined XML entities once.
std::string DecodeXmlEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [name, c] : kEntities) {
      if (s.substr(i).starts_with(name)) {
        out.push_back(c);
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(s[i++]);
  }
  return out;
}

// Link values from a feed: href and src attributes of the XML itself, and those
// inside escaped HTML content (entity-encoded twice).
std::vector<std::string> LinksIn(std::string_view doc) {
  std::vector<std::string> links;
  struct Form {
    std::string_view open, close;
    int decodings;
  };
  static constexpr Form kForms[] = {
      {"href=\"", "\"", 1}, {"src=\"", "\"", 1}, {"href=&quot;", "&quot;", 2}, {"src=&quot;", "&quot;", 2}};
  for (const Form& form : kForms) {
    for (size_t pos = doc.find(form.open); pos != std::string_view::npos; pos = doc.find(form.open, pos)) {
      pos += form.open.size();
      const size_t end = doc.find(form.close, pos);
      if (end == std::string_view::npos) break;
      std::string value(doc.substr(pos, end - pos));
      for (int i = 0; i < form.decodings; ++i) value = DecodeXmlEntities(value);
      links.push_back(std::move(value));
      pos = end;
    }
  }
  return links;
}

TEST(UrlString, GithubFeedLinksComeBackUnchanged) {
  const std::string corpus = CorpusDir();
  const std::filesystem::path dir = std::filesystem::path(corpus) / "github";
  if (corpus.empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no GitHub feeds here";
  size_t absolute = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".atom") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    for (const std::string& link : LinksIn(body.str())) {
      SCOPED_TRACE(link);
      Result<Url> url = ParseUrl(link);
      ASSERT_TRUE(url.Ok()) << url.error.message;
      if (!url->IsAbsolute()) continue;
      ++absolute;
      EXPECT_EQ(link, url->String());
    }
  }
  EXPECT_GT(absolute, 0u);
}

}  // namespace
