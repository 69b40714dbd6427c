/*
 * Stores a response's message and workflow elements as cache documents in the target sub-folder,
 * merging them with what is already stored and pruning what the server no longer lists. Begin
 * takes the settings and must come first, since later calls dereference its storage, handler and
 * factory pointers. StoreMessages then takes either the streamed route, where the response is
 * saved from its file a message at a time, or the tree route through StoreDocument, which writes a
 * new file or merges into the existing one. stored_ keeps the last document each kind wrote (slot
 * 0 for messages, slot 1 for workflow), so PruneDocument can skip reading the file back; End
 * releases it.
 */
#include "framework/retrieval/extraction/message_cache_writer.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "framework/context/tav_core_base.h"
#include "tav/folders.h"
#include "tav/platform/files.h"
#include "framework/retrieval/extraction/content_files.h"
#include "framework/cache/local_path.h"
#include "framework/cache/message_pruning.h"
#include "framework/cache/xml_validation.h"
#include "framework/workflow/static_asset_locator.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"
#include "framework/retrieval/extraction/response_reading.h"
#include "framework/retrieval/extraction/streamed_merge.h"
#include "tav/text_limits.h"

namespace MRTTAV {

// Arms seeding so that only the first StoreMessages after Begin copies the other cache into the
// target, and forgets the update ids already started, so each may start once again in this
// extraction.
void CMessageCacheWriter::Begin(const CacheWriterSettings& settings) {
  settings_ = settings;
  seed_ = true;
  processed_updates_.clear();
}

// Only the documents are released; the settings and the processed update ids stay until the next
// Begin.
void CMessageCacheWriter::End() {
  for (StoredDocument& stored : stored_) stored = StoredDocument();
  full_response_ = XmlDocument();
  streamed_updates_ = XmlDocument();
}

// `only_store` makes `listed` prune the stored document during the tree route; the streamed route
// always prunes by `listed`.
CMsgStatus CMessageCacheWriter::StoreMessages(XmlNode element, const WStringList& listed,
                                              const StreamedResponse* streamed,
                                              bool only_store) {
  CMessageStorageInfo& storage = *settings_.main_storage;
  // A preloaded target is never seeded; otherwise seeding happens once per Begin, however many
  // responses are stored.
  if (!settings_.preloaded && seed_) {
    SeedTarget(storage, kMessagesSubfolder);
    seed_ = false;
  }
  // Emptied on each call, so ProcessAutoUpdates sees only this call's updates; when the route kept
  // none, it reads the stored messages document instead.
  streamed_updates_ = XmlDocument();
  // Only an element owned by the streamed skeleton document can be saved from the response file;
  // any other element takes the tree route.
  const bool from_file = element && streamed != nullptr && streamed->skeleton != nullptr &&
                         element.OwnerDocument() == streamed->skeleton;
  CMsgStatus status = from_file ? StoreStreamedMessages(element, listed, *streamed)
                                : StoreDocument(kMessagesDocument, element, storage,
                                                only_store ? &listed : nullptr);
  // Auto-updates run only after a successful store of a non-null element.
  if (status.IsSuccess() && element && !settings_.preloaded && settings_.process_auto_update) {
    ProcessAutoUpdates(streamed_updates_.Root() ? streamed_updates_ : stored_[0].document);
  }
  return status;
}

CMsgStatus CMessageCacheWriter::StoreStreamedMessages(XmlNode element, const WStringList& listed,
                                                      const StreamedResponse& streamed) {
  CMessageStorageInfo& storage = *settings_.main_storage;
  StoredDocument& stored = stored_[0];
  stored.file.clear();
  stored.messages.reset();
  WStringEx folder;
  WStringEx file;
  // A local file name that JoinLocalPath refuses leaves no file to write, so the extraction fails.
  if (!TargetFile(kMessagesDocument, storage, folder, file)) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, kNoCacheFolderDetail);
  }
  // Merging needs the whole response as a tree, so it is loaded from its file and handed to the
  // tree route, which prunes by `listed` as it merges.
  if (FileExists(file)) {
    // A merge works on the response's messages as a tree.
    CMsgStatus status = LoadXmlFile(full_response_, streamed.file);
    if (!status.IsSuccess()) return status;
    ReplaceConditionTokens(full_response_, storage);
    // A response read from its file is handled directly: its pruning follows.
    return StoreDocument(kMessagesDocument, full_response_.SelectSingleNode(kMessagesElementXPath),
                         storage, &listed);
  }
  // Created before the test, so an absent folder counts as empty: the first retrieval into a
  // folder downloads without conditional requests.
  CreateFolderTree(folder);
  // Then only what this extraction writes is in the folder.
  const bool new_folder = platform::IsEmptyFolder(folder);
  const ResponseParts parts =
      ScanResponseElement(element, kMessagesDocument.container, kMessagesDocument.message);
  // The listed files download while the messages are written; they are done
  // before the new Messages.xml takes its place, and on every way out.
  ListedDownloads downloads(parts.download_entries, folder, new_folder);
  CMsgStatus status = SaveStreamedMessages(element, listed, streamed, folder, file, downloads);
  if (!status.IsSuccess()) return status;
  // Recorded only on success, so a later PruneDocument reads a failed file back instead of
  // trusting stored_.
  stored.file = file;
  // The file holds the pruned document already.
  stored.messages.emplace();
  return status;
}

