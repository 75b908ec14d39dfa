// feed/atom_reader.cc - the Atom reader: every "entry" child of the root, in document order.
#include "feed/atom_reader.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "feed/feed_text.h"
#include "feed/xml_walker.h"

namespace {

// What an open element is to the Atom reader. Only elements whose children matter are
// walked; everything else is read or passed over whole as soon as it starts.
enum class AtomRole { Root, Entry, Source, Person };

struct AtomEntry {
  EntryText title;
  EntryText content;
  std::optional<EntryText> link;  // href of the first alternate link
  std::optional<Timestamp> published;
  std::optional<Timestamp> updated;

  // Into the list's own slot: a finished entry is moved no more than the list grows.
  void AppendTo(std::vector<FeedEntry>* entries) {
    FeedEntry& entry = entries->emplace_back();
    entry.title = std::move(title);
    entry.content = std::move(content);
    if (link) entry.link = std::move(*link);
    entry.published = published ? published : updated;
  }
};

enum class EntryField { None, Title, Content, Published, Updated, Link, Person, Source };

struct EntryFieldName {
  std::string_view name;
  EntryField field;
};

// Sorted by name; names are compared lower-cased.
constexpr EntryFieldName kEntryFields[] = {
    {"author", EntryField::Person},       {"content", EntryField::Content},
    {"contributor", EntryField::Person},  {"issued", EntryField::Published},
    {"link", EntryField::Link},           {"modified", EntryField::Updated},
    {"published", EntryField::Published}, {"source", EntryField::Source},
    {"title", EntryField::Title},         {"updated", EntryField::Updated},
};
static_assert(std::ranges::is_sorted(kEntryFields, {}, &EntryFieldName::name));

// Looked up in order rather than by halves: the names differ mostly in length, so nearly
// every row is passed over on its length alone, where a binary search compares bytes.
EntryField EntryFieldOf(std::string_view name) {
  const auto it = std::ranges::find(kEntryFields, name, &EntryFieldName::name);
  return it != std::end(kEntryFields) ? it->field : EntryField::None;
}

class AtomReader {
 public:
  explicit AtomReader(std::shared_ptr<const std::string> doc) : doc_(std::move(doc)), xml_(*doc_) {}

  Result<std::vector<FeedEntry>> Read() {
    if (auto err = WalkDocument(xml_, *this)) return *err;
    return std::move(entries_);
  }

 private:
  template <class Reader>
  friend std::optional<Error>(::WalkDocument)(XmlWalker& xml, Reader& reader);
  bool HasOpenRole() const { return !roles_.empty(); }
  void OpenRoot() { roles_.push_back(AtomRole::Root); }

  // Every child of a walked element gets its URL attributes rewritten before anything
  // reads it; the walked elements are exactly the ones whose children are rewritten.
  std::optional<Error> Child() {
    if (auto err = xml_.CheckUrlAttributes()) return err;
    const AtomRole parent = roles_.back();
    const bool plain = !xml_.IsExtension();
    const std::string& name = xml_.Name();
    switch (parent) {
      case AtomRole::Root:
        if (plain && name == "entry") return Open(AtomRole::Entry);
        if (plain && (name == "author" || name == "contributor")) return Open(AtomRole::Person);
        return xml_.Skip();
      case AtomRole::Source:
        if (plain && (name == "author" || name == "contributor")) return Open(AtomRole::Person);
        return xml_.Skip();
      case AtomRole::Person:
        return xml_.Skip();
      case AtomRole::Entry:
        if (!plain) return xml_.Skip();
        return EntryChild();
    }
    return std::nullopt;
  }

  std::optional<Error> Open(AtomRole role) {
    if (role == AtomRole::Entry) entry_ = AtomEntry();
    roles_.push_back(role);
    return std::nullopt;
  }

  std::optional<Error> EntryChild() {
    const EntryField field = EntryFieldOf(xml_.Name());
    switch (field) {
      case EntryField::None:
        return xml_.Skip();
      case EntryField::Person:
        return Open(AtomRole::Person);
      case EntryField::Source:
        return Open(AtomRole::Source);
      case EntryField::Link:
        if (!entry_.link) {
          const std::optional<std::string_view> rel = xml_.Attribute("rel");
          if (!rel || rel->empty() || *rel == "alternate") {
            entry_.link = xml_.UrlAttribute("href").value_or(EntryText());
          }
        }
        return xml_.Skip();
      case EntryField::Title:
      case EntryField::Content:
      case EntryField::Published:
      case EntryField::Updated:
        break;
    }
    const AtomTextType type = AtomTextTypeOf(AsciiLowerString(xml_.Attribute("type").value_or("")),
                                             AsciiLowerString(xml_.Attribute("mode").value_or("")));
    std::string_view raw;
    if (auto err = xml_.RawContent(&raw)) return err;
    switch (field) {
      case EntryField::Content:
        // The bulk of a feed: decoded only if the entry is reported.
        entry_.content = EntryText::DeferredAtomText(doc_, raw, type, xml_.Base());
        break;
      case EntryField::Title:
        entry_.title = ReadAtomText(raw, type, xml_.Base());
        break;
      case EntryField::Published:
        // A date is needed now, to know whether the entry becomes a record at all.
        // A later date that does not parse leaves the earlier time in place.
        if (auto time = ParseDateUtc(FinishAtomText(raw, type, xml_.Base().get()))) entry_.published = time;
        break;
      case EntryField::Updated:
        if (auto time = ParseDateUtc(FinishAtomText(raw, type, xml_.Base().get()))) entry_.updated = time;
        break;
      case EntryField::None:
      case EntryField::Person:
      case EntryField::Source:
      case EntryField::Link:
        break;
    }
    return std::nullopt;
  }

  // Finishes the walked elements that the last operation closed; lenient end tags may
  // close several at once.
  void CloseTo(size_t depth) {
    while (roles_.size() > depth) {
      if (roles_.back() == AtomRole::Entry) entry_.AppendTo(&entries_);
      roles_.pop_back();
    }
  }

  std::shared_ptr<const std::string> doc_;  // what deferred contents read from
  XmlWalker xml_;
  std::vector<AtomRole> roles_;
  AtomEntry entry_;
  std::vector<FeedEntry> entries_;
};

}  // namespace

Result<std::vector<FeedEntry>> ReadAtom(std::shared_ptr<const std::string> utf8_document) {
  return AtomReader(std::move(utf8_document)).Read();
}
