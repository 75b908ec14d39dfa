// report/print.cc - the one way the program writes its own texts to a stream.
#include "report/print.h"

#include <unistd.h>

#include "base/ascii.h"

namespace {

void AppendHexByte(std::string& out, unsigned char byte) {
  out += LowerHexDigit(byte >> 4);
  out += LowerHexDigit(byte);
}

// Only standard output carries feed text; what goes to standard error is the option
// parser's own, and a file or pipe must get the bytes as read. Standard output is what it
// is for the whole run, so it is asked once, not on each of the thousands of prints.
bool ShowsOnTerminal(std::FILE* out) {
  static const bool stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  return out == stdout && stdout_is_terminal;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      out += "\\x";
      AppendHexByte(out, byte);
      continue;
    }
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8 and nothing else; the same bytes
    // elsewhere are continuation bytes of printable characters and must stay.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u00";
        AppendHexByte(out, next);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(byte);
  }
  return out;
}

void Print(std::FILE* out, std::string_view text) {
  // Flushed at once, so that a closed pipe on the other end stops the process before
  // the next report file write, not at exit.
  if (ShowsOnTerminal(out)) {
    const std::string shown = EscapeControls(text);
    (void)std::fwrite(shown.data(), 1, shown.size(), out);
  } else {
    (void)std::fwrite(text.data(), 1, text.size(), out);
  }
  (void)std::fflush(out);
}
