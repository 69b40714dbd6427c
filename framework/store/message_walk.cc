/*
 * Walks an element tree depth-first in document order, with a loop rather than recursion. It
 * descends into the first child, otherwise moves to the next sibling, otherwise climbs to the
 * first ancestor that has one. The climb stops at `top`, so nothing after `top` is visited.
 * SelectMessageElements runs this walk and keeps the matches whose parent has the container name.
 */
#include "framework/store/message_walk.h"

namespace MRTTAV {

bool ElementName::Matches(XmlNode node) const {
  return node.IsElementNamed(local_name, namespace_uri);
}

void ForEachElement(XmlNode top, const ElementName& name, const std::function<void(XmlNode)>& visit) {
  using platform::xml::NodeType;
  XmlNode current = top;
  while (current) {
    // Each node is tested before its children, which is what keeps the results in document order.
    if (name.Matches(current)) visit(current);
    // Elements and the document hold elements; nothing else is walked into.
    XmlNode child = current.Type() == NodeType::kElement || current.Type() == NodeType::kDocument
                        ? current.FirstChild()
                        : XmlNode();
    if (child) {
      current = child;
      continue;
    }
    while (current && current != top && !current.NextSibling()) current = current.Parent();
    // This also ends the walk when `top` has no children, after `top` alone was tested.
    if (!current || current == top) break;
    current = current.NextSibling();
  }
}

std::vector<XmlNode> SelectMessageElements(XmlNode top, const ElementName& container,
                                           const ElementName& message) {
  std::vector<XmlNode> found;
  ForEachElement(top, message, [&](XmlNode element) {
    if (container.Matches(element.Parent())) found.push_back(element);
  });
  return found;
}

}  // namespace MRTTAV
