/*
 * Removes message elements from a stored document in one pass over them in document order,
 * counting what goes. A message is removed when `keep` is given and does not list its id, or when
 * a later message in the list has the same id. The document overload selects the messages by
 * walking the tree and then applies the list overload.
 */
#include "framework/store/message_pruning.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "framework/names/response_xpaths.h"

namespace MRTTAV {

size_t PruneMessages(XmlDocument& document, const ElementName& container,
                     const ElementName& message, const WStringList* keep) {
  return PruneMessages(SelectMessageElements(document.AsNode(), container, message), keep);
}

size_t PruneMessages(const std::vector<XmlNode>& messages, const WStringList* keep) {
  std::vector<std::wstring> ids;
  ids.reserve(messages.size());
  // Holds each id's highest index once the loop ends: for ids A, B, A it maps A to 2, so the A at
  // 0 is removed and the A at 2 stays.
  std::unordered_map<std::wstring, size_t> last;
  for (size_t i = 0; i < messages.size(); ++i) {
    ids.push_back(messages[i].GetAttribute(kIdAttribute));
    last[ids.back()] = i;
  }
  std::unordered_set<std::wstring> listed;
  if (keep != nullptr) listed.insert(keep->begin(), keep->end());

  size_t removed = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    // Without `keep` no message counts as unlisted, so only duplicates go.
    const bool unlisted = keep != nullptr && listed.count(ids[i]) == 0;
    if (unlisted || last[ids[i]] != i) {
      // A copy of the node is taken because `messages` is const.
      XmlNode(messages[i]).Remove();
      ++removed;
    }
  }
  return removed;
}

}  // namespace MRTTAV
