// Merging a response's message document into the stored one: newer messages
// replace older ones by id, invalid ones go. Stored messages are found through
// one MessageIndex per merge, so the merge is linear in the two documents.
#include <exception>
#include <unordered_map>

#include "framework/store/content_files.h"
#include "framework/store/decimal_text.h"
#include "framework/store/message_index.h"
#include "framework/store/message_walk.h"
#include "framework/store/msg_extractor.h"

namespace MRTTAV {
namespace {

int64_t Timestamp(XmlNode message) {
  return ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute));
}

}  // namespace

// Whether messages are valid, each asked of the filter once: an appended copy
// is valid exactly when the response message it copies is.
class CMsgExtractor::ValidityCache {
 public:
  explicit ValidityCache(const CMsgFilter& filter) : filter_(filter) {}
  bool IsValid(XmlNode message) {
    auto [it, inserted] = known_.try_emplace(message.Handle(), false);
    if (inserted) it->second = filter_.IsValid(message);
    return it->second;
  }
  void CopyOf(XmlNode copy, XmlNode original) { known_[copy.Handle()] = IsValid(original); }

 private:
  const CMsgFilter& filter_;
  std::unordered_map<const void*, bool> known_;
};

bool CMsgExtractor::IsUpdateMode(const MessageDocumentKind& kind) const {
  return !preloaded_ && !kind.workflow && update_only_ == 1;
}

CMsgStatus CMsgExtractor::MergeMessageDocument(const MessageDocumentKind& kind,
                                               const WStringEx& folder, const WStringEx& file,
                                               const std::vector<XmlNode>& messages,
                                               XmlDocument& stored) {
  try {
    MessageIndex index(stored, kind.message);
    ValidityCache validity(handler_->GetFilter());
    if (!WriteInlineContent(ChooseContent(messages, index, validity), folder)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed);
    }
    if (!MergeMessages(kind, messages, stored, index, validity)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed);
    }
  } catch (const std::exception&) {
    return CMsgStatus(CMsgStatus::kExtractionFailed);
  }
  return SaveXmlDocument(stored, file);
}

// The response messages whose inline content is written: all of a preloaded
// response; otherwise those new to the store or newer than the stored message
// with their id. A message whose own conditions make it invalid gets none: the
// merge drops it right after. (Asking the stored message instead would leave a
// renewed message, sent again because the stored one expired, without its
// content.)
std::vector<XmlNode> CMsgExtractor::ChooseContent(const std::vector<XmlNode>& messages,
                                                  MessageIndex& index,
                                                  ValidityCache& validity) const {
  if (preloaded_) return messages;
  std::vector<XmlNode> chosen;
  for (XmlNode message : messages) {
    XmlNode current = index.Find(message.GetAttribute(kIdAttribute));
    if (current && Timestamp(message) <= Timestamp(current)) continue;
    if (validity.IsValid(message)) chosen.push_back(message);
  }
  return chosen;
}

// False when the stored document has no root to append to.
bool CMsgExtractor::MergeMessages(const MessageDocumentKind& kind,
                                  const std::vector<XmlNode>& messages,
                                  XmlDocument& stored, MessageIndex& index,
                                  ValidityCache& validity) const {
  const bool update_mode = IsUpdateMode(kind);
  // "//messages" (or "//wm:workflowmessages"): the root element, walked to.
  XmlNode root = FindFirstElement(stored.AsNode(), kind.container);
  if (!root) return false;
  for (XmlNode message : messages) {
    if (update_mode && message.GetAttribute(kTypeAttribute) != kUpdateMessageType) continue;
    XmlNode current = index.Find(message.GetAttribute(kIdAttribute));
    if (current) {
      if (Timestamp(message) <= Timestamp(current)) continue;
      index.Removed(current);
      current.Remove();
    }
    if (update_mode) message.SetAttribute(kModifiedTimestampAttribute, kUpdateModeTimestamp);
    // The response is discarded after the extraction: its message moves into
    // the stored document rather than being copied (a copy when it cannot move).
    XmlNode moved = stored.AdoptNode(message);
    XmlNode appended = root.AppendChild(moved ? moved : message);
    if (!appended) return false;
    index.Appended(appended);
    validity.CopyOf(appended, message);
  }
  // "//messages/message" (in update mode with [@type='Update']), walked: the
  // changed document would make an XPath selection sort the slow way.
  for (XmlNode current : SelectMessageElements(stored.AsNode(), kind.container, kind.message)) {
    if (update_mode && current.GetAttribute(kTypeAttribute) != kUpdateMessageType) continue;
    if (!validity.IsValid(current)) current.Remove();
  }
  return true;
}

}  // namespace MRTTAV
