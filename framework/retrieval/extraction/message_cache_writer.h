// CMessageCacheWriter: stores the message documents of one extraction in the
// target cache: the target seeded from the other cache (or the preloaded one), the
// listed downloads, the first save of a document or its merge into the stored one
// (message_merge.h, streamed_merge.h), the workflow asset check, auto-update processing of stored
// "Update" messages, and the pruning of messages the server no longer lists.
//
// The target is the preloaded cache for a preloaded response, otherwise the
// current (`use_current_cache`) or the other cache of the storage. Documents are
// written to a temporary file and renamed over the old one; the document stored
// last is kept until End, so that the pruning after it need not read it back.
//
// Status: 0 success; 4 a stored document that is not valid XML; 5 storing failed
// ("No message cache folder for the product", or empty). A failure stops the step;
// what was written before stays. Not thread-safe; the extractor owns one and uses
// it from Begin to End for each extraction. Nothing set is owned.
#pragma once

#include <functional>
#include <memory>

#include "framework/jobs/msg_auto_update.h"
#include "framework/retrieval/extraction/content_files.h"
#include "framework/retrieval/extraction/message_merge.h"
#include "framework/retrieval/extraction/streamed_response.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "framework/cache/message_document_kind.h"
#include "framework/cache/message_storage_info.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTAVCoreBase;
class WTAVCoreMap;

// Makes the auto-update component of one extraction.
using AutoUpdateFactory = std::function<std::unique_ptr<CMsgAutoUpdate>()>;

// What one extraction stores, and where.
struct CacheWriterSettings {
  CMsgXMLHandler* handler = nullptr;            // filter and "Update" query; required
  CMessageStorageInfo* main_storage = nullptr;  // storage 0, the main product's
  WTAVCoreBase* product_context = nullptr;      // handed on to auto-update only
  WTAVCoreMap* context_map = nullptr;           // handed on to auto-update only
  const AutoUpdateFactory* auto_update_factory = nullptr;
  bool auto_update = false;  // auto-update processing enabled
  int update_only = 0;       // the request's update-only flag
  bool preloaded = false;
  bool use_current_cache = true;
  bool process_auto_update = false;  // auto-update processing permitted
  bool streamed_merge = true;        // a merge may read Messages.xml as a skeleton
  // The response passed its signature check, and so did every file it listed:
  // the download jobs it starts carry signed hashes.
  bool signed_answer = false;
};

class CMessageCacheWriter {
 public:
  CMessageCacheWriter() = default;
  CMessageCacheWriter(const CMessageCacheWriter&) = delete;
  CMessageCacheWriter& operator=(const CMessageCacheWriter&) = delete;

  // Starts an extraction: the settings, a target to seed, no updates processed.
  void Begin(const CacheWriterSettings& settings);
  // Ends it: the stored documents are let go.
  void End();

  // The `messages` element of the response (null: none) into Messages.xml of the
  // main storage; then, for a full retrieval that permits it, auto-update
  // processing of its stored "Update" messages. When the element is that of
  // `streamed`'s skeleton, its messages are read again from the response file:
  // written one at a time into a new Messages.xml, pruned there already to the
  // last of each id that `listed` holds (the later PruneDocument has nothing
  // left to do), or loaded whole for a merge into a stored one.
  // `only_store`: this is the extraction's one store of Messages.xml, and its
  // pruning with `listed` follows (a response handled directly, not one of those
  // redirects store in turn); a merge may then prune while it saves.
  CMsgStatus StoreMessages(XmlNode element, const WStringList& listed,
                           const StreamedResponse* streamed, bool only_store = false);
  // The `wm:workflowmessages` element (null: none) into WorkflowMessages.xml of
  // `storage`, then the workflow asset check (5 when a framework asset is missing).
  CMsgStatus StoreWorkflowMessages(XmlNode element, CMessageStorageInfo& storage);
  // Removes from the stored document of `kind` the messages whose ids `ids` does
  // not hold (a preloaded cache keeps all) and saves it when anything changed.
  CMsgStatus PruneDocument(const MessageDocumentKind& kind, const CMessageStorageInfo& storage,
                           const WStringList& ids);

  // The ids of the "Update" messages handed to auto-update processing since Begin.
  const WStringList& GetProcessedUpdates() const { return processed_updates_; }

 private:
  // Stores into stored_[kind]; its file is set when the document was written.
  // `pruned_by`: the ids the pruning right after this store keeps (null: no
  // such pruning is known to follow).
  CMsgStatus StoreDocument(const MessageDocumentKind& kind, XmlNode element,
                           CMessageStorageInfo& storage, const WStringList* pruned_by = nullptr);
  // Merges the response's `parts` into the stored `file`: streamed (streamed_merge.h)
  // when the pruning that follows is known and the file allows it, else as trees.
  CMsgStatus MergeStored(const MessageDocumentKind& kind, const WStringEx& folder,
                         const WStringEx& file, const ResponseParts& parts,
                         const WStringList* pruned_by, StoredDocument& stored);
  // Whether copies of the "Update" messages stored are kept for auto-update.
  bool KeepsUpdates() const;
  void SeedTarget(const CMessageStorageInfo& storage, const wchar_t* name) const;
  // `downloads` is the response's downloads element (null: none).
  static void MergeDownloads(const MessageDocumentKind& kind, XmlDocument& stored,
                             XmlNode downloads);
  static CMsgStatus CheckWorkflowAssets(const WStringEx& folder, const WStringEx& file,
                                        const WStringEx& registry_key);
  void ProcessAutoUpdates(const XmlDocument& stored);
  // The folder and file of `kind` in the target cache of `storage`; false when
  // the storage has no such folder.
  bool TargetFile(const MessageDocumentKind& kind, const CMessageStorageInfo& storage,
                  WStringEx& folder, WStringEx& file) const;
  CMsgStatus StoreStreamedMessages(XmlNode element, const WStringList& listed,
                                   const StreamedResponse& streamed);
  CMsgStatus SaveStreamedMessages(XmlNode element, const WStringList& listed,
                                  const StreamedResponse& streamed, const WStringEx& folder,
                                  const WStringEx& file, ListedDownloads& downloads);

  CacheWriterSettings settings_;
  bool seed_ = true;
  WStringList processed_updates_;
  StoredDocument stored_[2];  // Messages.xml, WorkflowMessages.xml
  // Of a streamed response: the whole response, loaded for a merge, and copies of
  // the "Update" messages written, for auto-update processing.
  XmlDocument full_response_;
  XmlDocument streamed_updates_;
};

}  // namespace MRTTAV
