// fuzz/url_fuzz.cc - URL parsing, resolution and rewriting over any bytes.
// The input's first line is a reference and its second line a base. Whatever String()
// writes must parse again to a URL that writes the same text.
#include <string>

#include "fuzz/fuzz_check.h"
#include "url/url.h"

namespace {

void CheckError(const Error& error) {
  FuzzCheck(error.message.starts_with("parse \""), "error message has the wrong form");
}

// The text of `url` parses again and is written back the same.
void CheckWritesStably(const Url& url, const char* what) {
  const std::string text = url.String();
  Result<Url> again = ParseUrl(text);
  FuzzCheck(again.Ok(), what);
  FuzzCheck(again->String() == text, "written URL does not read back to the same text");
  (void)url.Hostname();
  (void)url.Port();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = FuzzInput(data, size);
  const size_t eol = in.find('\n');
  const std::string_view ref_text = in.substr(0, eol);
  const std::string_view base_text = eol == std::string_view::npos ? std::string_view{} : in.substr(eol + 1);

  Result<Url> ref = ParseUrl(ref_text);
  if (!ref.Ok()) CheckError(ref.error);
  if (ref.Ok()) CheckWritesStably(*ref, "written URL does not parse again");

  // The shortcut past parsing may only take texts that parsing gives back unchanged.
  const bool canonical = IsCanonicalAbsoluteUrl(ref_text);
  if (canonical) {
    FuzzCheck(ref.Ok(), "a canonical URL does not parse");
    FuzzCheck(ref->String() == ref_text, "a canonical URL is not written back unchanged");
  }

  Result<std::string> plain = RewriteUrlAttribute(nullptr, ref_text);
  FuzzCheck(plain.Ok() == ref.Ok(), "rewriting without a base disagrees with parsing");
  if (plain.Ok()) FuzzCheck(*plain == ref->String(), "rewriting without a base is not String()");

  Result<Url> base = ParseUrl(base_text);
  if (!base.Ok() || !ref.Ok()) return 0;
  CheckWritesStably(ResolveReference(*base, *ref), "resolved URL does not parse again");
  Result<std::string> rewritten = RewriteUrlAttribute(&*base, ref_text);
  FuzzCheck(rewritten.Ok(), "rewriting a parsed reference failed");
  if (canonical) {
    FuzzCheck(*rewritten == ResolveReference(*base, *ref).String(), "the shortcut resolves differently");
  }
  FuzzCheck(ParseUrl(*rewritten).Ok(), "rewritten URL does not parse again");
  return 0;
}
