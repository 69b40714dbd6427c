// Merging a response's message document into the stored one: newer messages
// replace older ones by id, invalid ones go. Stored messages are found through
// one MessageIndex per merge, so the merge is linear in the two documents.
#include <exception>

#include "framework/store/content_files.h"
#include "framework/store/decimal_text.h"
#include "framework/store/message_index.h"
#include "framework/store/msg_extractor.h"

namespace MRTTAV {
namespace {

int64_t Timestamp(XmlNode message) {
  return ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute));
}

}  // namespace

bool CMsgExtractor::IsUpdateMode(const MessageDocumentKind& kind) const {
  return !preloaded_ && !kind.workflow && update_only_ == 1;
}

CMsgStatus CMsgExtractor::MergeMessageDocument(const MessageDocumentKind& kind,
                                               const WStringEx& folder, const WStringEx& file,
                                               XmlNode element, XmlDocument& stored) {
  try {
    MessageIndex index(stored, kind.lookup_elements, kind.lookup_subtree);
    if (!WriteInlineContent(ChooseContent(kind, element, index), folder)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed);
    }
    if (!MergeMessages(kind, element, stored, index)) {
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
std::vector<XmlNode> CMsgExtractor::ChooseContent(const MessageDocumentKind& kind,
                                                  XmlNode element, MessageIndex& index) {
  const XmlNodeList messages = element.SelectNodes(kind.response_messages);
  if (preloaded_) return messages.nodes();
  std::vector<XmlNode> chosen;
  for (XmlNode message : messages) {
    XmlNode current = index.Find(message.GetAttribute(kIdAttribute));
    if (current && Timestamp(message) <= Timestamp(current)) continue;
    if (handler_->GetFilter().IsValid(message)) chosen.push_back(message);
  }
  return chosen;
}

// False when the stored document has no root to append to.
bool CMsgExtractor::MergeMessages(const MessageDocumentKind& kind, XmlNode element,
                                  XmlDocument& stored, MessageIndex& index) {
  const bool update_mode = IsUpdateMode(kind);
  XmlNode root = stored.SelectSingleNode(kind.stored_root);
  if (!root) return false;
  for (XmlNode message :
       element.SelectNodes(update_mode ? kResponseUpdateMessagesXPath : kind.response_messages)) {
    XmlNode current = index.Find(message.GetAttribute(kIdAttribute));
    if (current) {
      if (Timestamp(message) <= Timestamp(current)) continue;
      index.Removed(current);
      current.Remove();
    }
    if (update_mode) message.SetAttribute(kModifiedTimestampAttribute, kUpdateModeTimestamp);
    XmlNode appended = root.AppendChild(message);
    if (!appended) return false;
    index.Appended(appended);
  }
  for (XmlNode current :
       stored.SelectNodes(update_mode ? kUpdateMessagesXPath : kind.stored_messages)) {
    if (!handler_->GetFilter().IsValid(current)) current.Remove();
  }
  return true;
}

}  // namespace MRTTAV
