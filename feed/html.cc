// feed/html.cc - HTML5 parsing through gumbo and this program's own serialiser.
#include "feed/html.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "feed/ascii.h"

namespace {

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using ParsedHtml = std::unique_ptr<GumboOutput, OutputDeleter>;

bool IsVoidTagName(std::string_view name) {
  static constexpr std::string_view kVoid[] = {
      "area", "base",   "br",   "col",   "embed",  "hr",    "img",
      "input", "keygen", "link", "meta", "param", "source", "track", "wbr",
  };
  for (std::string_view v : kVoid) {
    if (EqualsIgnoreAsciiCase(name, v)) return true;
  }
  return false;
}

// gumbo recurses when it frees a tree, so a few hundred thousand nested elements
// overflow the stack; and each block start tag searches the open elements, so the
// parse costs depth times tags. Text beyond these bounds is treated as HTML that
// cannot be parsed and stays as read; real release notes stay far below them.
constexpr size_t kMaxNesting = 10000;
constexpr size_t kMaxScopeWork = 200'000'000;

// Bounds the depth the parser can reach and the work its scope searches can take:
// start tags that are not void elements count up, end tags count down.
bool WithinParserBounds(std::string_view html) {
  size_t depth = 0;
  size_t work = 0;
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 1 >= html.size()) break;
    const char next = html[i + 1];
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (!IsAsciiAlpha(next)) continue;
    size_t end = i + 1;
    while (end < html.size() && IsAsciiAlnum(html[end])) ++end;
    if (IsVoidTagName(html.substr(i + 1, end - i - 1))) continue;
    const size_t close = html.find('>', end);
    if (close != std::string_view::npos && html[close - 1] == '/') continue;
    work += depth;
    if (++depth > kMaxNesting || work > kMaxScopeWork) return false;
  }
  return true;
}

ParsedHtml ParseHtml(std::string_view html) {
  if (html.size() > std::numeric_limits<uint32_t>::max()) return nullptr;  // beyond gumbo
  if (!WithinParserBounds(html)) return nullptr;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are never looked at
  ParsedHtml parsed(gumbo_parse_with_options(&options, html.data(), html.size()));
  if (parsed != nullptr && (parsed->document == nullptr || parsed->root == nullptr)) return nullptr;
  return parsed;
}

// Sorted: looked up by binary search.
constexpr std::string_view kUrlAttributes[] = {
    "action", "background", "cite",    "codebase", "data", "href",
    "poster", "profile",    "scheme", "src",      "uri",  "usemap",
};
static_assert(std::ranges::is_sorted(kUrlAttributes));

bool IsUrlAttribute(std::string_view name) {
  return std::ranges::binary_search(kUrlAttributes, name);
}

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool IsHtml(const GumboNode* node, GumboTag tag) {
  return IsElement(node) && node->v.element.tag == tag &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool IsVoidElement(const GumboNode* node) {
  if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND: case GUMBO_TAG_BR: case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME: case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

bool HoldsRawText(const GumboNode* node) {
  if (!IsElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboVector& children, size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

bool ContainsAsciiCaseInsensitive(std::string_view text, std::string_view lower_needle) {
  if (text.size() < lower_needle.size()) return false;
  for (size_t i = 0; i + lower_needle.size() <= text.size(); ++i) {
    if (EqualsIgnoreAsciiCase(text.substr(i, lower_needle.size()), lower_needle)) return true;
  }
  return false;
}

void AppendEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      case '"': out->append("&#34;"); break;
      case '\'': out->append("&#39;"); break;
      case '\r': out->append("&#13;"); break;
      default: out->push_back(c);
    }
  }
}

// The tag name as the tokenizer saw it: gumbo names the elements it knows; the
// rest keep their source spelling, lower-cased, and SVG restores its mixed case.
bool AppendTagName(const GumboNode* node, std::string* out) {
  const GumboElement& element = node->v.element;
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
    if (const char* svg_name = gumbo_normalize_svg_tagname(&original)) {
      out->append(svg_name);
      return true;
    }
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    out->append(gumbo_normalized_tagname(element.tag));
    return true;
  }
  if (original.length == 0) return false;
  for (size_t i = 0; i < original.length; ++i) out->push_back(AsciiLower(original.data[i]));
  return true;
}

