// fuzz/feed_fuzz.cc - whole documents through recognition and reading: Atom, RSS, JSON Feed.
// Checks what holds for any bytes: reading is deterministic, texts are UTF-8 wherever no
// Base64 can have made them, output stays in proportion to the input, the one-pass JSON
// reader agrees with the full one, and a refused kind is exactly what recognition says.
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "feed/feed_parsers.h"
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

// The one-pass reader may only accept what the full reader reads the same way, and its
// portable scan must do exactly what the vector one does.
void CheckJsonAgreement(std::string_view input) {
  const auto body = std::make_shared<const std::string>(input);
  const std::optional<std::vector<FeedEntry>> fast = ReadWellFormedJsonFeed(body);
  const std::optional<std::vector<FeedEntry>> portable = ReadWellFormedJsonFeed(body, JsonScan::Portable);
  FuzzCheck(fast.has_value() == portable.has_value(), "the two JSON scans accept different bodies");
  if (!fast) return;
  CheckSame(*fast, *portable, "the two JSON scans disagree");
  FuzzCheck(DetectFeedKind(input) == FeedKind::Json, "one-pass JSON accepted what is not JSON Feed");
  const Result<std::vector<FeedEntry>> full = ReadJsonFeed(input);
  FuzzCheck(full.Ok(), "one-pass JSON accepted what the full reader refuses");
  CheckSame(*fast, *full, "one-pass JSON and the full reader disagree");
}

// The input as the text between a content's quotes: the one-pass reader must accept it
// whenever the full reader does, and both ways of unescaping it must give what that reads.
void CheckJsonContent(std::string_view input) {
  // Only an input without a quote of its own stays one string.
  for (size_t i = 0; i < input.size(); i += input[i] == '\\' ? 2 : 1) {
    if (input[i] == '"') return;
  }
  const std::string quoted = "\"" + std::string(input) + "\"";
  const std::string doc = R"({"items":[{"content_html":)" + quoted + "}]}";
  const std::optional<std::vector<FeedEntry>> fast =
      ReadWellFormedJsonFeed(std::make_shared<const std::string>(doc));
  const Result<std::vector<FeedEntry>> full = ReadJsonFeed(doc);
  FuzzCheck(fast.has_value() || !full.Ok(), "a content the full reader reads and the one pass refuses");
  if (!fast) return;
  FuzzCheck(full.Ok() && full->size() == 1 && fast->size() == 1, "a content the two readers take apart");
  const std::string_view want = (*full)[0].content;
  FuzzCheck((*fast)[0].content == want, "a content unescaped unlike the full reader");
  FuzzCheck(UnescapeJsonString(quoted, JsonScan::Portable) == want,
            "a content unescaped by the portable scan unlike the full reader");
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
  CheckJsonAgreement(input);
  CheckJsonContent(input);
  return 0;
}
