/*
 * Keeps three tables over one document. `by_id_` maps an id to the elements carrying it in
 * document order, plus the first one seen when the index was built. `listed_` records stored
 * messages in the order they were added, and `live_` maps each element handle to its current slot
 * there. Removed and Appended patch these tables in place. An insertion whose position cannot be
 * known sets `stale_`, and the next Find or StoredMessages rebuilds them from a full walk.
 */
#include "framework/cache/message_index.h"

#include <algorithm>

#include "framework/names/response_xpaths.h"

namespace MRTTAV {

MessageIndex::MessageIndex(const XmlDocument& document, const ElementName& element,
                           const ElementName& container, size_t expected)
    : document_(document), element_(element), container_(container) {
  by_id_.reserve(expected);
  live_.reserve(expected);
  listed_.reserve(expected);
  Rebuild();
  // Cleared after the first walk so that a later Rebuild or Appended never replaces an original.
  building_ = false;
}

void MessageIndex::Rebuild() {
  // Entries stay with their originals; only the current lists are emptied, so FindOriginal
  // survives rebuilds.
  for (auto& [id, entry] : by_id_) entry.current.clear();
  listed_.clear();
  live_.clear();
  ForEachElement(document_.AsNode(), element_, [this](XmlNode element) { Add(element); });
  stale_ = false;
}

void MessageIndex::Add(XmlNode element) {
  if (container_.Matches(element.Parent())) {
    // An element appended again gets a new slot; its old slot stays in `listed_` but no longer
    // matches `live_`.
    live_[element.Handle()] = listed_.size();
    listed_.push_back(element);
  }
  // An element without the attribute is found by no id, not even the empty one.
  XmlNode id = element.GetAttributeNode(kIdAttribute);
  if (!id) return;
  Entry& entry = by_id_[id.Text()];
  if (building_ && !entry.original) entry.original = element;
  entry.current.push_back(element);
}

XmlNode MessageIndex::Find(const std::wstring& id) {
  if (stale_) Rebuild();
  auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second.current.empty()) return XmlNode();
  return it->second.current.front();
}

XmlNode MessageIndex::FindOriginal(const std::wstring& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? XmlNode() : it->second.original;
}

std::vector<XmlNode> MessageIndex::StoredMessages() {
  if (stale_) Rebuild();
  std::vector<XmlNode> messages;
  messages.reserve(live_.size());
  for (size_t i = 0; i < listed_.size(); ++i) {
    auto it = live_.find(listed_[i].Handle());
    // Only the latest slot counts: an element listed at 2, removed, and appended at 7 has 7 in
    // `live_`, so slot 2 is skipped.
    if (it != live_.end() && it->second == i) messages.push_back(listed_[i]);
  }
  return messages;
}

void MessageIndex::Removed(XmlNode node) {
  // Once stale, the coming rebuild already reflects the removal.
  if (stale_) return;
  ForEachElement(node, element_, [this](XmlNode element) {
    live_.erase(element.Handle());
    XmlNode id = element.GetAttributeNode(kIdAttribute);
    if (!id) return;
    auto it = by_id_.find(id.Text());
    if (it == by_id_.end()) return;
    auto& list = it->second.current;
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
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