// As the tree route stores a first Messages.xml: every message's inline content
// written, the element saved as a document of its own, then the messages the
// server no longer lists (and all but the last of each id) pruned.
CMsgStatus CMessageCacheWriter::SaveStreamedMessages(XmlNode element, const WStringList& listed,
                                                     const StreamedResponse& streamed,
                                                     const WStringEx& folder,
                                                     const WStringEx& file,
                                                     ListedDownloads& downloads) {
  // `last` keeps each id's last ordinal; for ids {a, b, a}, last[a] = 2, so the `a` at ordinal 0
  // is skipped and only the one at ordinal 2 can be kept.
  const std::vector<std::wstring>& ids = streamed.messages.ids;
  std::unordered_map<std::wstring, size_t> last;
  for (size_t i = 0; i < ids.size(); ++i) last[ids[i]] = i;
  const std::unordered_set<std::wstring> kept(listed.begin(), listed.end());
  const CMessageStorageInfo& storage = *settings_.main_storage;
  InlineContentWriter content(folder, &downloads);
  bool content_written = true;
  XmlNode updates;
  if (KeepsUpdates()) {
    updates = streamed_updates_.AppendChild(
        streamed_updates_.CreateElement(kMessagesDocument.container.local_name));
  }
  StoredDocument& stored = stored_[0];
  // The element becomes the root of stored_[0]'s document; its message children are then restored
  // one at a time from the response file as the document is saved.
  if (!MakeNodeDocument(element, stored.document, true)) {
    return CMsgStatus(CMsgStatus::kExtractionFailed);
  }
  using platform::xml::ChildAction;
  platform::Status disk_failure;
  const bool saved = platform::xml::SaveRestoringChildren(
      stored.document, file, streamed.file, kMessagesDocument.container.local_name,
      kMessagesDocument.message.local_name, [&](XmlNode message, size_t ordinal) {
        const WStringEx id = message.GetAttribute(kIdAttribute);
        // A child whose ordinal or id differs from what the scan recorded means the file is not
        // the one scanned, and the save fails.
        if (ordinal >= ids.size() || id != ids[ordinal]) return ChildAction::kFail;
        ReplaceConditionTokens(message, storage);
        // Content and updates are handled for every message, skipped ones included, before the
        // keep decision.
        if (!content.Write(message)) content_written = false;
        if (updates && message.GetAttribute(kTypeAttribute) == kUpdateMessageType) {
          updates.AppendChild(streamed_updates_.ImportNode(message));
        }
        // Kept only when the server still lists the id and this is its last occurrence.
        const bool keep = kept.count(id) != 0 && last[id] == ordinal;
        return keep ? ChildAction::kWrite : ChildAction::kSkip;
      },
      /*wanted=*/nullptr,
      [&downloads] {
        // A reader of this cache may load the document as soon as it is in place:
        // the files it lists are there by then.
        downloads.Wait();
        return true;
      },
      &disk_failure);
  // SaveFailureStatus turns the disk failure recorded by the save into the returned status.
  if (!saved) return SaveFailureStatus(disk_failure);
  if (!content_written) {
    // As the tree route, which writes no document when a content file failed.
    platform::DeleteFile(file);
    return CMsgStatus(CMsgStatus::kExtractionFailed, content.failure());
  }
  return CMsgStatus(CMsgStatus::kSuccess);
}

