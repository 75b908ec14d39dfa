// fuzz/feed_fuzz.cc - whole documents through recognition and reading: Atom, RSS, JSON Feed.
// Checks what holds for any bytes: reading is deterministic, texts are UTF-8 wherever no
// Base64 can have made them, output stays in proportion to the input, and a refused kind is
// exactly what recognition says. The JSON Feed reader is held to a reference in json_feed_fuzz.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "feed/feed_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kUnknownKind = "Failed to detect feed type";

// Every text of an entry derives from one stretch of the input, and at most one base
// (itself from the input) is joined to it; the HTML serialiser writes at most five
// bytes for one. So no text can be larger than this.
size_t MaxText(size_t input) { return 6 * input + 256; }

// Base64 turns any text construct of an Atom entry with a type or mode into bytes that
// need not be UTF-8; nothing else may.
bool MayHoldBase64(std::string_view input, FeedKind kind) {
  if (kind != FeedKind::Atom) return false;
  const std::string lowered = AsciiLowerString(input);
  return lowered.find("type") != std::string::npos || lowered.find("mode") != std::string::npos;
}

bool SameText(const EntryText& a, const EntryText& b) { return FinishText(a) == FinishText(b); }

void CheckSame(const std::vector<FeedEntry>& a, const std::vector<FeedEntry>& b, const char* what) {
  FuzzCheck(a.size() == b.size(), what);
  for (size_t i = 0; i < a.size(); ++i) {
    FuzzCheck(SameText(a[i].title, b[i].title) && SameText(a[i].content, b[i].content) &&
                  SameText(a[i].link, b[i].link) && a[i].published == b[i].published,
              what);
  }
}

void CheckEntries(std::string_view input, FeedKind kind, const std::vector<FeedEntry>& entries) {
  FuzzCheck(entries.size() <= input.size() / 2 + 1, "more entries than the input can hold");
  const bool utf8_input = FindInvalidUtf8(input) == std::string_view::npos;
  const bool base64 = MayHoldBase64(input, kind);
  for (const FeedEntry& entry : entries) {
    const std::string title = FinishText(entry.title);
    const std::string content = FinishText(entry.content);
    const std::string link = FinishText(entry.link);
    for (const std::string* text : {&title, &content, &link}) {
      FuzzCheck(text->size() <= MaxText(input.size()), "a text out of proportion to the input");
    }
    FuzzCheckUtf8(link, "link is not UTF-8");
    if (utf8_input && !base64) {
      FuzzCheckUtf8(title, "title is not UTF-8");
      FuzzCheckUtf8(content, "content is not UTF-8");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzInput(data, size);
  const FeedKind kind = DetectFeedKind(input);
  const Result<std::vector<FeedEntry>> first = ReadFeed(input);
  const Result<std::vector<FeedEntry>> second = ReadOwnedFeed(std::string(input));
  FuzzCheck(first.Ok() == second.Ok(), "reading twice gives different outcomes");
  if (!first.Ok()) {
    FuzzCheck(first.error.message == second.error.message, "reading twice gives different messages");
    FuzzCheck(!first.error.message.empty(), "an empty error message");
    FuzzCheck((first.error.message == kUnknownKind) == (kind == FeedKind::Unknown),
              "the refused kind differs from what recognition says");
  } else {
    FuzzCheck(kind != FeedKind::Unknown, "an unrecognised document was read");
    CheckEntries(input, kind, *first);
    CheckSame(*first, *second, "reading twice gives different entries");
  }
  return 0;
}
