// feed/entry_text.cc - shared xml:base chains, and the work that finishes a text.
#include "feed/entry_text.h"

#include <utility>
#include <vector>

#include "feed/feed_text.h"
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

namespace {

// `value`, finished as `kind` says against `base`; final as it stands without a base.
EntryText Against(std::string value, EntryText::Kind kind, std::shared_ptr<const XmlBase> base) {
  EntryText text(std::move(value));
  if (base == nullptr) return text;
  text.kind = kind;
  text.base = std::move(base);
  return text;
}

}  // namespace

EntryText EntryText::UrlAgainst(std::string value, std::shared_ptr<const XmlBase> base) {
  return Against(std::move(value), Kind::UrlAttribute, std::move(base));
}

EntryText EntryText::HtmlAgainst(std::string html, std::shared_ptr<const XmlBase> base) {
  return Against(std::move(html), Kind::HtmlUrls, std::move(base));
}

EntryText EntryText::DeferredAtomText(std::shared_ptr<const std::string> document, std::string_view raw,
                                      AtomTextType type, std::shared_ptr<const XmlBase> base) {
  EntryText text;
  text.kind = Kind::AtomText;
  text.atom_type = type;
  text.raw = raw;
  text.document = std::move(document);
  text.base = std::move(base);
  return text;
}

EntryText EntryText::DeferredRssText(std::shared_ptr<const std::string> document, std::string_view raw) {
  EntryText text;
  text.kind = Kind::RssText;
  text.raw = raw;
  text.document = std::move(document);
  return text;
}

EntryText EntryText::DeferredJsonString(std::shared_ptr<const std::string> document,
                                        std::string_view quoted) {
  EntryText text;
  text.kind = Kind::JsonString;
  text.raw = quoted;
  text.document = std::move(document);
  return text;
}

std::string FinishText(const EntryText& text) {
  switch (text.kind) {
    case EntryText::Kind::Final:
      return text.text;
    case EntryText::Kind::UrlAttribute: {
      // The value was checked when it was read, so it parses; should it not, it stays.
      Result<std::string> resolved = RewriteUrlAttribute(&text.base->Resolved(), text.text);
      return resolved.Ok() ? std::move(*resolved) : text.text;
    }
    case EntryText::Kind::HtmlUrls:
      return ResolveHtmlUrls(text.text, text.base->Resolved());
    case EntryText::Kind::AtomText:
      return FinishAtomText(text.raw, text.atom_type, text.base.get());
    case EntryText::Kind::RssText:
      return RssText(text.raw);
    case EntryText::Kind::JsonString:
      return UnescapeJsonString(text.raw);
  }
  return text.text;
}

std::string FinishText(EntryText&& text) {
  if (text.kind == EntryText::Kind::Final) return std::move(text.text);
  return FinishText(std::as_const(text));
}
