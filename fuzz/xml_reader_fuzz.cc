// fuzz/xml_reader_fuzz.cc - drives the pull reader over any bytes to the end.
// After each start element the input's own trailing bytes choose between Next(), RawInner() and Skip(),
// a shadow stack checks that every end element answers the start element it closes, and
// NextMarkup() is held to Next() less the text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "xml/xml_reader.h"

namespace {

// A small generator seeded from the input's last bytes: the document stays whole, so
// real feeds work as seeds, while mutating their tail flips the choices.
class Choices {
 public:
  explicit Choices(std::string_view input) {
    for (size_t i = input.size() >= 8 ? input.size() - 8 : 0; i < input.size(); ++i) {
      state_ = state_ * 131 + static_cast<unsigned char>(input[i]);
    }
  }
  unsigned Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<unsigned>(state_ >> 32);
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

struct Open {
  std::string local;
  std::string space;
};

void CheckName(const XmlName& name) {
  FuzzCheckUtf8(name.space, "namespace name is not UTF-8");
  FuzzCheckUtf8(name.prefix, "prefix is not UTF-8");
  FuzzCheckUtf8(name.local, "local name is not UTF-8");
}

// A bad byte is reported where the document's first invalid sequence stands, however far
// ahead of the tokens the check has run.
void CheckError(const Error& error, std::string_view doc) {
  FuzzCheck(error.message.starts_with("XML syntax error on line "), "error message has the wrong form");
  if (!error.message.ends_with(": invalid UTF-8")) return;
  const size_t bad = FindInvalidUtf8(doc);
  FuzzCheck(bad != std::string_view::npos, "invalid UTF-8 reported in a valid document");
  const size_t line =
      1 + static_cast<size_t>(std::count(doc.begin(), doc.begin() + static_cast<ptrdiff_t>(bad), '\n'));
  FuzzCheck(error.message == "XML syntax error on line " + std::to_string(line) + ": invalid UTF-8",
            "invalid UTF-8 reported on another line than the first bad byte's");
}

// What RawInner() handed over, wrapped in an element of a name it does not use, must read
// to the end with Next(): the two ways of reading an element agree on where it ends.
void CheckRawReadsAgain(std::string_view raw) {
  std::string name = "w";
  while (raw.find("<" + name) != std::string_view::npos || raw.find("</" + name) != std::string_view::npos) {
    name += 'w';
  }
  const std::string wrapped = "<" + name + ">" + std::string(raw) + "</" + name + ">";
  XmlReader reader(wrapped);
  XmlToken token;
  for (size_t calls = 0; calls <= 2 * wrapped.size() + 8; ++calls) {
    const std::optional<Error> err = reader.Next(&token);
    FuzzCheck(!err.has_value(), "raw inner content does not read again");
    if (token.kind == XmlTokenKind::EndOfDocument) return;
  }
  FuzzCheck(false, "raw inner content reads without end");
}

// NextMarkup() must give exactly the tokens Next() gives less the text, and the same error.
void CheckMarkupAgrees(std::string_view doc) {
  XmlReader all(doc);
  XmlReader markup(doc);
  XmlToken a;
  XmlToken m;
  for (size_t calls = 0; calls <= 2 * doc.size() + 8; ++calls) {
    std::optional<Error> all_err;
    do {
      all_err = all.Next(&a);
    } while (!all_err && a.kind == XmlTokenKind::Text);
    const std::optional<Error> markup_err = markup.NextMarkup(&m);
    FuzzCheck(all_err.has_value() == markup_err.has_value(), "NextMarkup fails where Next does not, or not");
    if (all_err) {
      FuzzCheck(all_err->message == markup_err->message, "NextMarkup fails with another message");
      return;
    }
    FuzzCheck(a.kind == m.kind && a.offset == m.offset && all.Depth() == markup.Depth(),
              "NextMarkup gives another token");
    FuzzCheck(a.name.space == m.name.space && a.name.prefix == m.name.prefix &&
                  a.name.local == m.name.local && a.attrs.size() == m.attrs.size() && a.text == m.text,
              "NextMarkup gives another name, attributes or text");
    if (a.kind == XmlTokenKind::EndOfDocument) return;
  }
  FuzzCheck(false, "NextMarkup reads without end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view doc = FuzzInput(data, size);
  CheckMarkupAgrees(doc);
  Choices choices(doc);
  XmlReader reader(doc);
  XmlToken token;
  std::vector<Open> open;
  size_t last_offset = 0;
  // Every token but an owed end element consumes a byte, and each start owes at most one end.
  const size_t max_calls = 2 * size + 8;
  for (size_t calls = 0;; ++calls) {
    FuzzCheck(calls <= max_calls, "reader does not come to an end");
    if (const std::optional<Error> err = reader.Next(&token)) {
      CheckError(*err, doc);
      const std::optional<Error> again = reader.Next(&token);
      FuzzCheck(again && again->message == err->message, "a failed reader does not keep failing");
      std::string_view raw;
      const std::optional<Error> raw_err = reader.RawInner(&raw);
      FuzzCheck(raw_err && raw_err->message == err->message, "RawInner after a failure does not fail alike");
      return 0;
    }
    FuzzCheck(token.offset <= size, "token offset past the document");
    switch (token.kind) {
      case XmlTokenKind::EndOfDocument:
        FuzzCheck(open.empty() && reader.Depth() == 0, "document ended with elements open");
        FuzzCheck(token.offset == size, "end of document not at the end");
        return 0;
      case XmlTokenKind::Text:
        FuzzCheckUtf8(token.text, "text is not UTF-8");
        FuzzCheck(token.text.size() <= size, "text longer than the document");
        FuzzCheck(token.offset >= last_offset, "text offset went back");
        last_offset = token.offset;
        break;
      case XmlTokenKind::ProcInst:
        CheckName(token.name);
        FuzzCheckUtf8(token.text, "instruction is not UTF-8");
        FuzzCheck(token.offset >= last_offset, "instruction offset went back");
        last_offset = token.offset;
        break;
      case XmlTokenKind::EndElement:
        CheckName(token.name);
        FuzzCheck(!open.empty(), "end element without a start");
        FuzzCheck(token.name.local == open.back().local, "end element names another element");
        FuzzCheck(token.name.space == open.back().space, "end element in another namespace");
        open.pop_back();
        break;
      case XmlTokenKind::StartElement: {
        CheckName(token.name);
        for (const XmlAttr& attr : token.attrs) {
          CheckName(attr.name);
          FuzzCheckUtf8(attr.value, "attribute value is not UTF-8");
        }
        FuzzCheck(token.offset >= last_offset, "start offset went back");
        last_offset = token.offset;
        open.push_back(Open{std::string(token.name.local), std::string(token.name.space)});
        const unsigned choice = choices.Next() % 4;
        if (choice == 2 || choice == 3) {
          std::string_view raw;
          const std::optional<Error> err = choice == 2 ? reader.RawInner(&raw) : reader.Skip();
          if (err) {
            CheckError(*err, doc);
            return 0;
          }
          if (choice == 2) {
            FuzzCheckUtf8(raw, "raw inner content is not UTF-8");
            FuzzCheck(raw.data() >= doc.data() && raw.data() + raw.size() <= doc.data() + size,
                      "raw inner content outside the document");
            CheckRawReadsAgain(raw);
          }
          open.pop_back();
          // Called again out of place, it must refuse without consuming anything.
          std::string_view ignored;
          FuzzCheck(reader.RawInner(&ignored).has_value(), "RawInner accepted a second call");
        }
        break;
      }
    }
    FuzzCheck(reader.Depth() == open.size(), "depth disagrees with the elements seen");
  }
}
