// feed/feed_reader.cc - kind recognition and the choice of reader.
#include "feed/feed_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "feed/atom_reader.h"
#include "feed/json_feed.h"
#include "feed/rss_reader.h"
#include "xml/xml_document.h"

namespace {

constexpr std::string_view kUnknownKind = "Failed to detect feed type";

// White space, NUL and the bytes of the UTF-8 and UTF-16 byte-order marks, each on its
// own: recognition looks past any run of them.
constexpr bool IsSkippedLeadingByte(unsigned char c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xBB || c == 0xBF ||
         c == 0xEF || c == 0xFE || c == 0xFF;
}

struct Recognition {
  FeedKind kind = FeedKind::Unknown;
  std::optional<XmlDocument> xml;  // for Atom and RSS
};

// Where recognition looks: past any run of skipped bytes.
size_t RecognitionStart(std::string_view body) {
  size_t start = 0;
  while (start < body.size() && IsSkippedLeadingByte(static_cast<unsigned char>(body[start]))) {
    ++start;
  }
  return start;
}

// `owned`, when given, holds `body` and may be taken over by a conversion to UTF-8.
Recognition Recognise(std::string_view body, std::string* owned = nullptr) {
  const size_t start = RecognitionStart(body);
  Recognition result;
  if (start == body.size()) return result;
  if (body[start] == '{') {
    if (StartsWithJsonObject(body.substr(start))) result.kind = FeedKind::Json;
    return result;
  }
  if (body[start] != '<') return result;
  result.xml = owned != nullptr ? OpenOwnedXmlDocument(*owned, start) : OpenXmlDocument(body, start);
  if (!result.xml) return result;
  const std::string& root = result.xml->root;
  if (root == "rss" || root == "rdf") {
    result.kind = FeedKind::Rss;
  } else if (root == "feed") {
    result.kind = FeedKind::Atom;
  }
  return result;
}

// A body that JSON Feed recognition would look at is recognised and read in one pass; only
// a body the reader refuses is looked at again, to tell a broken feed from no feed at all.
Result<std::vector<FeedEntry>> ReadJson(const std::shared_ptr<const std::string>& body, size_t start) {
  Result<std::vector<FeedEntry>> read = ReadJsonFeed(body);
  if (!read.Ok() && !StartsWithJsonObject(std::string_view(*body).substr(start))) {
    return Error{std::string(kUnknownKind)};
  }
  return read;
}

}  // namespace

FeedKind DetectFeedKind(std::string_view body) { return Recognise(body).kind; }

Result<std::vector<FeedEntry>> ReadFeed(std::string_view body) { return ReadOwnedFeed(std::string(body)); }

Result<std::vector<FeedEntry>> ReadOwnedFeed(std::string body_text) {
  // Entries keep the document alive for the contents that wait on it.
  std::shared_ptr<std::string> body = std::make_shared<std::string>(std::move(body_text));
  const size_t start = RecognitionStart(*body);
  if (start < body->size() && (*body)[start] == '{') return ReadJson(body, start);
  // Nothing else holds on to the body, so a conversion may take it.
  Recognition recognised = Recognise(*body, body.get());
  if (recognised.kind == FeedKind::Unknown) return Error{std::string(kUnknownKind)};
  // A converted document replaces the body, which is let go before the parse.
  std::shared_ptr<const std::string> document = body;
  if (recognised.xml->converted) {
    document = std::make_shared<const std::string>(std::move(*recognised.xml->converted));
    recognised.xml.reset();
    body.reset();
  }
  return recognised.kind == FeedKind::Atom ? ReadAtom(std::move(document)) : ReadRss(std::move(document));
}
