// html/html.cc - the two HTML passes and this program's serialiser for gumbo's tree.
#include "html/html.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "html/elements.h"
#include "html/parser_memory.h"

namespace {

// Sorted: looked up by binary search.
constexpr std::string_view kUrlAttributes[] = {
    "action", "background", "cite",   "codebase", "data", "href",
    "poster", "profile",    "scheme", "src",      "uri",  "usemap",
};
static_assert(std::ranges::is_sorted(kUrlAttributes));

bool IsUrlAttribute(std::string_view name) { return std::ranges::binary_search(kUrlAttributes, name); }

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool IsHtml(const GumboNode* node, GumboTag tag) {
  return IsElement(node) && node->v.element.tag == tag &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The flags of an HTML element from the one table, by gumbo's tag number; elements in
// other namespaces have none.
uint32_t HtmlElementFlags(const GumboNode* node) {
  static const std::array<uint32_t, GUMBO_TAG_LAST> kFlagsByTag = [] {
    std::array<uint32_t, GUMBO_TAG_LAST> flags{};
    for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
      flags[tag] = ElementFlags(gumbo_normalized_tagname(static_cast<GumboTag>(tag)));
    }
    return flags;
  }();
  if (!IsElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return 0;
  return node->v.element.tag < GUMBO_TAG_LAST ? kFlagsByTag[node->v.element.tag] : 0;
}

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboVector& children, size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&#34;");
        break;
      case '\'':
        out->append("&#39;");
        break;
      case '\r':
        out->append("&#13;");
        break;
      default:
        out->push_back(c);
    }
  }
}

// The name as the start tag spells it, up to the white space, "/" or ">" that ends it.
// gumbo 0.10.1 begins the original text of a tag that follows "</>" at that "</>", which
// makes no token of its own, so those are passed over first.
std::string_view SourceTagName(GumboStringPiece original) {
  std::string_view text(original.data, original.length);
  while (text.starts_with("</>")) text.remove_prefix(3);
  if (text.size() < 2 || text[0] != '<') return {};
  text.remove_prefix(1);
  return text.substr(0, text.find_first_of(" \t\n\f\r/>"));
}

// The tag name as the tokenizer saw it: gumbo names the elements it knows and SVG
// restores its mixed case; the rest are named from the start tag, ASCII lower-cased,
// and a NUL in the name is U+FFFD, so that no name carries a raw NUL.
bool AppendTagName(const GumboNode* node, std::string* out) {
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
    out->append(gumbo_normalized_tagname(element.tag));
    return true;
  }
  const std::string_view source = SourceTagName(element.original_tag);
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && !source.empty()) {
    GumboStringPiece name{source.data(), source.size()};
    if (const char* svg_name = gumbo_normalize_svg_tagname(&name)) {
      out->append(svg_name);
      return true;
    }
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    out->append(gumbo_normalized_tagname(element.tag));
    return true;
  }
  if (source.empty()) return false;
  for (char c : source) {
    if (c == '\0') {
      out->append("\xEF\xBF\xBD");
    } else {
      out->push_back(AsciiLower(c));
    }
  }
  return true;
}

// gumbo 0.10.1 clears the name of a repeated attribute without a value only when it records
// the parse error, and no errors are recorded here (each holds a copy of the open elements):
// the next name is appended to it, so <img o o nerror=x> would gain an onerror attribute.
// Such a name runs over the space or slash between the two in the source.
bool NameRunsOn(const GumboAttribute& attr) {
  const std::string_view source(attr.original_name.data, attr.original_name.length);
  return source.find_first_of(" \t\n\f\r/") != std::string_view::npos;
}

void AppendAttributeName(const GumboAttribute& attr, std::string* out) {
  switch (attr.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
    case GUMBO_ATTR_NAMESPACE_XLINK:
      out->append("xlink:");
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      out->append("xml:");
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (std::string_view(attr.name) != "xmlns") out->append("xmlns:");
      break;
  }
  out->append(attr.name);
}

// Writes HTML back by the HTML5 fragment rules with this program's escaping,
// resolving each element's first URL attribute when a base is given.
class Serializer {
 public:
  explicit Serializer(const Url* base) : base_(base) {}

  /// Appends the serialisation of `parent`'s children; false when a node cannot be written.
  [[nodiscard]] bool AppendChildren(const GumboNode* parent, std::string* out);

 private:
  // Writes the start tag, and tells whether the element may have content and an end tag.
  [[nodiscard]] bool AppendStartTag(const GumboNode* node, bool* has_content, std::string* out);
  [[nodiscard]] bool AppendAttributes(const GumboNode* node, std::string* out);
  void AppendText(const GumboNode* node, const GumboNode* parent, std::string* out);

  const Url* base_;
};

