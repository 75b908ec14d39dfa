// html/elements.h - what the parser, the bounds scan and the serialiser make of each HTML element name.
// One sorted table: the scan follows the parser's handling of an element from its flags,
// and the serialiser writes void elements and raw text from the same rows.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/ascii.h"

enum ElementFlag : uint32_t {
  kVoid = 1 << 0,             // never holds content: written with "/>" and no end tag
  kFormatting = 1 << 1,       // reopened by the parser when closed too early
  kSpecial = 1 << 2,          // an end tag read by the general rule does not look past it
  kBoundary = 1 << 3,         // an end tag read by the scope rule does not look past it
  kRawText = 1 << 4,          // the content is text up to the element's own end tag
  kScript = 1 << 5,           // raw text, unless "<!--" in it hides the end tag
  kPlainText = 1 << 6,        // everything after it is text
  kUnsure = 1 << 7,           // after it, which text is markup depends on the tree
  kTable = 1 << 8,            // the parser may add a tbody and a tr inside it
  kNoPush = 1 << 9,           // html, head, body: merged into the ones the parser made
  kClosesP = 1 << 10,         // its start tag closes an open p
  kListItem = 1 << 11,        // its start tag closes an open item of its kind
  kCellOrRow = 1 << 12,       // td, th, tr: its start tag closes an open cell (and a tr, an open row)
  kTableModes = 1 << 13,      // table, template: the parser may read what follows by the table rules
  kForeign = 1 << 14,         // svg, math
  kScoped = 1 << 15,          // its end tag closes it when it is in scope, whatever lies above it
  kLiteralText = 1 << 16,     // its text is written back as it stands, not escaped
  kLeadingNewline = 1 << 17,  // the parser drops one line feed right after its start tag
  kMayBeIgnored = 1 << 18,    // in some places the parser drops its start tag and makes no element
  kBreakout = 1 << 19,        // in foreign content its start tag closes the foreign elements
  kSvgHtmlPoint = 1 << 20,    // as an SVG element, its content is read as HTML
  kMathHtmlPoint = 1 << 21,   // as a MathML element, its content may be read as HTML
  kMathTextPoint = 1 << 22,   // as a MathML element, its content is read as HTML but for kMathInText
  kMathInText = 1 << 23,      // stays MathML inside a kMathTextPoint element
  kPlainInPoint = 1 << 24,    // in an integration point the parser only inserts it (closing an open p)
};

struct ElementInfo {
  std::string_view name;
  uint32_t flags;
};

