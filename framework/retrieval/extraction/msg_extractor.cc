// Extract: the response's version and status, version-1 handling, and the final
// pruning. Redirects, storing and pruning live in the files beside this one.
#include "framework/retrieval/extraction/msg_extractor.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "tav/folders.h"
#include "framework/retrieval/request_state.h"
#include "framework/store/decimal_text.h"
#include "framework/store/local_path.h"
#include "framework/store/message_pruning.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"

namespace MRTTAV {

CMsgExtractor::CMsgExtractor()
    : auto_update_factory_([] { return std::make_unique<CMsgAutoUpdate>(); }) {}

CMsgExtractor::~CMsgExtractor() = default;

CMsgStatus CMsgExtractor::Extract(XmlDocument& response, bool preloaded, bool useCurrentCache,
                                  bool processAutoUpdate) {
  preloaded_ = preloaded;
  use_current_cache_ = useCurrentCache;
  process_auto_update_ = processAutoUpdate;
  seed_ = true;
  message_ids_.clear();
  processed_updates_.clear();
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
  for (StoredDocument& stored : stored_) stored = StoredDocument();
  return status;
}

CMsgStatus CMsgExtractor::ExtractResponse(XmlDocument& response, CMessageStorageInfo& storage) {
  ReplaceConditionTokens(response, storage);
  const int version = ReadVersion(response);
  CMsgStatus status;
  if (version == 1) {
    status = HandleVersion1(response, storage);
  } else if (version == 2 || version == 3) {
    status = HandleRedirects(response, storage, version, 0);
  } else {
    status = CMsgStatus(CMsgStatus::kInvalidXml, WStringEx::Format(kVersionDetail, version));
  }
  if (!status.IsSuccess()) return status;
  return PruneDocument(kMessagesDocument, storage, message_ids_);
}

void CMsgExtractor::ReplaceConditionTokens(XmlDocument& document,
                                           const CMessageStorageInfo& storage) {
  ForEachElement(document.AsNode(), [&](XmlNode element) {
    const XmlNode parent = element.Parent();
    for (const MessageDocumentKind* kind : {&kMessagesDocument, &kWorkflowDocument}) {
      if (!kind->message.Matches(element) || !kind->container.Matches(parent)) continue;
      for (const wchar_t* name : kConditionAttributes) {
        XmlNode attribute = element.GetAttributeNode(name);
        if (!attribute) continue;
        // A token starts with "<"; most conditions hold none and stay as they are.
        const WStringEx text = attribute.Text();
        if (text.find(L'<') == WStringEx::npos) continue;
        const WStringEx replaced = storage.ReplaceTokens(text);
        if (replaced != text) attribute.SetText(replaced);
      }
    }
  });
}

int CMsgExtractor::ReadVersion(const XmlDocument& response) const {
  XmlNode version = response.SelectSingleNode(preloaded_ ? kPreloadResponseVersionXPath
                                                         : kMessagesResponseVersionXPath);
  if (!version) return 1;
  const int64_t value = ReadDecimalInt64(version.Text());
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

CMsgStatus CMsgExtractor::ReadStatus(const XmlDocument& response, WStringEx& status) const {
  XmlNode attribute =
      response.SelectSingleNode(preloaded_ ? kPreloadStatusXPath : kMessagesStatusXPath);
  if (!attribute) return CMsgStatus(CMsgStatus::kExtractionFailed, kStatusMissingDetail);
  status = attribute.Text();
  return CMsgStatus(CMsgStatus::kSuccess);
}

// The server explains a failed request in the text of the first response.
CMsgStatus CMsgExtractor::ErrorStatus(const XmlDocument& response) {
  XmlNode first = response.SelectSingleNode(kFirstResponseXPath).FirstChild();
  return CMsgStatus(CMsgStatus::kExtractionFailed, WStringEx(first.Text()).Trimmed());
}

CMsgStatus CMsgExtractor::SelectResponseElements(const XmlDocument& response, XmlNode& messages,
                                                XmlNode& workflow) const {
  WStringEx status;
  CMsgStatus result = ReadStatus(response, status);
  if (!result.IsSuccess()) return result;
  if (!status.EqualsNoCase(kStatusOk)) return ErrorStatus(response);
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
  if (!messages) return CMsgStatus(CMsgStatus::kExtractionFailed, kNoMessagesDetail);
  return result;
}

CMsgStatus CMsgExtractor::HandleVersion1(XmlDocument& response, CMessageStorageInfo& storage) {
  XmlNode messages;
  XmlNode workflow;
  CMsgStatus status = SelectResponseElements(response, messages, workflow);
  if (!status.IsSuccess()) return status;

  SplitString(GetNodeText(response.AsNode(), kMessageListXPath), kIdListDelimiter, message_ids_);
  status = StoreMessages(messages);
  if (!status.IsSuccess()) return status;

  WStringList workflowIds;
  SplitString(GetNodeText(response.AsNode(), kWorkflowMessageListXPath), kIdListDelimiter,
              workflowIds);
  status = StoreWorkflowMessages(workflow, storage);
  if (!status.IsSuccess()) return status;
  return PruneDocument(kWorkflowDocument, storage, workflowIds);
}

CMsgStatus CMsgExtractor::PruneDocument(const MessageDocumentKind& kind,
                                        const CMessageStorageInfo& storage,
                                        const WStringList& ids) {
  const WStringEx folder =
      storage.GetTargetSubfolder(preloaded_, use_current_cache_, kind.subfolder);
  WStringEx file;
  if (!JoinLocalPath(folder, kind.file_name, file)) return CMsgStatus(CMsgStatus::kSuccess);
  // The document stored last in this extraction is what the file holds: no
  // need to read it back.
  StoredDocument& stored = stored_[kind.workflow ? 1 : 0];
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
  const WStringList* keep = preloaded_ ? nullptr : &ids;
  const size_t removed = stored.messages
                             ? PruneMessages(*stored.messages, keep)
                             : PruneMessages(stored.document, kind.container, kind.message, keep);
  stored.messages.reset();
  // The file already holds exactly this document: saving it again would only
  // rewrite the same text.
  if (saved_here && removed == 0) return CMsgStatus(CMsgStatus::kSuccess);
  return SaveXmlDocument(stored.document, file);
}

}  // namespace MRTTAV
