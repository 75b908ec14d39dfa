// feed/namespaces.h - which prefix an element's namespace stands under.
// A fixed table of well-known module namespaces wins; then the declarations in scope;
// then an undeclared prefix (which the XML reader hands over as the namespace) stands for itself.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_reader.h"

struct WellKnownNamespace {
  std::string_view space;   // namespace name, exactly as modules publish it
  std::string_view prefix;  // the module's canonical prefix
};

/// The table of well-known module namespaces, sorted by namespace name.
std::span<const WellKnownNamespace> WellKnownNamespaces();

/// The canonical prefix of a well-known namespace; nullopt for any other name.
std::optional<std::string_view> WellKnownPrefix(std::string_view space);

/// True when elements under `prefix` are set aside as extension elements.
bool IsExtensionPrefix(std::string_view prefix);

/// The namespace declarations in scope, keyed by the depth of the element that made them.
class PrefixMap {
 public:
  /// Takes up the declarations among `attrs` of the element open at `depth`;
  /// a later declaration of the same namespace name wins.
  void Enter(size_t depth, const std::vector<XmlAttr>& attrs);

  /// Forgets the declarations of every element deeper than `depth`.
  void LeaveTo(size_t depth);

  /// The prefix that elements in namespace `space` stand under.
  std::string_view PrefixOf(std::string_view space) const;

 private:
  struct Undo {
    size_t depth;
    std::string space;
    std::optional<std::string> previous;  // the binding this declaration hid, if any
  };
  std::map<std::string, std::string, std::less<>> bindings_;
  std::vector<Undo> undo_;
};
