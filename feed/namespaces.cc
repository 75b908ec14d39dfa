// feed/namespaces.cc - which prefix an element's namespace stands under.
#include "feed/namespaces.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

// Sorted by namespace name (byte order) for the binary search below. Prefixes are
// written in lower case, as declared prefixes are compared after lower-casing.
constexpr WellKnownNamespace kWellKnown[] = {
    {"http://backend.userland.com/blogChannelModule", "blogchannel"},
    {"http://backend.userland.com/creativeCommonsRssModule", "creativecommons"},
    {"http://creativecommons.org/ns#", "cc"},
    {"http://freshmeat.net/rss/fm/", "fm"},
    {"http://hacks.benhammersley.com/rss/streaming/", "str"},
    {"http://madskills.com/public/xml/rss/module/pingback/", "pingback"},
    {"http://madskills.com/public/xml/rss/module/trackback/", "trackback"},
    {"http://media.tangent.org/rss/1.0/", "audio"},
    {"http://postneo.com/icbm/", "icbm"},
    {"http://prismstandard.org/namespaces/1.2/basic/", "prism"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://purl.org/dc/terms/", "dcterms"},
    {"http://purl.org/rss/1.0/modules/aggregation/", "ag"},
    {"http://purl.org/rss/1.0/modules/annotate/", "annotate"},
    {"http://purl.org/rss/1.0/modules/company", "co"},
    {"http://purl.org/rss/1.0/modules/content/", "content"},
    {"http://purl.org/rss/1.0/modules/email/", "email"},
    {"http://purl.org/rss/1.0/modules/event/", "ev"},
    {"http://purl.org/rss/1.0/modules/image/", "image"},
    {"http://purl.org/rss/1.0/modules/link/", "l"},
    {"http://purl.org/rss/1.0/modules/reference/", "ref"},
    {"http://purl.org/rss/1.0/modules/richequiv/", "reqv"},
    {"http://purl.org/rss/1.0/modules/search/", "search"},
    {"http://purl.org/rss/1.0/modules/servicestatus/", "ss"},
    {"http://purl.org/rss/1.0/modules/slash/", "slash"},
    {"http://purl.org/rss/1.0/modules/subscription/", "sub"},
    {"http://purl.org/rss/1.0/modules/syndication/", "sy"},
    {"http://purl.org/rss/1.0/modules/taxonomy/", "taxo"},
    {"http://purl.org/rss/1.0/modules/textinput/", "ti"},
    {"http://purl.org/rss/1.0/modules/threading/", "thr"},
    {"http://purl.org/rss/1.0/modules/wiki/", "wiki"},
    {"http://purl.org/syndication/history/1.0", "fh"},
    {"http://purl.org/syndication/thread/1.0", "thr"},
    {"http://rssnamespace.org/feedburner/ext/1.0", "feedburner"},
    {"http://schemas.google.com/g/2005", "gd"},
    {"http://schemas.xmlsoap.org/soap/envelope/", "soap"},
    {"http://search.yahoo.com/mrss", "media"},
    {"http://search.yahoo.com/mrss/", "media"},
    {"http://web.resource.org/cc/", "cc"},
    {"http://webns.net/mvcb/", "admin"},
    {"http://wellformedweb.org/CommentAPI/", "wfw"},
    {"http://www.georss.org/georss", "georss"},
    {"http://www.itunes.com/DTDs/PodCast-1.0.dtd", "itunes"},
    {"http://www.opengis.net/gml", "gml"},
    {"http://www.rssboard.org/media-rss", "media"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://www.w3.org/1999/xhtml", "xhtml"},
    {"http://www.w3.org/1999/xlink", "xlink"},
    {"http://www.w3.org/2000/01/rdf-schema#", "rdfs"},
    {"http://www.w3.org/2003/01/geo/wgs84_pos#", "geo"},
    {"http://www.w3.org/XML/1998/namespace", "xml"},
    {"http://xmlns.com/foaf/0.1/", "foaf"},
    {"https://podcastindex.org/namespace/1.0", "podcast"},
};

}  // namespace

// The span views a constexpr array of string literals, so it and the views in its rows stay valid
// for the whole run.
std::span<const WellKnownNamespace> WellKnownNamespaces() { return kWellKnown; }

std::optional<std::string_view> WellKnownPrefix(std::string_view space) {
  const auto it = std::ranges::lower_bound(kWellKnown, space, {}, &WellKnownNamespace::space);
  // The end test has to come first: "urn:a" sorts after the last row, and there is then no row to
  // compare.
  if (it == std::end(kWellKnown) || it->space != space) return std::nullopt;
  return it->prefix;
}

// The comparison is case-sensitive, so "RSS" counts as an extension prefix. "content" does not,
// and the RSS reader's ItemChild looks for "encoded" only among elements that are not extensions.
bool IsExtensionPrefix(std::string_view prefix) {
  return !(prefix.empty() || prefix == "rss" || prefix == "rdf" || prefix == "content");
}

// Bindings run from namespace name to prefix, so two prefixes for one name leave just the later
// one. Every binding made also pushes one undo record; calls must come with depths that never fall
// below those still recorded, as LeaveTo looks only at the newest record.
void PrefixMap::Enter(size_t depth, const std::vector<XmlAttr>& attrs) {
  for (const XmlAttr& attr : attrs) {
    std::string_view prefix;
    // `xmlns="..."` arrives with no prefix and the local name "xmlns"; `xmlns:dc="..."` arrives
    // with the prefix "xmlns" and the local name "dc".
    if (attr.name.prefix.empty() && attr.name.local == "xmlns") {
      prefix = "";  // the default namespace
    } else if (attr.name.prefix == "xmlns") {
      prefix = attr.name.local;
    } else {
      continue;
    }
    // An empty value undeclares rather than binds; no namespace name comes of it.
    if (attr.value.empty()) continue;
    // The record owns its copy of the name, since LeaveTo needs it as a key after the attributes
    // are done with.
    Undo undo{depth, std::string(attr.value), std::nullopt};
    std::string lowered = AsciiLowerString(TrimUnicodeSpace(prefix));
    auto it = bindings_.find(attr.value);
    if (it == bindings_.end()) {
      bindings_.emplace(std::string(attr.value), std::move(lowered));
    } else {
      // An empty previous prefix is still a binding: after `xmlns="urn:a"`, a second declaration
      // of urn:a saves "" here, which LeaveTo must tell apart from nullopt.
      undo.previous = std::exchange(it->second, std::move(lowered));
    }
    undo_.push_back(std::move(undo));
  }
}

// Bindings made at `depth` itself stay; LeaveTo(0) drops those of every element from depth 1 down.
void PrefixMap::LeaveTo(size_t depth) {
  // Undone newest first, so a namespace declared twice on one element, or again
  // further in, gets back exactly the binding that was in effect before.
  while (!undo_.empty() && undo_.back().depth > depth) {
    Undo& undo = undo_.back();
    // The name is sure to be found: only the record of its first declaration erases it, and that
    // record is undone after all later ones for the same name.
    auto it = bindings_.find(undo.space);
    if (undo.previous) {
      it->second = std::move(*undo.previous);
    } else {
      bindings_.erase(it);
    }
    // Popped last, because `undo` refers to this element.
    undo_.pop_back();
  }
}

// The view returned may point into the table, into a binding or at the caller's own `space`. A
// binding's text lasts only until Enter or LeaveTo changes it, so a caller that keeps the prefix
// longer must copy it.
std::string_view PrefixMap::PrefixOf(std::string_view space) const {
  if (space.empty()) return {};
  // The table goes before the bindings, so Dublin Core elements stand under "dc" even where the
  // document declares another prefix.
  if (auto known = WellKnownPrefix(space)) return *known;
  // The map's transparent std::less<> lets a string_view be looked up without building a string.
  if (auto it = bindings_.find(space); it != bindings_.end()) return it->second;
  return space;  // the reader names an undeclared prefix's namespace after the prefix
}
