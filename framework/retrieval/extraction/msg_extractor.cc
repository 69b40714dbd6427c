/*
 * Extract copies the extractor's fields into writer settings, starts the cache writer and runs
 * ExtractResponse, which replaces condition tokens and reads the response version. A version-1
 * response is handled directly. Versions 2 and 3 go to CRedirectFollower, which calls
 * HandleVersion1 for each final response it reaches. HandleVersion1 stores Messages.xml with the
 * response's message list, then stores and prunes WorkflowMessages.xml. Messages.xml is pruned
 * only once, after every response succeeded. End runs after the try block whether ExtractResponse
 * succeeded, failed or threw.
 */
#include "framework/retrieval/extraction/msg_extractor.h"

#include <exception>

#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"
#include "framework/retrieval/extraction/redirect_follower.h"
#include "framework/retrieval/extraction/response_reading.h"
#include "framework/retrieval/request_state.h"

namespace MRTTAV {

CMsgExtractor::CMsgExtractor()
    : auto_update_factory_([] { return std::make_unique<CMsgAutoUpdate>(); }) {}

CMsgExtractor::~CMsgExtractor() = default;

CacheWriterSettings CMsgExtractor::WriterSettings(bool use_current_cache,
                                                  bool process_auto_update) const {
  CacheWriterSettings settings;
  settings.handler = handler_;
  // Storage 0 may be missing here; Extract checks for it right after Begin and returns status 1
  // before anything is stored.
  settings.main_storage = storages_.empty() ? nullptr : storages_[0];
  settings.product_context = product_context_;
  settings.context_map = context_map_;
  settings.auto_update_factory = &auto_update_factory_;
  settings.auto_update = autoupdate_;
  settings.update_only = update_only_;
  settings.preloaded = preloaded_;
  settings.use_current_cache = use_current_cache;
  settings.process_auto_update = process_auto_update;
  settings.streamed_merge = streamed_merge_;
  // Whether answers count as signed depends only on whether a verifier was set.
  settings.signed_answer = verifier_ != nullptr;
  return settings;
}

CMsgStatus CMsgExtractor::Extract(XmlDocument& response, bool preloaded, bool use_current_cache,
                                  bool process_auto_update) {
  // WriterSettings reads preloaded_, so it must be set before Begin.
  preloaded_ = preloaded;
  cache_writer_.Begin(WriterSettings(use_current_cache, process_auto_update));
  // Cleared so that GetMessageIds reflects only this extraction.
  message_ids_.clear();
  if (storages_.empty() || storages_[0] == nullptr || handler_ == nullptr) {
    return CMsgStatus(CMsgStatus::kGeneralFailure, kNoStorageDetail);
  }
  CMsgStatus status;
  try {
    status = ExtractResponse(response, *storages_[0]);
  } catch (const std::exception&) {
    // Out of memory deep inside a merge or a token replacement.
    status = CMsgStatus(CMsgStatus::kExtractionFailed);
  }
  cache_writer_.End();
  return status;
}

CMsgStatus CMsgExtractor::ExtractResponse(XmlDocument& response, CMessageStorageInfo& storage) {
  // Lets HandleVersion1 tell the top-level response from redirected ones; only the top-level
  // response passes only_store as true.
  direct_response_ = &response;
  ReplaceConditionTokens(response, storage);
  const int version = ReadResponseVersion(response, preloaded_);
  CMsgStatus status;
  if (version == 1) {
    status = HandleVersion1(response, storage);
  } else if (version == 2 || version == 3) {
    CRedirectFollower redirects(
        storages_, preloaded_,
        [this](XmlDocument& final_response, CMessageStorageInfo& final_storage) {
          return HandleVersion1(final_response, final_storage);
        },
        verifier_);
    status = redirects.Follow(response, storage, version, 0);
  } else {
    status = CMsgStatus(CMsgStatus::kInvalidXml, WStringEx::Format(kVersionDetail, version));
  }
  // A failed step skips the Messages.xml pruning, so documents already stored keep messages the
  // server no longer lists.
  if (!status.IsSuccess()) return status;
  return cache_writer_.PruneDocument(kMessagesDocument, storage, message_ids_);
}

CMsgStatus CMsgExtractor::SelectResponseElements(const XmlDocument& response, XmlNode& messages,
                                                 XmlNode& workflow) const {
  WStringEx status;
  CMsgStatus result = ReadResponseStatus(response, preloaded_, status);
  if (!result.IsSuccess()) return result;
  // The status text is compared without regard to case; any value other than the ok status yields
  // the response's error status.
  if (!status.EqualsNoCase(kStatusOk)) return ResponseErrorStatus(response);
  try {
    // The server has answered: the launches counted since the last answer go
    // back to zero.
    ResetMsgSysLaunches(storages_[0]->GetRegistryKey());
    messages = response.SelectSingleNode(preloaded_ ? kPreloadMessagesElementXPath
                                                    : kMessagesElementXPath);
    workflow = response.SelectSingleNode(preloaded_ ? kPreloadWorkflowElementXPath
                                                    : kWorkflowElementXPath);
  } catch (const std::exception&) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, kUnknownErrorDetail);
  }
  // Only a missing messages element fails; a missing workflow element stays null and
  // StoreWorkflowMessages treats it as none.
  if (!messages) return CMsgStatus(CMsgStatus::kExtractionFailed, kNoMessagesDetail);
  return result;
}

CMsgStatus CMsgExtractor::HandleVersion1(XmlDocument& response, CMessageStorageInfo& storage) {
  XmlNode messages;
  XmlNode workflow;
  CMsgStatus status = SelectResponseElements(response, messages, workflow);
  if (!status.IsSuccess()) return status;

  SplitString(GetNodeText(response.AsNode(), kMessageListXPath), kIdListDelimiter, message_ids_);
  // A response handled directly is the one store of Messages.xml before its
  // pruning; redirects store one response after the other.
  status = cache_writer_.StoreMessages(messages, message_ids_, streamed_,
                                       &response == direct_response_);
  if (!status.IsSuccess()) return status;

  WStringList workflow_ids;
  SplitString(GetNodeText(response.AsNode(), kWorkflowMessageListXPath), kIdListDelimiter,
              workflow_ids);
  status = cache_writer_.StoreWorkflowMessages(workflow, storage);
  if (!status.IsSuccess()) return status;
  // Workflow ids come from this response alone, so each response prunes its own storage's workflow
  // document.
  return cache_writer_.PruneDocument(kWorkflowDocument, storage, workflow_ids);
}

}  // namespace MRTTAV
