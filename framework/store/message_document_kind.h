// The two message documents the extractor stores, Messages.xml and
// WorkflowMessages.xml: where each lives and how its parts are selected.
#pragma once

#include "framework/store/message_file_names.h"
#include "framework/store/message_storage_names.h"
#include "framework/store/response_names.h"

namespace MRTTAV {

struct MessageDocumentKind {
  bool workflow;
  const wchar_t* subfolder;           // of a cache folder
  const wchar_t* file_name;
  const wchar_t* response_messages;   // the messages below a response's element
  const wchar_t* stored_messages;     // the messages of a stored document
  const wchar_t* stored_root;         // where merged messages are appended
  const wchar_t* stored_downloads;
  const wchar_t* response_downloads;  // below a response's element
  const wchar_t* lookup_elements;     // for MessageIndex
  const wchar_t* lookup_subtree;
};

inline constexpr MessageDocumentKind kMessagesDocument = {
    false,
    kMessagesSubfolder,
    kMessagesFileName,
    kResponseMessagesXPath,
    kAllMessagesXPath,
    kMessagesRootXPath,
    kMessagesDownloadsXPath,
    kResponseMessagesDownloadsXPath,
    kMessageLookupElements,
    kMessageLookupSubtree,
};

inline constexpr MessageDocumentKind kWorkflowDocument = {
    true,
    kWorkflowSubfolder,
    kWorkflowMessagesFileName,
    kResponseWorkflowMessagesXPath,
    kAllWorkflowMessagesXPath,
    kWorkflowRootXPath,
    kWorkflowDownloadsXPath,
    kResponseWorkflowDownloadsXPath,
    kWorkflowLookupElements,
    kWorkflowLookupSubtree,
};

}  // namespace MRTTAV