bool CMessageCacheWriter::TargetFile(const MessageDocumentKind& kind,
                                     const CMessageStorageInfo& storage, WStringEx& folder,
                                     WStringEx& file) const {
  // The folder is set even when the join fails, so callers may still create it.
  folder =
      storage.GetTargetSubfolder(settings_.preloaded, settings_.use_current_cache, kind.subfolder);
  return JoinLocalPath(folder, kind.file_name, file);
}

CMsgStatus CMessageCacheWriter::StoreWorkflowMessages(XmlNode element,
                                                      CMessageStorageInfo& storage) {
  // Unlike the messages folder, the workflow folder is seeded on every call unless preloaded.
  if (!settings_.preloaded) SeedTarget(storage, kWorkflowSubfolder);
  CMsgStatus status = StoreDocument(kWorkflowDocument, element, storage);
  if (!status.IsSuccess()) return status;
  const WStringEx folder = storage.GetTargetSubfolder(
      settings_.preloaded, settings_.use_current_cache, kWorkflowSubfolder);
  WStringEx file;
  // A file name that cannot be joined skips the asset check and returns the store's success.
  if (!JoinLocalPath(folder, kWorkflowMessagesFileName, file)) return status;
  return CheckWorkflowAssets(folder, file, storage.GetRegistryKey());
}

// The target starts as a copy of the other cache, so that messages the
// response does not repeat are kept; a user's first cache starts from the
// preloaded one.
void CMessageCacheWriter::SeedTarget(const CMessageStorageInfo& storage,
                                     const wchar_t* name) const {
  // The destination is the cache chosen by use_current_cache and the source is the other one, or
  // the preloaded sub-folder when the other does not exist; nothing is copied when either path is
  // empty.
  const WStringEx destination = storage.GetCacheSubfolder(settings_.use_current_cache, name);
  WStringEx source = storage.GetCacheSubfolder(!settings_.use_current_cache, name);
  if (!FolderExists(source)) source = storage.GetPreloadedSubfolder(name);
  if (destination.empty() || source.empty()) return;
  CopyFolder(destination, source);
}

// Update messages are collected only when they would be processed afterwards, which needs all
// three settings.
bool CMessageCacheWriter::KeepsUpdates() const {
  return !settings_.preloaded && settings_.process_auto_update && settings_.auto_update;
}

