// CMsgExtractor: stores the messages of a server response in the message cache.
//
// The retrieval engine creates one per retrieval, sets its fields, calls Extract
// once with the loaded response and destroys it:
//
//   CMsgExtractor extractor;
//   extractor.SetMessageHandler(&handler);            // its filter decides validity
//   extractor.SetProductContext(core, core_map);       // handed to auto-update
//   extractor.SetAutoUpdate(true);
//   extractor.SetUpdateOnly(updateOnlyRequest ? 1 : 0);
//   extractor.AddStorage(&mainStorage);               // storage 0: the main product
//   extractor.AddStorage(&otherStorage);              // further products (redirects)
//   CMsgStatus status = extractor.Extract(response, preloaded, use_current_cache, true);
//
// Extract checks the response's version and status, follows redirects to further
// response documents (at most 4 nested), merges the `messages` and
// `wm:workflowmessages` documents into Messages.xml and WorkflowMessages.xml of
// the target cache (seeding it first from the other cache or the preloaded one),
// writes inline content, downloads listed files, prunes messages the server no
// longer lists and hands stored "Update" messages to auto-update processing.
// Messages always go to storage 0; workflow messages of a version-3 redirect go
// to the storage its license and source name.
//
// The extractor reads the response and decides (response_reading.h); three pieces
// serve it: the redirects (CRedirectFollower: redirect_follower.h), the storing
// in the target cache (CMessageCacheWriter: message_cache_writer.h) and, within
// that, the merge into a stored document (CMessageMerge: message_merge.h).
//
// A redirect status with an empty redirects element stores nothing and succeeds
// (the pruning then empties Messages.xml, as the server asked); one without a
// redirects element fails ("URL redirect was not found"). Documents are written
// to a temporary file and renamed over the old one; content files are written
// without a sync each.
//
// Status: 0 success; 1 no storage 0 or no message handler set; 2 a redirected
// response could not be fetched; 4 a version other than 1, 2, 3 ("response
// version: N") or a document that is not valid XML; 5 extraction failed (the
// details of extraction_constants.h, or empty). A failure stops the remaining steps;
// what was written before stays. Local paths that would leave their folder are
// refused and logged; the rest is stored. Nothing throws.
//
// Not thread-safe; used on the engine's thread inside its retrieval lock.
// Nothing set is owned.
#pragma once

#include <vector>

#include "framework/retrieval/extraction/message_cache_writer.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "framework/cache/message_storage_info.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CAnswerVerifier;

class WTAVCoreBase;
class WTAVCoreMap;

class CMsgExtractor {
 public:
  // Makes the auto-update component of one extraction.
  using AutoUpdateFactory = MRTTAV::AutoUpdateFactory;

  CMsgExtractor();
  virtual ~CMsgExtractor();
  CMsgExtractor(const CMsgExtractor&) = delete;
  CMsgExtractor& operator=(const CMsgExtractor&) = delete;

  // The handler whose filter gives IsValid and whose query gives the "Update"
  // messages. Required.
  void SetMessageHandler(CMsgXMLHandler* handler) { handler_ = handler; }
  // The main product's context and the map of contexts; only handed on to
  // auto-update processing.
  void SetProductContext(WTAVCoreBase* product_context, WTAVCoreMap* context_map) {
    product_context_ = product_context;
    context_map_ = context_map;
  }
  // Enables the processing of auto-update messages.
  void SetAutoUpdate(bool enabled) { autoupdate_ = enabled; }
  // 1 when the request asked for update messages only: a full retrieval then
  // merges only messages of type "Update", stored with modified-timestamp "0".
  void SetUpdateOnly(int update_only) { update_only_ = update_only; }
  // Appends a storage; the first one added is storage 0, the main product's.
  void AddStorage(CMessageStorageInfo* storage) { storages_.push_back(storage); }
  // Replaces the component auto-update processing uses (the default is a
  // CMsgAutoUpdate).
  void SetAutoUpdateFactory(AutoUpdateFactory factory) { auto_update_factory_ = std::move(factory); }
  // The response given to Extract was loaded without its messages, which are read
  // again from its file as they are stored (streamed_response.h). Not owned.
  void SetStreamedResponse(const StreamedResponse* streamed) { streamed_ = streamed; }
  // Whether a merge into a stored Messages.xml may read it as a skeleton
  // (streamed_merge.h); on by default. Off, every merge works on trees.
  void SetStreamedMerge(bool enabled) { streamed_merge_ = enabled; }
  // Set: the product takes signed answers only, and every redirected answer must
  // pass `verifier` (answer_verifier.h) before anything of it is used. Not owned.
  void SetAnswerVerifier(CAnswerVerifier* verifier) { verifier_ = verifier; }

  // `response` is the loaded response; tokens in its conditions are replaced,
  // its inline content is emptied as it is stored, and the messages merged into
  // a stored document move there out of it (its other parts stay). `preloaded` takes the response
  // of type "preload_messages" into the preloaded cache; otherwise
  // `use_current_cache` names the current (true) or the other cache.
  // `process_auto_update` permits auto-update processing.
  CMsgStatus Extract(XmlDocument& response, bool preloaded, bool use_current_cache,
                     bool process_auto_update);

  // The ids of every messagelist met in the last extraction, and of the
  // "Update" messages it handed to auto-update processing.
  const WStringList& GetMessageIds() const { return message_ids_; }
  const WStringList& GetProcessedUpdates() const {
    return cache_writer_.GetProcessedUpdates();
  }

 private:
  CMsgStatus ExtractResponse(XmlDocument& response, CMessageStorageInfo& storage);
  // A response that is no redirect: its messages into the main storage, its
  // workflow messages into `storage`, then the workflow messages it does not list
  // pruned.
  CMsgStatus HandleVersion1(XmlDocument& response, CMessageStorageInfo& storage);
  CMsgStatus SelectResponseElements(const XmlDocument& response, XmlNode& messages,
                                    XmlNode& workflow) const;
  CacheWriterSettings WriterSettings(bool use_current_cache, bool process_auto_update) const;

  CMsgXMLHandler* handler_ = nullptr;
  WTAVCoreBase* product_context_ = nullptr;
  WTAVCoreMap* context_map_ = nullptr;
  bool autoupdate_ = false;
  int update_only_ = 0;
  std::vector<CMessageStorageInfo*> storages_;
  AutoUpdateFactory auto_update_factory_;
  const StreamedResponse* streamed_ = nullptr;
  bool streamed_merge_ = true;
  CAnswerVerifier* verifier_ = nullptr;

  // State of one extraction.
  bool preloaded_ = false;
  const XmlDocument* direct_response_ = nullptr;  // the response Extract was given
  WStringList message_ids_;
  CMessageCacheWriter cache_writer_;
};

}  // namespace MRTTAV
