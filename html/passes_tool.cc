// html/passes_tool.cc - runs the two HTML passes over texts read from standard input.
// A hand-run helper for comparing the passes with another HTML5 parser (tools/html-oracle);
// built only when asked for (`--target html_passes`), never by the suite or the product.
//
// Usage: html_passes passes BASE   each text gives its wrapping-div result, then its URL result
//        html_passes urls BASE     each text is an attribute value, resolved as the URL pass would
// Texts come and go framed as a decimal byte count, a line feed, then the bytes, so that any
// byte, NUL and line feed included, passes unchanged.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/html.h"
#include "url/url.h"

namespace {

bool ReadFramed(std::string* text) {
  size_t size = 0;
  if (std::scanf("%zu", &size) != 1 || std::getchar() != '\n') return false;
  text->resize(size);
  return std::fread(text->data(), 1, size, stdin) == size;
}

bool WriteFramed(std::string_view text) {
  return std::printf("%zu\n", text.size()) > 0 &&
         std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "passes" && std::string_view(argv[1]) != "urls")) {
    (void)std::fprintf(stderr, "usage: html_passes passes|urls BASE < framed texts\n");
    return 2;
  }
  const bool urls = std::string_view(argv[1]) == "urls";
  const Result<Url> base = ParseUrl(argv[2]);
  if (!base.Ok()) {
    (void)std::fprintf(stderr, "html_passes: %s\n", base.error.message.c_str());
    return 2;
  }
  std::string text;
  bool written = true;
  while (written && ReadFramed(&text)) {
    if (urls) {
      const Result<std::string> resolved = RewriteUrlAttribute(&*base, text);
      written = WriteFramed(resolved.Ok() ? *resolved : text);  // a value that does not parse is kept
    } else {
      written = WriteFramed(RemoveWrappingDiv(text)) && WriteFramed(ResolveHtmlUrls(text, *base));
    }
  }
  return written && std::ferror(stdin) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
