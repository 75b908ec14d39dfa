// feed/entry_text.cc - shared xml:base chains and texts resolved on first read.
#include "feed/entry_text.h"

#include <ostream>
#include <utility>
#include <vector>

#include "feed/feed_parsers.h"
#include "feed/json_feed.h"
#include "html/html.h"

XmlBase::XmlBase(std::shared_ptr<const XmlBase> parent, Url ref)
    : parent_(std::move(parent)), ref_(std::move(ref)) {}

// A chain of nested bases is as long as the document is deep: unlink it a node at a
// time rather than letting each node's destructor release the next.
XmlBase::~XmlBase() {
  std::shared_ptr<const XmlBase> next = std::move(parent_);
  while (next && next.use_count() == 1) {
    std::shared_ptr<const XmlBase> after = std::move(next->parent_);
    next = std::move(after);
  }
}

const Url& XmlBase::Resolved() const {
  if (resolved_) return *resolved_;
  // The nodes still waiting, innermost first; then resolved from the outermost in.
  std::vector<const XmlBase*> waiting;
  for (const XmlBase* node = this; node != nullptr && !node->resolved_; node = node->parent_.get()) {
    waiting.push_back(node);
  }
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
    const XmlBase& node = **it;
    node.resolved_ = node.parent_ ? ResolveReference(node.parent_->Resolved(), node.ref_) : node.ref_;
  }
  // Resolved nodes no longer need the chain above them. Outermost first: letting go of a
  // parent may free it, and only nodes already passed can be freed that way.
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) (*it)->parent_.reset();
  return *resolved_;
}

// What a waiting text needs to be finished; the document keeps `raw` alive.
struct EntryText::Pending {
  enum class Kind { UrlAttribute, HtmlUrls, AtomText, RssText, JsonString };
  Kind kind;
  std::shared_ptr<const XmlBase> base;
  std::shared_ptr<const std::string> document;
  std::string_view raw;
  std::string type;
  std::string mode;
};

EntryText::EntryText(std::string text, std::shared_ptr<const XmlBase> base, Resolution how)
    : text_(std::move(text)) {
  if (base == nullptr) return;
  const Pending::Kind kind =
      how == Resolution::UrlAttribute ? Pending::Kind::UrlAttribute : Pending::Kind::HtmlUrls;
  pending_ = std::make_shared<const Pending>(Pending{kind, std::move(base), nullptr, {}, {}, {}});
}

EntryText EntryText::DeferredAtomText(std::shared_ptr<const std::string> document, std::string_view raw,
                                      std::string type, std::string mode,
                                      std::shared_ptr<const XmlBase> base) {
  EntryText text;
  text.pending_ = std::make_shared<const Pending>(Pending{
      Pending::Kind::AtomText, std::move(base), std::move(document), raw, std::move(type), std::move(mode)});
  return text;
}

EntryText EntryText::DeferredRssText(std::shared_ptr<const std::string> document, std::string_view raw) {
  EntryText text;
  text.pending_ = std::make_shared<const Pending>(
      Pending{Pending::Kind::RssText, nullptr, std::move(document), raw, {}, {}});
  return text;
}

EntryText EntryText::DeferredJsonString(std::shared_ptr<const std::string> document,
                                        std::string_view quoted) {
  EntryText text;
  text.pending_ = std::make_shared<const Pending>(
      Pending{Pending::Kind::JsonString, nullptr, std::move(document), quoted, {}, {}});
  return text;
}

void EntryText::Finish() const {
  // Copies share the recipe; whichever is read first does the work for itself only.
  const std::shared_ptr<const Pending> pending = std::move(pending_);
  switch (pending->kind) {
    case Pending::Kind::UrlAttribute: {
      // The value was checked when it was read, so it parses; should it not, it stays.
      Result<std::string> resolved = RewriteUrlAttribute(&pending->base->Resolved(), text_);
      if (resolved.Ok()) text_ = std::move(*resolved);
      break;
    }
    case Pending::Kind::HtmlUrls:
      text_ = ResolveHtmlUrls(text_, pending->base->Resolved());
      break;
    case Pending::Kind::AtomText:
      text_ = AtomText(pending->raw, pending->type, pending->mode, pending->base).Take();
      break;
    case Pending::Kind::RssText:
      text_ = RssText(pending->raw);
      break;
    case Pending::Kind::JsonString:
      text_ = UnescapeJsonString(pending->raw);
      break;
  }
}

std::string_view EntryText::View() const {
  if (pending_) Finish();
  return text_;
}

std::string EntryText::Take() && {
  if (pending_) Finish();
  return std::move(text_);
}

std::ostream& operator<<(std::ostream& os, const EntryText& text) { return os << text.View(); }
