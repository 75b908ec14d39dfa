// fuzz/json_feed_fuzz.cc - the JSON Feed reader held to a reader on nlohmann's parser.
// For any bytes: recognition gives the reference's verdict; reading gives its entries, or
// fails where it fails, with its message for a wrong type; the reader's two scans agree in
// everything, messages included; and a content unescaped when read is what the reference read.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_reader.h"
#include "feed/json_feed.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/json_oracle.h"

namespace {

using Entries = Result<std::vector<FeedEntry>>;

bool SameEntries(const std::vector<FeedEntry>& a, const std::vector<FeedEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(FinishText(a[i].title) == FinishText(b[i].title) &&
          FinishText(a[i].content) == FinishText(b[i].content) &&
          FinishText(a[i].link) == FinishText(b[i].link) && a[i].published == b[i].published)) {
      return false;
    }
  }
  return true;
}

// The reference's messages for a wrong type, a byte-order mark and a zero byte after the
// object are the reader's own; its other messages are the library's, which the reader words
// itself, with the place and a reason.
void CheckMessage(const std::string& message, const std::string& reference) {
  if (!reference.starts_with("[json.exception.")) {
    FuzzCheck(message == reference, "a message unlike the reference's own");
    return;
  }
  FuzzCheck(message.starts_with("parse error at line "), "a syntax error in other words");
  const size_t reason = message.find(": ");
  FuzzCheck(reason != std::string::npos && reason + 2 < message.size(), "a syntax error without a reason");
}

// The reader, with both scans, against the reference on the whole body.
void CheckReading(std::string_view input) {
  const auto body = std::make_shared<const std::string>(input);
  const Entries vector = ReadJsonFeed(body);
  const Entries portable = ReadJsonFeed(body, scan::Portable{});
  const Entries reference = json_oracle::ReadJsonFeed(input);
  FuzzCheck(vector.Ok() == portable.Ok(), "the two scans accept different bodies");
  FuzzCheck(vector.Ok() == reference.Ok(), "the reader and the reference accept different bodies");
  if (!vector.Ok()) {
    FuzzCheck(vector.error.message == portable.error.message, "the two scans give different messages");
    CheckMessage(vector.error.message, reference.error.message);
    return;
  }
  FuzzCheck(SameEntries(*vector, *portable), "the two scans read different entries");
  FuzzCheck(SameEntries(*vector, *reference), "the reader and the reference read different entries");
  FuzzCheck(DetectFeedKind(input) == FeedKind::Json, "a body read that recognition refuses");
}

// Recognition from the input's first byte and from its first "{".
void CheckRecognition(std::string_view input) {
  FuzzCheck(StartsWithJsonObject(input) == json_oracle::StartsWithJsonObject(input),
            "recognition unlike the reference's");
  const size_t brace = input.find('{');
  if (brace == std::string_view::npos || brace == 0) return;
  const std::string_view from_brace = input.substr(brace);
  FuzzCheck(StartsWithJsonObject(from_brace) == json_oracle::StartsWithJsonObject(from_brace),
            "recognition from the first brace unlike the reference's");
}

// The input as the text between a content's quotes: read as the reference reads it, and
// unescaped by either scan to what the reference read.
void CheckContent(std::string_view input) {
  // Only an input without a quote of its own stays one string.
  for (size_t i = 0; i < input.size(); i += input[i] == '\\' ? 2 : 1) {
    if (input[i] == '"') return;
  }
  const std::string quoted = "\"" + std::string(input) + "\"";
  const std::string doc = R"({"items":[{"content_html":)" + quoted + "}]}";
  const Entries read = ReadJsonFeed(std::make_shared<const std::string>(doc));
  const Entries reference = json_oracle::ReadJsonFeed(doc);
  FuzzCheck(read.Ok() == reference.Ok(), "a content read where the reference refuses it, or the other way");
  if (!read.Ok()) return;
  FuzzCheck(read->size() == 1 && reference->size() == 1, "one item read as another number");
  const std::string want = FinishText((*reference)[0].content);
  FuzzCheck(FinishText((*read)[0].content) == want, "a content unescaped unlike the reference");
  FuzzCheck(UnescapeJsonString(quoted, scan::Portable{}) == want,
            "a content unescaped by the portable scan unlike the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzInput(data, size);
  CheckRecognition(input);
  CheckReading(input);
  CheckContent(input);
  return 0;
}
