// CMessageMerge: merging a response's message document into the stored one: newer
// messages replace older ones by id, invalid ones go, and the inline content of the
// messages chosen is written as they are met.
//
// A message of the response is chosen for its content when the response is a
// preloaded one, or when it is new to the store or newer than the stored message
// with its id (as the store was before the merge), and valid by its own
// conditions. In update mode (an update-only request, full retrieval, Messages.xml)
// only messages of type "Update" are merged, stored with modified-timestamp "0", and
// only they are removed when invalid. Validity is asked of the filter once per
// message. Merged messages move out of the response into the stored document.
//
// Stored messages are found through one MessageIndex per merge, so the merge is
// linear in the two documents. Not thread-safe; made for one extraction.
#pragma once

#include <optional>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/cache/message_document_kind.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class MessageIndex;

// A document as stored in its file during one extraction.
struct StoredDocument {
  WStringEx file;  // empty: none
  XmlDocument document;
  // Its messages ("//messages/message") in document order, when the merge
  // that made it knows them; otherwise they are walked to.
  std::optional<std::vector<XmlNode>> messages;
};

class CMessageMerge {
 public:
  // `filter` decides validity and outlives the merge. `update_only` is the
  // request's update-only flag (1: update mode for Messages.xml of a full retrieval).
  CMessageMerge(const CMsgFilter& filter, bool preloaded, int update_only);
  CMessageMerge(const CMessageMerge&) = delete;
  CMessageMerge& operator=(const CMessageMerge&) = delete;

  // Merges `messages` (the response's, ScanResponseElement) into `stored`, whose
  // document was loaded from `file` in `folder`, and saves it over the file; the
  // stored messages become known. Code 5 when the stored document has no root or a
  // content file could not be written (nothing is merged from then on, the content
  // of every chosen message is still written); else the save's status.
  CMsgStatus Merge(const MessageDocumentKind& kind, const WStringEx& folder,
                   const WStringEx& file, const std::vector<XmlNode>& messages,
                   StoredDocument& stored) const;

  // Whether a merge into a document of `kind` is in update mode.
  static bool IsUpdateMode(const MessageDocumentKind& kind, bool preloaded, int update_only);

 private:
  class ValidityCache;
  bool IsUpdateMode(const MessageDocumentKind& kind) const;
  bool IsContentChosen(XmlNode message, const WStringEx& id, int64_t timestamp,
                       const MessageIndex& index, ValidityCache& validity) const;
  bool MergeMessages(const MessageDocumentKind& kind, const std::vector<XmlNode>& messages,
                     const WStringEx& folder, XmlDocument& stored, MessageIndex& index,
                     ValidityCache& validity, WStringEx& failure) const;
  static bool MergeMessage(XmlNode message, const WStringEx& id, int64_t timestamp,
                           bool update_mode, XmlNode root, XmlDocument& stored,
                           MessageIndex& index, ValidityCache& validity);
  void RemoveInvalidMessages(const MessageDocumentKind& kind, MessageIndex& index,
                             ValidityCache& validity) const;

  const CMsgFilter& filter_;
  const bool preloaded_;
  const int update_only_;
};

}  // namespace MRTTAV
