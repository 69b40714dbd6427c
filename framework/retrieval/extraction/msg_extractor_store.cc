// Storing a response's message documents in the target cache: seeding, listed
// downloads, the first save or the merge, the workflow asset check and
// auto-update processing.
#include <algorithm>

#include "tav/folders.h"
#include "framework/retrieval/extraction/content_files.h"
#include "framework/store/local_path.h"
#include "framework/retrieval/extraction/msg_extractor.h"
#include "framework/workflow/static_asset_locator.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"
#include "tav/text_limits.h"

namespace MRTTAV {

// Always writes into storage 0, the main product's. The seed copy runs only for a non-preloaded
// extractor while seed_ is set, and seed_ is cleared straight after, so a later call does not copy
// the other cache over what was just stored. Auto-updates run only after a successful store of a
// non-null element, preloaded_ off and process_auto_update_ on.
CMsgStatus CMsgExtractor::StoreMessages(XmlNode element) {
  CMessageStorageInfo& storage = *storages_[0];
  if (!preloaded_ && seed_) {
    SeedTarget(storage, kMessagesSubfolder);
    seed_ = false;
  }
  CMsgStatus status = StoreDocument(kMessagesDocument, element, storage);
  // StoreDocument does not clear stored.document, so without the element check a null element,
  // which stores nothing, could hand an earlier document to ProcessAutoUpdates.
  if (status.IsSuccess() && element && !preloaded_ && process_auto_update_) {
    ProcessAutoUpdates(stored_[0].document);
  }
  return status;
}

// Unlike StoreMessages, the workflow target is seeded on every non-preloaded call. The asset check
// runs only after a successful store, and a folder that cannot be joined to the workflow file name
// returns the store's status unchanged.
CMsgStatus CMsgExtractor::StoreWorkflowMessages(XmlNode element, CMessageStorageInfo& storage) {
  if (!preloaded_) SeedTarget(storage, kWorkflowSubfolder);
  CMsgStatus status = StoreDocument(kWorkflowDocument, element, storage);
  if (!status.IsSuccess()) return status;
  const WStringEx folder =
      storage.GetTargetSubfolder(preloaded_, use_current_cache_, kWorkflowSubfolder);
  WStringEx file;
  if (!JoinLocalPath(folder, kWorkflowMessagesFileName, file)) return status;
  return CheckWorkflowAssets(folder, file, storage.GetRegistryKey());
}

// The target starts as a copy of the other cache, so that messages the
// response does not repeat are kept; a user's first cache starts from the
// preloaded one.
void CMsgExtractor::SeedTarget(const CMessageStorageInfo& storage, const wchar_t* name) const {
  // The destination is the cache chosen by use_current_cache_ and the source is the other one.
  // When the other one does not exist, the preloaded subfolder is used, and an empty path on
  // either side skips the copy.
  const WStringEx destination = storage.GetCacheSubfolder(use_current_cache_, name);
  WStringEx source = storage.GetCacheSubfolder(!use_current_cache_, name);
  if (!FolderExists(source)) source = storage.GetPreloadedSubfolder(name);
  if (destination.empty() || source.empty()) return;
  CopyFolder(destination, source);
}

CMsgStatus CMsgExtractor::StoreDocument(const MessageDocumentKind& kind, XmlNode element,
                                        CMessageStorageInfo& storage) {
  // Slot 1 holds the workflow document and slot 0 the messages. File and messages are reset first
  // and file is set again only on success, so every failure leaves stored.file empty.
  StoredDocument& stored = stored_[kind.workflow ? 1 : 0];
  stored.file.clear();
  stored.messages.reset();
  const WStringEx folder = storage.GetTargetSubfolder(preloaded_, use_current_cache_, kind.subfolder);
  // A null element succeeds without creating the folder or touching the disk.
  if (!element) return CMsgStatus(CMsgStatus::kSuccess);
  WStringEx file;
  if (!JoinLocalPath(folder, kind.file_name, file)) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, kNoCacheFolderDetail);
  }
  // Created before the listed downloads, which are written into this folder.
  CreateFolderTree(folder);
  const ResponseParts parts = ScanResponseElement(element, kind.container, kind.message);
  DownloadListedFiles(parts.download_entries, folder);
  CMsgStatus status;
  // First store: the inline content is written out and the whole element is saved as the document.
  // Later stores load the saved document, replace its downloads and merge the response messages
  // into it.
  if (!FileExists(file)) {
    if (!WriteInlineContent(parts.messages, folder)) {
      return CMsgStatus(CMsgStatus::kExtractionFailed);
    }
    status = SaveNodeAsDocument(element, file, stored.document);
  } else {
    status = LoadXmlFile(stored.document, file);
    if (!status.IsSuccess()) return status;
    MergeDownloads(kind, stored.document, parts.downloads);
    status = MergeMessageDocument(kind, folder, file, parts.messages, stored);
  }
  if (status.IsSuccess()) stored.file = file;
  return status;
}

