// fuzz/feed_fuzz.cc - whole documents through recognition and reading: Atom, RSS, JSON Feed.
// Checks what holds for any bytes: reading is deterministic, texts are UTF-8 wherever no
// Base64 can have made them, output stays in proportion to the input, the JSON reader's two
// scans agree, and a refused kind is exactly what recognition says.
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "feed/feed_reader.h"
#include "feed/json_feed.h"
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

void CheckSame(const std::vector<FeedEntry>& a, const std::vector<FeedEntry>& b, const char* what) {
  FuzzCheck(a.size() == b.size(), what);
  for (size_t i = 0; i < a.size(); ++i) {
    FuzzCheck(a[i].title == b[i].title && a[i].content == b[i].content && a[i].link == b[i].link &&
                  a[i].published == b[i].published,
              what);
  }
}

void CheckEntries(std::string_view input, FeedKind kind, const std::vector<FeedEntry>& entries) {
  FuzzCheck(entries.size() <= input.size() / 2 + 1, "more entries than the input can hold");
  const bool utf8_input = FindInvalidUtf8(input) == std::string_view::npos;
  const bool base64 = MayHoldBase64(input, kind);
  for (const FeedEntry& entry : entries) {
    for (const EntryText* text : {&entry.title, &entry.content, &entry.link}) {
      FuzzCheck(text->size() <= MaxText(input.size()), "a text out of proportion to the input");
    }
    FuzzCheckUtf8(entry.link, "link is not UTF-8");
    if (utf8_input && !base64) {
      FuzzCheckUtf8(entry.title, "title is not UTF-8");
      FuzzCheckUtf8(entry.content, "content is not UTF-8");
    }
  }
}

// Both scans of the JSON reader must read every body alike: the same entries, or the same
// message; and what it reads, recognition calls JSON Feed.
void CheckJsonScans(std::string_view input) {
  const auto body = std::make_shared<const std::string>(input);
  const Result<std::vector<FeedEntry>> vector = ReadJsonFeed(body);
  const Result<std::vector<FeedEntry>> portable = ReadJsonFeed(body, JsonScan::Portable);
  FuzzCheck(vector.Ok() == portable.Ok(), "the two JSON scans accept different bodies");
  if (!vector.Ok()) {
    FuzzCheck(vector.error.message == portable.error.message, "the two JSON scans give different messages");
    return;
  }
  CheckSame(*vector, *portable, "the two JSON scans disagree");
  FuzzCheck(DetectFeedKind(input) == FeedKind::Json, "the JSON reader read what is not JSON Feed");
}

// The input as the text between a content's quotes: both ways of unescaping it must give
// what the reader's scan gives.
void CheckJsonContent(std::string_view input) {
  // Only an input without a quote of its own stays one string.
  for (size_t i = 0; i < input.size(); i += input[i] == '\\' ? 2 : 1) {
    if (input[i] == '"') return;
  }
  const std::string quoted = "\"" + std::string(input) + "\"";
  const Result<std::vector<FeedEntry>> read =
      ReadJsonFeed(std::make_shared<const std::string>(R"({"items":[{"content_html":)" + quoted + "}]}"));
  if (!read.Ok()) return;
  FuzzCheck(read->size() == 1, "one item read as another number");
  const std::string_view want = (*read)[0].content;
  FuzzCheck(UnescapeJsonString(quoted, JsonScan::Portable) == want,
            "a content unescaped by the portable scan unlike the vector one");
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
  CheckJsonScans(input);
  CheckJsonContent(input);
  return 0;
}
