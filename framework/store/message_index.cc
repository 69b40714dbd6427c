#include "framework/store/message_index.h"

#include <algorithm>

#include "framework/store/message_file_names.h"

namespace MRTTAV {

MessageIndex::MessageIndex(const XmlDocument& document, const ElementName& element)
    : document_(document), element_(element) {
  Rebuild();
}

void MessageIndex::Rebuild() {
  by_id_.clear();
  ForEachElement(document_.AsNode(), element_, [this](XmlNode element) { Add(element); });
  stale_ = false;
}

void MessageIndex::Add(XmlNode element) {
  // An element without the attribute is found by no id, not even the empty one.
  if (!element.HasAttribute(kIdAttribute)) return;
  by_id_[element.GetAttribute(kIdAttribute)].push_back(element);
}

XmlNode MessageIndex::Find(const std::wstring& id) {
  if (stale_) Rebuild();
  auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second.empty()) return XmlNode();
  return it->second.front();
}

void MessageIndex::Removed(XmlNode node) {
  if (stale_) return;
  ForEachElement(node, element_, [this](XmlNode element) {
    if (!element.HasAttribute(kIdAttribute)) return;
    auto it = by_id_.find(element.GetAttribute(kIdAttribute));
    if (it == by_id_.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
    if (list.empty()) by_id_.erase(it);
  });
}

void MessageIndex::Appended(XmlNode node) {
  if (stale_) return;
  // Only a last child of the root element follows every indexed element in
  // document order; anywhere else its place among them is unknown.
  XmlNode root = document_.Root();
  if (!root || node.Parent() != root || root.LastChild() != node) {
    stale_ = true;
    return;
  }
  ForEachElement(node, element_, [this](XmlNode element) { Add(element); });
}

}  // namespace MRTTAV