// Sorted by name. The lists of special elements and boundaries hold more than the
// parser's (namespaces are not told apart): a wider list only makes the bounds scan's
// estimate larger. The scoped list and the elements that close a p hold no more than the parser's.
inline constexpr ElementInfo kElements[] = {
    {"a", kFormatting},
    {"address", kSpecial | kClosesP | kScoped},
    {"annotation-xml", kSpecial | kBoundary | kMathHtmlPoint},
    {"applet", kSpecial | kBoundary | kScoped},
    {"area", kVoid | kSpecial},
    {"article", kSpecial | kClosesP | kScoped},
    {"aside", kSpecial | kClosesP | kScoped},
    {"b", kFormatting | kBreakout | kPlainInPoint},
    {"base", kVoid | kSpecial},
    {"basefont", kVoid | kSpecial},
    {"bgsound", kVoid | kSpecial},
    {"big", kFormatting | kBreakout | kPlainInPoint},
    {"blockquote", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"body", kSpecial | kNoPush | kBreakout},
    {"br", kVoid | kSpecial | kBreakout | kPlainInPoint},
    {"button", kSpecial | kBoundary | kScoped},
    {"caption", kSpecial | kBoundary | kScoped | kMayBeIgnored},
    {"center", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"code", kFormatting | kBreakout | kPlainInPoint},
    {"col", kVoid | kSpecial | kMayBeIgnored},
    {"colgroup", kSpecial | kScoped | kMayBeIgnored},
    {"dd", kSpecial | kClosesP | kListItem | kScoped | kBreakout},
    {"desc", kSpecial | kBoundary | kSvgHtmlPoint},
    {"details", kSpecial | kClosesP | kScoped},
    {"dialog", 0},  // not known to the parser: an ordinary element
    {"dir", kSpecial | kClosesP | kScoped},
    {"div", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"dl", kSpecial | kClosesP | kScoped | kBreakout},
    {"dt", kSpecial | kClosesP | kListItem | kScoped | kBreakout},
    {"em", kFormatting | kBreakout | kPlainInPoint},
    {"embed", kVoid | kSpecial | kBreakout},
    {"fieldset", kSpecial | kClosesP | kScoped},
    {"figcaption", kSpecial | kClosesP | kScoped},
    {"figure", kSpecial | kClosesP | kScoped},
    {"font", kFormatting | kPlainInPoint},
    {"footer", kSpecial | kClosesP | kScoped},
    {"foreignobject", kSpecial | kBoundary | kSvgHtmlPoint},
    {"form", kSpecial | kClosesP | kScoped | kMayBeIgnored},
    {"frame", kVoid | kSpecial | kMayBeIgnored},
    {"frameset", kSpecial | kUnsure | kMayBeIgnored},
    {"h1", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"h2", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"h3", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"h4", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"h5", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"h6", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"head", kSpecial | kNoPush | kBreakout},
    {"header", kSpecial | kClosesP | kScoped},
    {"hgroup", kSpecial | kClosesP | kScoped},
    {"hr", kVoid | kSpecial | kClosesP | kBreakout | kPlainInPoint},
    {"html", kSpecial | kBoundary | kNoPush},
    {"i", kFormatting | kBreakout | kPlainInPoint},
    {"iframe", kSpecial | kRawText | kLiteralText},
    {"img", kVoid | kSpecial | kBreakout | kPlainInPoint},
    {"input", kVoid | kSpecial},
    {"isindex", kSpecial | kMayBeIgnored},
    {"keygen", kVoid | kSpecial},
    {"li", kSpecial | kClosesP | kListItem | kScoped | kBreakout | kPlainInPoint},
    {"link", kVoid | kSpecial},
    {"listing", kSpecial | kClosesP | kScoped | kLeadingNewline | kBreakout},
    {"main", kSpecial | kClosesP | kScoped},
    {"malignmark", kMathInText},
    {"marquee", kSpecial | kBoundary | kScoped},
    {"math", kUnsure | kForeign},
    {"menu", kSpecial | kClosesP | kScoped | kBreakout},
    {"menuitem", kSpecial | kMayBeIgnored},
    {"meta", kVoid | kSpecial | kBreakout},
    {"mglyph", kMathInText},
    {"mi", kSpecial | kBoundary | kMathTextPoint},
    {"mn", kSpecial | kBoundary | kMathTextPoint},
    {"mo", kSpecial | kBoundary | kMathTextPoint},
    {"ms", kSpecial | kBoundary | kMathTextPoint},
    {"mtext", kSpecial | kBoundary | kMathTextPoint},
    {"nav", kSpecial | kClosesP | kScoped},
    {"nobr", kFormatting | kBreakout},
    {"noembed", kSpecial | kRawText | kLiteralText},
    {"noframes", kSpecial | kRawText | kLiteralText},
    {"noscript", kSpecial | kMayBeIgnored},  // read as markup: scripting is off
    {"object", kSpecial | kBoundary | kScoped},
    {"ol", kSpecial | kClosesP | kBoundary | kScoped | kBreakout | kPlainInPoint},
    {"p", kSpecial | kClosesP | kScoped | kBreakout | kPlainInPoint},
    {"param", kVoid | kSpecial},
    {"plaintext", kSpecial | kClosesP | kPlainText | kLiteralText},
    {"pre", kSpecial | kClosesP | kScoped | kLeadingNewline | kBreakout},
    {"ruby", kBreakout},
    {"s", kFormatting | kBreakout | kPlainInPoint},
    {"script", kSpecial | kScript | kLiteralText},
    {"section", kSpecial | kClosesP | kScoped},
    {"select", kSpecial | kUnsure},
    {"small", kFormatting | kBreakout | kPlainInPoint},
    {"source", kVoid | kSpecial},
    {"span", kBreakout | kPlainInPoint},
    {"strike", kFormatting | kBreakout | kPlainInPoint},
    {"strong", kFormatting | kBreakout | kPlainInPoint},
    {"style", kSpecial | kRawText | kLiteralText},
    {"sub", kBreakout | kPlainInPoint},
    {"summary", kSpecial | kClosesP | kScoped},
    {"sup", kBreakout | kPlainInPoint},
    {"svg", kUnsure | kForeign},
    {"table", kSpecial | kBoundary | kTable | kTableModes | kScoped | kBreakout},
    {"tbody", kSpecial | kScoped | kMayBeIgnored},
    {"td", kSpecial | kBoundary | kCellOrRow | kScoped | kMayBeIgnored},
    {"template", kSpecial | kBoundary | kUnsure | kTableModes},
    {"textarea", kSpecial | kRawText | kLeadingNewline},
    {"tfoot", kSpecial | kScoped | kMayBeIgnored},
    {"th", kSpecial | kBoundary | kCellOrRow | kScoped | kMayBeIgnored},
    {"thead", kSpecial | kScoped | kMayBeIgnored},
    {"title", kSpecial | kRawText | kBoundary | kSvgHtmlPoint},
    {"tr", kSpecial | kCellOrRow | kScoped | kMayBeIgnored},
    {"track", kVoid | kSpecial},
    {"tt", kFormatting | kBreakout | kPlainInPoint},
    {"u", kFormatting | kBreakout | kPlainInPoint},
    {"ul", kSpecial | kClosesP | kBoundary | kScoped | kBreakout | kPlainInPoint},
    {"var", kBreakout},
    {"wbr", kVoid | kSpecial},
    {"xmp", kSpecial | kClosesP | kRawText | kLiteralText},
};
static_assert(std::ranges::is_sorted(kElements, {}, &ElementInfo::name));

