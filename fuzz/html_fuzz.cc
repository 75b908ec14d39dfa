// fuzz/html_fuzz.cc - the HTML passes over any bytes, against a base of the input's choosing.
// An absolute URL on the input's first line is the base for resolving; otherwise a fixed one is.
// Valid UTF-8 must stay valid, the output may only grow by escaping and the parser's fixed budget,
// and a text written back holds no NUL.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_check.h"
#include "html/html.h"

namespace {

constexpr std::string_view kDefaultBase = "https://github.com/owner/repo/releases/tag/v1.0";
// Escaping writes at most five bytes ("&amp;", "&#34;") for one. Markup can make the parser
// build more than the text holds (formatting elements reopened in every block), but only up
// to its memory budget (4 MiB and 16 bytes per byte of text), and written out with escapes
// that is at most five times as much.
constexpr size_t kMaxGrowth = 8;
constexpr size_t kSlack = size_t{5 * 16} << 20;
// Some markup costs the parser the square of its length within its bounds; longer inputs
// only slow the search down, and the bounds themselves are reached by the unit tests.
constexpr size_t kMaxInput = size_t{4} << 10;

void CheckOutput(std::string_view html, const std::string& out, bool valid, const char* what) {
  FuzzCheck(out.size() <= kMaxGrowth * html.size() + kSlack, what);
  if (valid) FuzzCheckUtf8(out, "HTML output is not UTF-8");
  // The parser holds every text as a C string, so a serialisation has no NUL but where a
  // name came from the source; there a NUL is U+FFFD.
  FuzzCheck(out == html || out.find('\0') == std::string::npos, "serialised HTML holds a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = FuzzInput(data, std::min(size, kMaxInput));
  std::string_view html = in;
  std::string_view base_text = kDefaultBase;
  Result<Url> base = ParseUrl(kDefaultBase);
  FuzzCheck(base.Ok(), "default base does not parse");
  if (const size_t eol = in.find('\n'); eol != std::string_view::npos) {
    Result<Url> chosen = ParseUrl(in.substr(0, eol));
    if (chosen.Ok() && chosen->IsAbsolute()) {
      base = std::move(chosen);
      base_text = in.substr(0, eol);
      html = in.substr(eol + 1);
    }
  }
  // A base keeps its bytes as written, so resolved URLs are UTF-8 only when the base is.
  const bool valid =
      FindInvalidUtf8(html) == std::string_view::npos && FindInvalidUtf8(base_text) == std::string_view::npos;

  const std::string unwrapped = RemoveWrappingDiv(html);
  CheckOutput(html, unwrapped, valid, "removing a div grew the text too much");

  const std::string resolved = ResolveHtmlUrls(html, *base);
  CheckOutput(html, resolved, valid, "resolving URLs grew the text too much");
  return 0;
}
