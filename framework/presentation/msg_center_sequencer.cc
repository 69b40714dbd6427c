/*
 * Keeps the message centre's rotation state. The state is a list of (id, modified time) entries,
 * built lazily from the supplied listing and sorted newest first, plus a current id and a flag
 * that the first GetNextMessage sets. GetNextMessage builds the list when needed, moves the
 * current id with Advance and turns it into an element of the document given to SetDocument. Until
 * SetDocument has a document, every lookup yields a null node. Clear empties the list but keeps
 * both the current id and the flag.
 */
#include "framework/presentation/msg_center_sequencer.h"

#include <algorithm>
#include <utility>

#include "framework/names/response_xpaths.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "framework/base/decimal_text.h"

namespace MRTTAV {

WMsgCenterIterativeSequencer::WMsgCenterIterativeSequencer(ListedMessagesSource listed)
    : listed_(std::move(listed)) {}

bool WMsgCenterIterativeSequencer::SetDocument(const XmlDocument* document) {
  document_ = document;
  return true;
}

void WMsgCenterIterativeSequencer::BuildIfEmpty() {
  // An empty listing leaves the list empty, so the next call asks the source again.
  if (!entries_.empty() || !listed_) return;
  for (const XmlNode& message : listed_()) {
    entries_.push_back({message.GetAttribute(kIdAttribute),
                        ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute))});
  }
  // Compared as unsigned: a time the server wrote beyond the signed range (read as
  // its limit) still counts as the newest.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    // stable_sort keeps the listing's order among equal times. Cast to unsigned, a negative time
    // sorts before every non-negative one.
    return static_cast<uint64_t>(a.modified) > static_cast<uint64_t>(b.modified);
  });
}

WStringList WMsgCenterIterativeSequencer::GetAllIds() {
  BuildIfEmpty();
  WStringList ids;
  for (const Entry& entry : entries_) ids.push_back(entry.id);
  return ids;
}

WStringEx WMsgCenterIterativeSequencer::Advance() {
  if (entries_.empty()) return current_id_;
  auto at = std::find_if(entries_.begin(), entries_.end(),
                         [this](const Entry& entry) { return entry.id == current_id_; });
  // With entries A, B, C and current C, the step reaches the end and wraps to A. A current id
  // missing from the list also gives A.
  if (at == entries_.end() || ++at == entries_.end()) at = entries_.begin();
  current_id_ = at->id;
  return current_id_;
}

XmlNode WMsgCenterIterativeSequencer::FindMessage(const WStringEx& id) const {
  // An empty id would find the document's first message: it names none here.
  if (document_ == nullptr || id.empty()) return XmlNode();
  return GetMessageNode(*document_, id);
}

XmlNode WMsgCenterIterativeSequencer::GetNextMessage() {
  // Once the list exists (for example because GetAllIds built it) or a first call has happened,
  // each call advances before the lookup.
  if (!entries_.empty() || started_) {
    BuildIfEmpty();
    Advance();
    return FindMessage(current_id_);
  }
  started_ = true;
  // On the first call, the restored id's message is returned when the document has it, without
  // building the list.
  if (XmlNode last_seen = FindMessage(current_id_)) return last_seen;
  BuildIfEmpty();
  if (entries_.empty()) return XmlNode();
  current_id_ = entries_.front().id;
  return FindMessage(current_id_);
}

}  // namespace MRTTAV
