// fuzz/html_markup_fuzz.cc - the HTML passes over markup spelled from a vocabulary.
// The HTML parser is a system library without coverage, so raw bytes rarely reach its odd
// corners; here each input byte picks a tag, an end tag or a fragment, and runs of a byte repeat it.
#include <string>

#include "fuzz/fuzz_check.h"
#include "html/html.h"

namespace {

constexpr std::string_view kNames[] = {
    "a",
    "b",
    "i",
    "p",
    "div",
    "span",
    "table",
    "tr",
    "td",
    "th",
    "tbody",
    "caption",
    "colgroup",
    "col",
    "select",
    "option",
    "optgroup",
    "template",
    "svg",
    "math",
    "mtext",
    "mi",
    "foreignObject",
    "desc",
    "title",
    "annotation-xml",
    "frameset",
    "frame",
    "body",
    "html",
    "head",
    "form",
    "textarea",
    "style",
    "script",
    "plaintext",
    "li",
    "ul",
    "dd",
    "dt",
    "button",
    "font",
    "nobr",
    "image",
    "isindex",
    "input",
    "iframe",
    "noscript",
    "xmp",
    "menuitem",
    "ruby",
    "rt",
    "rb",
    "marquee",
    "object",
    "applet",
    "h1",
    "h2",
    "pre",
    "listing",
    "keygen",
    "br",
    "hr",
    "code",
};

// A start or end tag picks its name with six bits.
static_assert(std::size(kNames) <= 64);

constexpr std::string_view kFragments[] = {
    "<!--",
    "-->",
    "--!>",
    "\"",
    "'",
    "=",
    " ",
    "/",
    ">",
    "<",
    "</",
    "<!",
    "<?",
    "x",
    "&amp;",
    "\n",
    "<![CDATA[",
    "]]>",
    "<!DOCTYPE html>",
    "\t",
    std::string_view("\0", 1),
    " href=x",
    " src=\"../y\"",
    " color=red",
    " encoding=text/html",
    " definitionURL=u",
    " a=1",
    " b",
    "\xE4\xB8\xAD",
    "&#0;",
    "<em>",
    "<strong>",
    "<img src=i>",
    "<x-y>",
    "</x-y>",
    // Tags that gumbo reads apart from HTML5 in foreign content, and what they may expose.
    "</svg >",
    "</math x>",
    "</desc/>",
    "</>",
    "<y>",
    "</y>",
    "<g>",
    "</g>",
    "\v",
    std::string_view(" \0onclick=alert(1)", 18),
    std::string_view("\"\0onerror=alert(1)", 18),
    "<img src=x onerror=alert(1)>",
    "<![CDATA[><img src=x onerror=alert(1)>]]>",
};
static_assert(std::size(kFragments) <= 64);

// Some markup costs the parser the square of its length within the bounds it is held to
// (a thousand nested links, say): at this length an input takes a few milliseconds,
// at a megabyte seconds. The bounds themselves are reached by the unit tests.
constexpr size_t kOutputLimit = size_t{4} << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string html;
  for (size_t i = 0; i < size && html.size() < kOutputLimit; ++i) {
    const uint8_t b = data[i];
    // The top two bits choose start tag, end tag, fragment or a repeat of what came before.
    const size_t pick = b & 0x3F;
    switch (b >> 6) {
      case 0:
        html += "<";
        html += kNames[pick % std::size(kNames)];
        html += ">";
        break;
      case 1:
        html += "</";
        html += kNames[pick % std::size(kNames)];
        html += ">";
        break;
      case 2:
        html += kFragments[pick % std::size(kFragments)];
        break;
      default: {
        // Repeat the last few bytes many times: deep nesting and long runs from short inputs.
        const size_t tail = std::min<size_t>(html.size(), 1 + pick % 16);
        const std::string piece = html.substr(html.size() - tail);
        for (size_t k = 0; k < 64 * (1 + pick) && html.size() < kOutputLimit; ++k) html += piece;
        break;
      }
    }
  }
  const Result<Url> base = ParseUrl("https://github.com/owner/repo/releases/tag/v1.0");
  FuzzCheck(base.Ok(), "base does not parse");
  const bool valid = FindInvalidUtf8(html) == std::string_view::npos;
  // One pass per input, chosen by the input's length: each parse costs milliseconds here,
  // and both passes reach the same parser, so running one doubles the inputs tried.
  const std::string in = size % 2 == 0 ? "<div>" + html : html;
  const std::string out = size % 2 == 0 ? RemoveWrappingDiv(in) : ResolveHtmlUrls(in, *base);
  if (valid) FuzzCheckUtf8(out, "HTML output is not UTF-8");
  // The parser holds every text as a C string, so a serialisation has no NUL but where a
  // name came from the source; there a NUL is U+FFFD.
  FuzzCheck(out == in || out.find('\0') == std::string::npos, "serialised HTML holds a NUL");
  return 0;
}