CMsgStatus CMessageCacheWriter::StoreDocument(const MessageDocumentKind& kind, XmlNode element,
                                              CMessageStorageInfo& storage,
                                              const WStringList* pruned_by) {
  // Both fields are cleared first, so a failed store leaves no stale file for PruneDocument to
  // trust.
  StoredDocument& stored = stored_[kind.workflow ? 1 : 0];
  stored.file.clear();
  stored.messages.reset();
  // An absent element stores nothing and succeeds.
  if (!element) return CMsgStatus(CMsgStatus::kSuccess);
  WStringEx folder;
  WStringEx file;
  if (!TargetFile(kind, storage, folder, file)) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, kNoCacheFolderDetail);
  }
  CreateFolderTree(folder);
  const ResponseParts parts = ScanResponseElement(element, kind.container, kind.message);
  // DownloadListedFiles returns once every file is done, so inline content written next replaces a
  // downloaded file of the same path.
  DownloadListedFiles(parts.download_entries, folder);
  CMsgStatus status;
  if (!FileExists(file)) {
    WStringEx failure;
    // When any content file fails, no document is saved.
    if (!WriteInlineContent(parts.messages, folder, &failure)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed, failure);
    }
    // The response is discarded after the extraction: its element moves.
    status = SaveNodeAsDocument(element, file, stored.document, true);
  } else {
    status = MergeStored(kind, folder, file, parts, pruned_by, stored);
  }
  if (status.IsSuccess()) stored.file = file;
  return status;
}

CMsgStatus CMessageCacheWriter::MergeStored(const MessageDocumentKind& kind,
                                            const WStringEx& folder, const WStringEx& file,
                                            const ResponseParts& parts,
                                            const WStringList* pruned_by,
                                            StoredDocument& stored) {
  const CMsgFilter& filter = settings_.handler->GetFilter();
  // Only the messages document is merged streamed, and only when a pruning list is given; a
  // preloaded merge passes no list, so it prunes nothing.
  if (settings_.streamed_merge && !kind.workflow && pruned_by != nullptr) {
    // A preloaded cache keeps every id.
    CStreamedMerge streamed(filter, settings_.preloaded,
                            CMessageMerge::IsUpdateMode(kind, settings_.preloaded,
                                                        settings_.update_only),
                            settings_.preloaded ? nullptr : pruned_by);
    CMsgStatus status = streamed.Load(file, stored.document);
    if (!status.IsSuccess()) return status;
    // A document the streamed merge cannot handle falls through to the tree merge below, which
    // loads the file whole.
    if (streamed.Streamable(stored.document, parts)) {
      MergeDownloads(kind, stored.document, parts.downloads);
      status = streamed.Merge(folder, file, parts.messages, stored.document,
                              KeepsUpdates() ? &streamed_updates_ : nullptr);
      // The file holds the pruned document already.
      if (status.IsSuccess()) stored.messages.emplace();
      return status;
    }
  }
  CMsgStatus status = LoadXmlFile(stored.document, file);
  if (!status.IsSuccess()) return status;
  MergeDownloads(kind, stored.document, parts.downloads);
  const CMessageMerge merge(filter, settings_.preloaded, settings_.update_only);
  return merge.Merge(kind, folder, file, parts.messages, stored);
}

// A response's downloads element replaces the stored one as a whole.
void CMessageCacheWriter::MergeDownloads(const MessageDocumentKind& kind, XmlDocument& stored,
                                         XmlNode downloads) {
  // A response without a downloads element leaves the stored one as it is.
  if (!downloads) return;
  XmlNode current = stored.SelectSingleNode(kind.stored_downloads);
  if (current) {
    current.Parent().ReplaceChild(downloads, current);
  } else {
    // Without a stored downloads element, the new one is appended to the first container element.
    FindFirstElement(stored.AsNode(), kind.container).AppendChild(downloads);
  }
}

CMsgStatus CMessageCacheWriter::CheckWorkflowAssets(const WStringEx& folder, const WStringEx& file,
                                                    const WStringEx& registry_key) {
  // A missing or unreadable file, or a locator that cannot be built, counts as success; only
  // missing framework assets fail the store.
  if (!FileExists(file)) return CMsgStatus(CMsgStatus::kSuccess);
  XmlDocument document;
  if (!LoadXmlFile(document, file).IsSuccess()) return CMsgStatus(CMsgStatus::kSuccess);
  CStaticAssetLocator locator;
  if (!locator.Build(document)) return CMsgStatus(CMsgStatus::kSuccess);
  if (!locator.FrameworkAssetsPresent(folder)) return CMsgStatus(CMsgStatus::kExtractionFailed);
  // Reports its own failure; a definition that does not validate is still used.
  ValidateWorkflowFile(locator.GetAssetPath(folder, kWorkflowDefAsset), registry_key);
  return CMsgStatus(CMsgStatus::kSuccess);
}