inline constexpr size_t kLongestElementName = [] {
  size_t longest = 0;
  for (const ElementInfo& info : kElements) longest = std::max(longest, info.name.size());
  return longest;
}();
static_assert(kLongestElementName < 16);  // the key's last byte holds the length

// A name of up to 15 bytes, lower-cased, as one number ordered as the names are:
// every tag the tokenizer reads is looked up, and numbers compare faster than strings.
struct ElementKey {
  uint64_t high = 0;
  uint64_t low = 0;
  friend constexpr auto operator<=>(const ElementKey&, const ElementKey&) = default;
};

constexpr ElementKey MakeElementKey(std::string_view name) {
  ElementKey key;
  for (size_t i = 0; i < 15; ++i) {
    const uint64_t byte = i < name.size() ? static_cast<unsigned char>(AsciiLower(name[i])) : 0;
    (i < 8 ? key.high : key.low) |= byte << (8 * (7 - i % 8));
  }
  key.low |= name.size();
  return key;
}

inline constexpr auto kElementKeys = [] {
  std::array<ElementKey, std::size(kElements)> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = MakeElementKey(kElements[i].name);
  return keys;
}();
static_assert(std::ranges::is_sorted(kElementKeys));

/// The flags of the element named `name`, in any letter case; 0 for a name not in the table.
inline uint32_t ElementFlags(std::string_view name) {
  if (name.size() > kLongestElementName) return 0;
  const ElementKey key = MakeElementKey(name);
  const auto it = std::ranges::lower_bound(kElementKeys, key);
  return it != kElementKeys.end() && *it == key ? kElements[it - kElementKeys.begin()].flags : 0;
}
