// Each response message is handled in one visit: at 10,000 messages the
// documents no longer fit the processor's caches, and every further pass over
// them costs as much again in memory traffic.
#include "framework/retrieval/extraction/message_merge.h"

#include <exception>
#include <unordered_map>

#include "framework/retrieval/extraction/content_files.h"
#include "framework/base/decimal_text.h"
#include "framework/cache/message_index.h"
#include "framework/cache/message_walk.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"

namespace MRTTAV {
namespace {

int64_t Timestamp(XmlNode message) {
  return ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute));
}

}  // namespace

// Whether messages are valid, each asked of the filter once: an appended copy
// is valid exactly when the response message it copies is.
class CMessageMerge::ValidityCache {
 public:
  ValidityCache(const CMsgFilter& filter, size_t expected) : filter_(filter) {
    known_.reserve(expected);
  }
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

CMessageMerge::CMessageMerge(const CMsgFilter& filter, bool preloaded, int update_only)
    : filter_(filter), preloaded_(preloaded), update_only_(update_only) {}

bool CMessageMerge::IsUpdateMode(const MessageDocumentKind& kind, bool preloaded,
                                 int update_only) {
  return !preloaded && !kind.workflow && update_only == 1;
}

bool CMessageMerge::IsUpdateMode(const MessageDocumentKind& kind) const {
  return IsUpdateMode(kind, preloaded_, update_only_);
}

CMsgStatus CMessageMerge::Merge(const MessageDocumentKind& kind, const WStringEx& folder,
                                 const WStringEx& file, const std::vector<XmlNode>& messages,
                                 StoredDocument& stored) const {
  try {
    // A stored document usually holds about as many messages as the response
    // that made it, and every response message may be appended.
    const size_t expected = 2 * messages.size();
    MessageIndex index(stored.document, kind.message, kind.container, expected);
    ValidityCache validity(filter_, expected);
    WStringEx failure;
    if (!MergeMessages(kind, messages, folder, stored.document, index, validity, failure)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed, failure);
    }
    RemoveInvalidMessages(kind, index, validity);
    stored.messages = index.StoredMessages();
  } catch (const std::exception&) {
    return CMsgStatus(CMsgStatus::kExtractionFailed);
  }
  return SaveXmlDocument(stored.document, file);
}

// Whether the response message's inline content is written: always for a
// preloaded response; otherwise when it is new to the store or newer than the
// stored message with its id, as the store was before this merge. A message
// whose own conditions make it invalid gets none: the merge drops it right
// after. (Asking the stored message instead would leave a renewed message,
// sent again because the stored one expired, without its content.)
bool CMessageMerge::IsContentChosen(XmlNode message, const WStringEx& id, int64_t timestamp,
                                    const MessageIndex& index, ValidityCache& validity) const {
  if (preloaded_) return true;
  XmlNode stored = index.FindOriginal(id);
  if (stored && timestamp <= Timestamp(stored)) return false;
  return validity.IsValid(message);
}

// One pass over the response's messages, each handled while its nodes are in
// the processor's caches: its chosen content is written, then it is merged.
// False when the stored document has no root to append to or a content file
// could not be written (`failure` then says why); nothing is merged from then
// on, but the content of every chosen message is still written.
bool CMessageMerge::MergeMessages(const MessageDocumentKind& kind,
                                  const std::vector<XmlNode>& messages, const WStringEx& folder,
                                  XmlDocument& stored, MessageIndex& index,
                                  ValidityCache& validity, WStringEx& failure) const {
  const bool update_mode = IsUpdateMode(kind);
  // "//messages" (or "//wm:workflowmessages"): the root element, walked to.
  const XmlNode root = FindFirstElement(stored.AsNode(), kind.container);
  InlineContentWriter content(folder);
  bool merging = static_cast<bool>(root);
  for (XmlNode message : messages) {
    const WStringEx id = message.GetAttribute(kIdAttribute);
    const int64_t timestamp = Timestamp(message);
    if (IsContentChosen(message, id, timestamp, index, validity) && !content.Write(message)) {
      merging = false;
    }
    if (merging) {
      merging = MergeMessage(message, id, timestamp, update_mode, root, stored, index, validity);
    }
  }
  failure = content.failure();
  return merging;
}

// Replaces the stored message with the same id when the response's is newer;
// false when the message could not be appended.
bool CMessageMerge::MergeMessage(XmlNode message, const WStringEx& id, int64_t timestamp,
                                 bool update_mode, XmlNode root, XmlDocument& stored,
                                 MessageIndex& index, ValidityCache& validity) {
  if (update_mode && message.GetAttribute(kTypeAttribute) != kUpdateMessageType) return true;
  XmlNode current = index.Find(id);
  if (current) {
    if (timestamp <= Timestamp(current)) return true;
    index.Removed(current);
    current.Remove();
  }
  if (update_mode) message.SetAttribute(kModifiedTimestampAttribute, kUpdateModeTimestamp);
  // The response is discarded after the extraction: its message moves into the
  // stored document rather than being copied (a copy when it cannot move).
  XmlNode moved = stored.AdoptNode(message);
  XmlNode appended = root.AppendChild(moved ? moved : message);
  if (!appended) return false;
  index.Appended(appended);
  validity.CopyOf(appended, message);
  return true;
}

// "//messages/message" (in update mode with [@type='Update']) that are not
// valid go; the index knows them in document order.
void CMessageMerge::RemoveInvalidMessages(const MessageDocumentKind& kind, MessageIndex& index,
                                          ValidityCache& validity) const {
  const bool update_mode = IsUpdateMode(kind);
  for (XmlNode current : index.StoredMessages()) {
    if (update_mode && current.GetAttribute(kTypeAttribute) != kUpdateMessageType) continue;
    if (validity.IsValid(current)) continue;
    index.Removed(current);
    current.Remove();
  }
}

}  // namespace MRTTAV