void CMessageCacheWriter::ProcessAutoUpdates(const XmlDocument& stored) {
  // The factory may yield no component; then no update is processed.
  if (!settings_.auto_update) return;
  std::unique_ptr<CMsgAutoUpdate> component = (*settings_.auto_update_factory)();
  if (!component) return;
  const CMessageStorageInfo& storage = *settings_.main_storage;
  // Detail pages lie in the cache just written.
  component->SetUp(storage.GetRegistryKey(),
                   storage.GetMessagesFolder(settings_.use_current_cache),
                   settings_.product_context, settings_.context_map);
  component->SetSignedAnswer(settings_.signed_answer);
  const MessageList updates =
      settings_.handler->GetMessagesByType(kUpdateMessageType, true, &stored, L"");
  for (XmlNode message : updates) {
    const WStringEx id = message.GetAttribute(kIdAttribute);
    // processed_updates_ lasts from Begin to Begin, so an update id met again in a later
    // StoreMessages call is not started twice.
    if (std::find(processed_updates_.begin(), processed_updates_.end(), id) !=
        processed_updates_.end()) {
      continue;
    }
    processed_updates_.push_back(id);
    // Zeroed, and `capacity` is passed by reference; when the detail content is not found,
    // detail_path stays empty.
    wchar_t buffer[kTextCapacity] = {};
    size_t capacity = kTextCapacity;
    WStringEx detail_path;
    if (settings_.handler->GetContentAttribute(message, kDetailContentType, kLocalPathAttribute,
                                               buffer, capacity)) {
      detail_path = buffer;
    }
    if (component->Accept(message, detail_path, true)) component->Start(detail_path, true);
  }
}

CMsgStatus CMessageCacheWriter::PruneDocument(const MessageDocumentKind& kind,
                                              const CMessageStorageInfo& storage,
                                              const WStringList& ids) {
  const WStringEx folder =
      storage.GetTargetSubfolder(settings_.preloaded, settings_.use_current_cache, kind.subfolder);
  WStringEx file;
  if (!JoinLocalPath(folder, kind.file_name, file)) return CMsgStatus(CMsgStatus::kSuccess);
  // The document stored last in this extraction is what the file holds: no
  // need to read it back.
  StoredDocument& stored = stored_[kind.workflow ? 1 : 0];
  // The same path as the last successful store means stored.document is exactly what the file
  // holds.
  const bool saved_here = stored.file == file;
  if (!saved_here) {
    stored.file.clear();
    stored.messages.reset();
    if (!FileExists(file)) return CMsgStatus(CMsgStatus::kSuccess);
    CMsgStatus status = LoadXmlFile(stored.document, file);
    if (!status.IsSuccess()) return status;
    stored.file = file;
  }
  // A preloaded cache keeps what it has: its response lists no ids.
  const WStringList* keep = settings_.preloaded ? nullptr : &ids;
  // The state kept after a streamed save or merge prunes the document that state describes;
  // otherwise the messages are searched in the document by container and message.
  const size_t removed = stored.messages
                             ? PruneMessages(*stored.messages, keep)
                             : PruneMessages(stored.document, kind.container, kind.message, keep);
  // Reset in either case: after pruning, the state no longer matches the document.
  stored.messages.reset();
  // The file already holds exactly this document: saving it again would only
  // rewrite the same text.
  if (saved_here && removed == 0) return CMsgStatus(CMsgStatus::kSuccess);
  return SaveXmlDocument(stored.document, file);
}

}  // namespace MRTTAV
