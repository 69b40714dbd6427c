#include "framework/cache/message_pruning.h"

#include <string>
#include <unordered_set>

#include "framework/names/response_xpaths.h"

namespace MRTTAV {

size_t PruneMessages(XmlDocument& document, const ElementName& container,
                     const ElementName& message, const WStringList* keep) {
  return PruneMessages(SelectMessageElements(document.AsNode(), container, message), keep);
}

size_t PruneMessages(const std::vector<XmlNode>& messages, const WStringList* keep) {
  std::unordered_set<std::wstring> listed;
  if (keep != nullptr) listed.insert(keep->begin(), keep->end());
  // Walked from the end, a message is the last of its id when its id was not
  // met yet: one lookup per message instead of a table of last places.
  std::unordered_set<std::wstring> met;
  met.reserve(messages.size());
  std::vector<bool> goes(messages.size());
  size_t removed = 0;
  for (size_t i = messages.size(); i-- > 0;) {
    std::wstring id = messages[i].GetAttribute(kIdAttribute);
    const bool unlisted = keep != nullptr && listed.count(id) == 0;
    const bool later_copy = !met.insert(std::move(id)).second;
    if (unlisted || later_copy) {
      goes[i] = true;
      ++removed;
    }
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    if (goes[i]) XmlNode(messages[i]).Remove();
  }
  return removed;
}

}  // namespace MRTTAV
