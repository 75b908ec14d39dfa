// feed/rss_reader.cc - the RSS reader: items of a channel first, then items outside it (RSS 1.0).
#include "feed/rss_reader.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed/feed_text.h"
#include "feed/xml_walker.h"

namespace {

// What an open element is to the RSS reader. Holders are the channel-level elements
// (image, textinput, skiphours, skipdays, cloud) whose children get URL rewriting.
enum class RssRole { Root, Channel, Item, Holder };

struct RssItem {
  bool in_channel = false;
  std::string title;
  EntryText content;
  EntryText link;
  std::optional<Timestamp> published;
  std::optional<std::string> dc_title;  // the first Dublin Core title
  std::optional<std::string> dc_date;   // the first Dublin Core date

  // Into the list's own slot: a finished entry is moved no more than the list grows.
  void AppendTo(std::vector<FeedEntry>* entries) {
    FeedEntry& entry = entries->emplace_back();
    entry.title = EntryText(title.empty() && dc_title ? std::move(*dc_title) : std::move(title));
    entry.content = std::move(content);
    entry.link = std::move(link);
    entry.published = published;
    // The Dublin Core date is read only when no pubDate gave a time.
    if (!entry.published && dc_date) entry.published = ParseDateUtc(*dc_date);
  }
};

// Sorted for the binary search; names are compared lower-cased.
constexpr std::string_view kHolders[] = {"cloud", "image", "skipdays", "skiphours", "textinput"};
static_assert(std::ranges::is_sorted(kHolders));

bool IsHolder(std::string_view name) { return std::ranges::binary_search(kHolders, name); }

// The item children that give an entry's values; the rest are passed over whole.
enum class ItemField { Title, Encoded, Link, PubDate };

struct ItemFieldName {
  std::string_view name;
  ItemField field;
};

constexpr ItemFieldName kItemFields[] = {
    {"encoded", ItemField::Encoded},
    {"link", ItemField::Link},
    {"pubdate", ItemField::PubDate},
    {"title", ItemField::Title},
};
static_assert(std::ranges::is_sorted(kItemFields, {}, &ItemFieldName::name));

// Looked up in order rather than by halves: most rows are passed over on their length
// alone, where a binary search compares bytes at every step.
std::optional<ItemField> ItemFieldOf(std::string_view name) {
  const auto it = std::ranges::find(kItemFields, name, &ItemFieldName::name);
  if (it == std::end(kItemFields)) return std::nullopt;
  return it->field;
}

class RssReader {
 public:
  explicit RssReader(std::shared_ptr<const std::string> doc) : doc_(std::move(doc)), xml_(*doc_) {}

  Result<std::vector<FeedEntry>> Read() {
    if (auto err = WalkDocument(xml_, *this)) return *err;
    std::vector<FeedEntry> entries = std::move(channel_items_);
    entries.reserve(entries.size() + outside_items_.size());
    for (FeedEntry& entry : outside_items_) entries.push_back(std::move(entry));
    return entries;
  }

 private:
  template <class Reader>
  friend std::optional<Error>(::WalkDocument)(XmlWalker& xml, Reader& reader);
  bool HasOpenRole() const { return !roles_.empty(); }
  void OpenRoot() { roles_.push_back(RssRole::Root); }

  std::optional<Error> Child() {
    if (auto err = xml_.CheckUrlAttributes()) return err;
    const RssRole parent = roles_.back();
    const bool plain = !xml_.IsExtension();
    const std::string& name = xml_.Name();
    switch (parent) {
      case RssRole::Root:
        if (plain && name == "channel") return Open(RssRole::Channel);
        if (plain && name == "item") return OpenItem(/*in_channel=*/false);
        if (plain && IsHolder(name)) return Open(RssRole::Holder);
        return xml_.Skip();
      case RssRole::Channel:
        if (plain && name == "item") return OpenItem(/*in_channel=*/true);
        if (plain && IsHolder(name)) return Open(RssRole::Holder);
        return xml_.Skip();
      case RssRole::Holder:
        return xml_.Skip();
      case RssRole::Item:
        return ItemChild();
    }
    return std::nullopt;
  }

  std::optional<Error> Open(RssRole role) {
    roles_.push_back(role);
    return std::nullopt;
  }

  std::optional<Error> OpenItem(bool in_channel) {
    item_ = RssItem();
    item_.in_channel = in_channel;
    return Open(RssRole::Item);
  }

  std::optional<Error> ItemChild() {
    const std::string& name = xml_.Name();
    if (xml_.IsExtension()) {
      if (xml_.Prefix() == "dc" && (name == "title" || name == "date")) {
        std::optional<std::string>& slot = name == "title" ? item_.dc_title : item_.dc_date;
        std::string text;
        if (auto err = xml_.ExtensionText(&text)) return err;
        if (!slot) slot = std::move(text);
        return std::nullopt;
      }
      return xml_.Skip();
    }
    const std::optional<ItemField> field = ItemFieldOf(name);
    // An "encoded" element counts only in the content module's namespace.
    if (!field || (*field == ItemField::Encoded && xml_.Prefix() != "content")) return xml_.Skip();
    std::optional<EntryText> href = *field == ItemField::Link ? xml_.UrlAttribute("href") : std::nullopt;
    std::string_view raw;
    if (auto err = xml_.RawContent(&raw)) return err;
    if (*field == ItemField::Encoded) {
      // The bulk of a feed: decoded only if the item is reported.
      item_.content = EntryText::DeferredRssText(doc_, raw);
      return std::nullopt;
    }
    std::string text = RssText(raw);
    switch (*field) {
      case ItemField::Title:
        item_.title = std::move(text);
        break;
      case ItemField::Encoded:
        break;
      case ItemField::Link:
        item_.link = text.empty() && href ? std::move(*href) : EntryText(std::move(text));
        break;
      case ItemField::PubDate:
        // A later pubDate that does not parse leaves the earlier time in place.
        if (auto time = ParseDateUtc(text)) item_.published = time;
        break;
    }
    return std::nullopt;
  }

  void CloseTo(size_t depth) {
    while (roles_.size() > depth) {
      if (roles_.back() == RssRole::Item) {
        item_.AppendTo(item_.in_channel ? &channel_items_ : &outside_items_);
      }
      roles_.pop_back();
    }
  }

  std::shared_ptr<const std::string> doc_;  // what deferred contents read from
  XmlWalker xml_;
  std::vector<RssRole> roles_;
  RssItem item_;
  std::vector<FeedEntry> channel_items_;
  std::vector<FeedEntry> outside_items_;
};

}  // namespace

Result<std::vector<FeedEntry>> ReadRss(std::shared_ptr<const std::string> utf8_document) {
  return RssReader(std::move(utf8_document)).Read();
}