bool Serializer::AppendChildren(const GumboNode* parent, std::string* out) {
  // An explicit stack: a deeply nested document must not exhaust the call stack.
  struct Frame {
    const GumboNode* node;
    size_t next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({parent, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboNode* node = top.node;
    const GumboVector& children = ChildrenOf(node);
    if (top.next_child == children.length) {
      stack.pop_back();
      if (!stack.empty()) {
        out->append("</");
        if (!AppendTagName(node, out)) return false;
        out->push_back('>');
      }
      continue;
    }
    const GumboNode* child = ChildAt(children, top.next_child++);
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        bool has_content = false;
        if (!AppendStartTag(child, &has_content, out)) return false;
        if (has_content) stack.push_back({child, 0});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        AppendText(child, node, out);
        break;
      case GUMBO_NODE_COMMENT:
        out->append("<!--");
        out->append(child->v.text.text);
        out->append("-->");
        break;
      case GUMBO_NODE_DOCUMENT:
        return false;
    }
  }
  return true;
}

bool Serializer::AppendStartTag(const GumboNode* node, bool* has_content, std::string* out) {
  out->push_back('<');
  if (!AppendTagName(node, out)) return false;
  if (!AppendAttributes(node, out)) return false;
  const uint32_t flags = HtmlElementFlags(node);
  *has_content = (flags & kVoid) == 0;
  if (!*has_content) {
    out->append("/>");
    return true;
  }
  out->push_back('>');
  // The parser drops one line feed right after these start tags; write one
  // so that a leading line feed of the content survives.
  const GumboVector& children = node->v.element.children;
  if ((flags & kLeadingNewline) != 0 && children.length > 0) {
    const GumboNode* first = ChildAt(children, 0);
    if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
        first->v.text.text[0] == '\n') {
      out->push_back('\n');
    }
  }
  return true;
}

bool Serializer::AppendAttributes(const GumboNode* node, std::string* out) {
  const GumboVector& attrs = node->v.element.attributes;
  bool url_seen = base_ == nullptr;  // without a base no attribute is rewritten
  for (size_t i = 0; i < attrs.length; ++i) {
    const GumboAttribute& attr = *static_cast<const GumboAttribute*>(attrs.data[i]);
    if (NameRunsOn(attr)) return false;
    out->push_back(' ');
    AppendAttributeName(attr, out);
    out->append("=\"");
    std::string_view value = attr.value;
    std::optional<std::string> rewritten;
    // Only the first URL attribute of an element counts, by its local name
    // whatever its namespace; a value that does not parse is kept.
    if (!url_seen && IsUrlAttribute(attr.name)) {
      url_seen = true;
      Result<std::string> resolved = RewriteUrlAttribute(base_, value);
      if (resolved.Ok()) {
        rewritten = std::move(*resolved);
        value = *rewritten;
      }
    }
    AppendEscaped(value, out);
    out->push_back('"');
  }
  return true;
}

// The parser reads with scripting disabled, so noscript content is markup and its
// text came from escaped source: it is escaped again like any other text.
void Serializer::AppendText(const GumboNode* node, const GumboNode* parent, std::string* out) {
  const std::string_view text = node->v.text.text;
  if ((HtmlElementFlags(parent) & kLiteralText) != 0) {
    out->append(text);
  } else {
    AppendEscaped(text, out);
  }
}

const GumboNode* FindBody(const GumboNode* root) {
  const GumboVector& children = root->v.element.children;
  for (size_t i = 0; i < children.length; ++i) {
    if (IsHtml(ChildAt(children, i), GUMBO_TAG_BODY)) return ChildAt(children, i);
  }
  return nullptr;
}

}  // namespace

// Only a "<div" start tag can give the body a div child, so any text without one is
// left alone without parsing it; escaped release notes never have one.
bool HtmlMayHoldDiv(std::string_view html) {
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 4 <= html.size() && AsciiLower(html[i + 1]) == 'd' && AsciiLower(html[i + 2]) == 'i' &&
        AsciiLower(html[i + 3]) == 'v') {
      return true;
    }
  }
  return false;
}

std::string RemoveWrappingDiv(std::string_view html) {
  if (!HtmlMayHoldDiv(html)) return std::string(html);
  const std::unique_ptr<ParsedHtml> parsed = ParseHtml(html);
  if (parsed->output == nullptr) return std::string(html);
  const GumboNode* body = FindBody(parsed->output->root);
  if (body == nullptr) return std::string(html);
  const GumboNode* only_element = nullptr;
  const GumboVector& children = body->v.element.children;
  for (size_t i = 0; i < children.length; ++i) {
    const GumboNode* child = ChildAt(children, i);
    if (!IsElement(child)) continue;  // text beside the div does not count
    if (only_element != nullptr) return std::string(html);
    only_element = child;
  }
  if (only_element == nullptr || !IsHtml(only_element, GUMBO_TAG_DIV)) return std::string(html);
  std::string out;
  out.reserve(html.size());
  if (!Serializer(nullptr).AppendChildren(only_element, &out)) return std::string(html);
  return out;
}

std::string ResolveHtmlUrls(std::string_view html, const Url& base) {
  const std::unique_ptr<ParsedHtml> parsed = ParseHtml(html);
  if (parsed->output == nullptr) return std::string(html);
  std::string out;
  out.reserve(html.size() + 64);
  const GumboDocument& document = parsed->output->document->v.document;
  if (document.has_doctype) {
    out.append("<!DOCTYPE ");
    out.append(document.name);
    out.push_back('>');
  }
  if (!Serializer(&base).AppendChildren(parsed->output->document, &out)) return std::string(html);
  std::string_view result = out;
  static constexpr std::string_view kPrefix = "<html><head></head><body>";
  static constexpr std::string_view kSuffix = "</body></html>";
  if (result.starts_with(kPrefix)) result.remove_prefix(kPrefix.size());
  if (result.ends_with(kSuffix)) result.remove_suffix(kSuffix.size());
  return std::string(result);
}