// A response's downloads element replaces the stored one as a whole.
void CMsgExtractor::MergeDownloads(const MessageDocumentKind& kind, XmlDocument& stored,
                                   XmlNode downloads) {
  if (!downloads) return;
  // When the stored document has no downloads element, the response's one is appended under the
  // first container element.
  XmlNode current = stored.SelectSingleNode(kind.stored_downloads);
  if (current) {
    current.Parent().ReplaceChild(downloads, current);
  } else {
    FindFirstElement(stored.AsNode(), kind.container).AppendChild(downloads);
  }
}

CMsgStatus CMsgExtractor::CheckWorkflowAssets(const WStringEx& folder, const WStringEx& file,
                                              const WStringEx& registryKey) {
  // A missing file, a file that does not load, or a locator that cannot be built all count as
  // success; only missing framework assets fail.
  if (!FileExists(file)) return CMsgStatus(CMsgStatus::kSuccess);
  XmlDocument document;
  if (!LoadXmlFile(document, file).IsSuccess()) return CMsgStatus(CMsgStatus::kSuccess);
  CStaticAssetLocator locator;
  if (!locator.Build(document)) return CMsgStatus(CMsgStatus::kSuccess);
  if (!locator.FrameworkAssetsPresent(folder)) return CMsgStatus(CMsgStatus::kExtractionFailed);
  // Reports its own failure; a definition that does not validate is still used.
  ValidateWorkflowFile(locator.GetAssetPath(folder, kWorkflowDefAsset), registryKey);
  return CMsgStatus(CMsgStatus::kSuccess);
}

void CMsgExtractor::ProcessAutoUpdates(const XmlDocument& stored) {
  // Nothing happens when autoupdate_ is off or the factory gives no component.
  if (!autoupdate_) return;
  std::unique_ptr<CMsgAutoUpdate> component = auto_update_factory_();
  if (!component) return;
  const CMessageStorageInfo& storage = *storages_[0];
  // Detail pages lie in the cache just written.
  component->SetUp(storage.GetRegistryKey(), storage.GetMessagesFolder(use_current_cache_),
                   product_context_, context_map_);
  const MessageList updates = handler_->GetMessagesByType(kUpdateMessageType, true, &stored, L"");
  for (XmlNode message : updates) {
    const WStringEx id = message.GetAttribute(kIdAttribute);
    // processed_updates_ keeps every id offered so far, and the id is recorded before Accept, so
    // an update the component refuses is not offered again in a later call.
    if (std::find(processed_updates_.begin(), processed_updates_.end(), id) !=
        processed_updates_.end()) {
      continue;
    }
    processed_updates_.push_back(id);
    // When no detail content path is found, detailPath stays empty and the message is still
    // offered to Accept and Start with an empty path.
    wchar_t buffer[kTextCapacity] = {};
    size_t capacity = kTextCapacity;
    WStringEx detailPath;
    if (handler_->GetContentAttribute(message, kDetailContentType, kLocalPathAttribute, buffer,
                                      capacity)) {
      detailPath = buffer;
    }
    if (component->Accept(message, detailPath, true)) component->Start(detailPath, true);
  }
}

}  // namespace MRTTAV