void AppendAttributeName(const GumboAttribute& attr, std::string* out) {
  switch (attr.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_NONE: break;
    case GUMBO_ATTR_NAMESPACE_XLINK: out->append("xlink:"); break;
    case GUMBO_ATTR_NAMESPACE_XML: out->append("xml:"); break;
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
  [[nodiscard]] bool AppendStartTag(const GumboNode* node, std::string* out);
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
      case GUMBO_NODE_TEMPLATE:
        if (!AppendStartTag(child, out)) return false;
        if (IsVoidElement(child)) {
          out->append("/>");
          break;
        }
        out->push_back('>');
        // The parser drops one line feed right after these start tags; write one
        // so that a leading line feed of the content survives.
        if ((IsHtml(child, GUMBO_TAG_PRE) || IsHtml(child, GUMBO_TAG_TEXTAREA) ||
             IsHtml(child, GUMBO_TAG_LISTING)) &&
            child->v.element.children.length > 0) {
          const GumboNode* first = ChildAt(child->v.element.children, 0);
          if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
              first->v.text.text[0] == '\n') {
            out->push_back('\n');
          }
        }
        stack.push_back({child, 0});
        break;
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

bool Serializer::AppendStartTag(const GumboNode* node, std::string* out) {
  out->push_back('<');
  if (!AppendTagName(node, out)) return false;
  const GumboVector& attrs = node->v.element.attributes;
  bool url_seen = base_ == nullptr;  // without a base no attribute is rewritten
  for (size_t i = 0; i < attrs.length; ++i) {
    const GumboAttribute& attr = *static_cast<const GumboAttribute*>(attrs.data[i]);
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

void Serializer::AppendText(const GumboNode* node, const GumboNode* parent, std::string* out) {
  const std::string_view text = node->v.text.text;
  if (!HoldsRawText(parent)) {
    AppendEscaped(text, out);
    return;
  }
  // gumbo reads noscript content as markup, so its text came from escaped
  // source; written raw, a "</noscript" in it would end the element early and
  // turn the rest into live markup.
  if (IsHtml(parent, GUMBO_TAG_NOSCRIPT) && ContainsAsciiCaseInsensitive(text, "</noscript")) {
    AppendEscaped(text, out);
    return;
  }
  out->append(text);
}

const GumboNode* FindBody(const GumboNode* root) {
  const GumboVector& children = root->v.element.children;
  for (size_t i = 0; i < children.length; ++i) {
    if (IsHtml(ChildAt(children, i), GUMBO_TAG_BODY)) return ChildAt(children, i);
  }
  return nullptr;
}

}  // namespace

std::string RemoveWrappingDiv(std::string_view html) {
  // Without a div start tag the parse cannot produce one: skip the work.
  if (!ContainsAsciiCaseInsensitive(html, "<div")) return std::string(html);
  ParsedHtml parsed = ParseHtml(html);
  if (parsed == nullptr) return std::string(html);
  const GumboNode* body = FindBody(parsed->root);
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
  ParsedHtml parsed = ParseHtml(html);
  if (parsed == nullptr) return std::string(html);
  std::string out;
  out.reserve(html.size() + 64);
  const GumboDocument& document = parsed->document->v.document;
  if (document.has_doctype) {
    out.append("<!DOCTYPE ");
    out.append(document.name);
    out.push_back('>');
  }
  if (!Serializer(&base).AppendChildren(parsed->document, &out)) return std::string(html);
  std::string_view result = out;
  static constexpr std::string_view kPrefix = "<html><head></head><body>";
  static constexpr std::string_view kSuffix = "</body></html>";
  if (result.starts_with(kPrefix)) result.remove_prefix(kPrefix.size());
  if (result.ends_with(kSuffix)) result.remove_suffix(kSuffix.size());
  return std::string(result);
}
