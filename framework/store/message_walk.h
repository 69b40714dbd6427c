// Finding message elements by walking the tree, in document order.
//
// Once a document has been changed (messages removed and appended), XPath
// selections that search its descendants sort their results by comparing nodes
// the hard way, which grows with the square of the document. The merge and the
// pruning therefore walk the tree themselves: linear, and in document order by
// construction. An element is named by its local name and namespace URI (empty:
// no namespace), so a workflow document matches whatever prefix it uses.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "framework/store/xml_helpers.h"

namespace MRTTAV {

struct ElementName {
  std::wstring_view local_name;
  std::wstring_view namespace_uri;  // empty: no namespace

  bool Matches(XmlNode node) const;
};

// Calls `visit` for `top` (when it matches) and every matching element below
// it, in document order. `visit` must not change the tree.
void ForEachElement(XmlNode top, const ElementName& name, const std::function<void(XmlNode)>& visit);

// The elements named `message` whose parent element is named `container`,
// anywhere below `top`, in document order: what "//messages/message" selects
// from a document node.
std::vector<XmlNode> SelectMessageElements(XmlNode top, const ElementName& container,
                                           const ElementName& message);

}  // namespace MRTTAV
