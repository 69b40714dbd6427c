/*
 * Every public function here wraps WalkElements, a single iterative pre-order walk over `top` and
 * the nodes below it, with a lambda that decides what to keep and whether to go on. The walk keeps
 * no stack: it goes down by first child and climbs by parent until a node has a next sibling. It
 * stops at `top`, so a caller never sees nodes outside the subtree it passed in.
 * ScanResponseElement collects its four results in one such pass.
 */
#include "framework/cache/message_walk.h"

#include "framework/names/response_xpaths.h"

namespace MRTTAV {
namespace {

// Empty namespace URI: a response's `downloads` and `download` elements match only when they are
// in no namespace.
constexpr ElementName kDownloadsElementName = {kDownloadsElement, L""};
constexpr ElementName kDownloadElementName = {kDownloadElement, L""};

// Calls `visit` for `top` and every element below it, in document order;
// stops early when `visit` returns false.
template <typename Visit>
void WalkElements(XmlNode top, Visit visit) {
  using platform::xml::NodeType;
  XmlNode current = top;
  while (current) {
    // A false from `visit` ends the whole walk at once, before that element's children are
    // visited. Other node types are never passed to `visit`.
    if (current.Type() == NodeType::kElement && !visit(current)) return;
    // Elements and the document hold elements; nothing else is walked into.
    const NodeType type = current.Type();
    XmlNode child = type == NodeType::kElement || type == NodeType::kDocument ? current.FirstChild()
                                                                              : XmlNode();
    if (child) {
      current = child;
      continue;
    }
    while (current && current != top && !current.NextSibling()) current = current.Parent();
    if (!current || current == top) break;
    current = current.NextSibling();
  }
}

}  // namespace

bool ElementName::Matches(XmlNode node) const {
  return node.IsElementNamed(local_name, namespace_uri);
}

void ForEachElement(XmlNode top, const ElementName& name, const std::function<void(XmlNode)>& visit) {
  WalkElements(top, [&](XmlNode element) {
    if (name.Matches(element)) visit(element);
    return true;
  });
}

void ForEachElement(XmlNode top, const std::function<void(XmlNode)>& visit) {
  WalkElements(top, [&](XmlNode element) {
    visit(element);
    return true;
  });
}

std::vector<XmlNode> SelectMessageElements(XmlNode top, const ElementName& container,
                                           const ElementName& message) {
  std::vector<XmlNode> found;
  WalkElements(top, [&](XmlNode element) {
    if (message.Matches(element) && container.Matches(element.Parent())) found.push_back(element);
    return true;
  });
  return found;
}

XmlNode FindFirstElement(XmlNode top, const ElementName& name) {
  XmlNode found;
  WalkElements(top, [&](XmlNode element) {
    if (name.Matches(element)) found = element;
    // Returning false once `found` is set stops the walk, so a later match cannot overwrite the
    // first one.
    return !found;
  });
  return found;
}

ResponseParts ScanResponseElement(XmlNode element, const ElementName& container,
                                  const ElementName& message) {
  ResponseParts parts;
  WalkElements(element, [&](XmlNode node) {
    // Skipped because `element` matching `container` would otherwise clear `flat`, and its parent
    // lies outside the part being scanned.
    if (node == element) return true;  // every part lies below it
    const XmlNode parent = node.Parent();
    // For example, element/messages/message clears `flat` twice over: a container lies below the
    // element, and a message's parent is not the element itself.
    if (container.Matches(node) || (parent != element && message.Matches(node))) {
      parts.flat = false;
    }
    if (container.Matches(parent)) {
      if (message.Matches(node)) parts.messages.push_back(node);
      // `!parts.downloads` keeps only the first `downloads` child of a container, in document
      // order.
      if (!parts.downloads && kDownloadsElementName.Matches(node)) parts.downloads = node;
    }
    // `parent != element` requires the `downloads` parent to lie below the element, as
    // ".//downloads/download" does, so `download` children of the element itself are left out.
    if (parent != element && kDownloadElementName.Matches(node) &&
        kDownloadsElementName.Matches(parent)) {
      parts.download_entries.push_back(node);
    }
    return true;
  });
  return parts;
}

}  // namespace MRTTAV
