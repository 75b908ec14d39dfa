// feed/entry_text.cc - shared xml:base chains and texts resolved on first read.
#include "feed/entry_text.h"

#include <ostream>
#include <utility>
#include <vector>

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
  // Later nodes no longer need the chain above them.
  for (const XmlBase* node : waiting) node->parent_.reset();
  return *resolved_;
}

EntryText::EntryText(std::string text, std::shared_ptr<const XmlBase> base, Resolution how)
    : text_(std::move(text)), base_(std::move(base)), how_(how) {}

void EntryText::Resolve() const {
  const std::shared_ptr<const XmlBase> base = std::move(base_);
  switch (how_) {
    case Resolution::UrlAttribute: {
      // The value was checked when it was read, so it parses; should it not, it stays.
      Result<std::string> resolved = RewriteUrlAttribute(&base->Resolved(), text_);
      if (resolved.Ok()) text_ = std::move(*resolved);
      break;
    }
    case Resolution::HtmlUrls:
      text_ = ResolveHtmlUrls(text_, base->Resolved());
      break;
  }
}

std::string_view EntryText::View() const {
  if (base_) Resolve();
  return text_;
}

std::string EntryText::Take() && {
  if (base_) Resolve();
  return std::move(text_);
}

std::ostream& operator<<(std::ostream& os, const EntryText& text) { return os << text.View(); }
