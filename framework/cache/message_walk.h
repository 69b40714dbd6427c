// Finding message elements by walking the tree, in document order.
//
// Once a document has been changed (messages removed and appended), XPath
// selections that search its descendants sort their results by comparing nodes
// the hard way, which grows with the square of the document. And every XPath
// that searches descendants visits the whole document, a cost that grows
// faster than the document once it no longer fits the processor's caches. The
// merge and the pruning therefore walk the tree themselves, once per question
// or once for several: linear, and in document order by construction. An
// element is named by its local name and namespace URI (empty: no namespace),
// so a workflow document matches whatever prefix it uses.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "framework/cache/xml_helpers.h"

namespace MRTTAV {

struct ElementName {
  std::wstring_view local_name;
  std::wstring_view namespace_uri;  // empty: no namespace

  bool Matches(XmlNode node) const;
};

// Calls `visit` for `top` (when it matches) and every matching element below
// it, in document order. `visit` may change attribute values, not the tree.
void ForEachElement(XmlNode top, const ElementName& name, const std::function<void(XmlNode)>& visit);
// The same for every element, whatever its name.
void ForEachElement(XmlNode top, const std::function<void(XmlNode)>& visit);

// The elements named `message` whose parent element is named `container`,
// anywhere below `top`, in document order: what "//messages/message" selects
// from a document node.
std::vector<XmlNode> SelectMessageElements(XmlNode top, const ElementName& container,
                                           const ElementName& message);

// The first element named `name` at or below `top` in document order (what
// "//messages" selects first from a document node); null when there is none.
// Stops at the first one: the root element, in a message document.
XmlNode FindFirstElement(XmlNode top, const ElementName& name);

// What the extraction reads of a response's message document (its `messages`
// or `wm:workflowmessages` element), found in one walk of it:
//   messages          "descendant-or-self::messages/message", every `message`
//                     child of a `container` at or below the element;
//   downloads         "descendant-or-self::messages/downloads", the first
//                     `downloads` child of such a container, or null;
//   download_entries  ".//downloads/download", every `download` child of a
//                     `downloads` element below the element.
//   flat              whether every `message` and `container` element below
//                     the element is a `message` child of the element itself.
// Each list in document order.
struct ResponseParts {
  std::vector<XmlNode> messages;
  XmlNode downloads;
  std::vector<XmlNode> download_entries;
  bool flat = true;
};
ResponseParts ScanResponseElement(XmlNode element, const ElementName& container,
                                  const ElementName& message);

}  // namespace MRTTAV
