// The two message documents the extractor stores, Messages.xml and
// WorkflowMessages.xml: where each lives and how its parts are selected.
#pragma once

#include "framework/store/message_file_names.h"
#include "framework/store/message_storage_names.h"
#include "framework/store/message_walk.h"
#include "framework/store/response_names.h"

namespace MRTTAV {

struct MessageDocumentKind {
  bool workflow;
  const wchar_t* subfolder;           // of a cache folder
  const wchar_t* file_name;
  const wchar_t* response_messages;   // the messages below a response's element
  const wchar_t* stored_root;         // where merged messages are appended
  const wchar_t* stored_downloads;
  const wchar_t* response_downloads;  // below a response's element
  // The stored messages are the `message` elements whose parent is a
  // `container` element; a stored message is looked up by id among all
  // `message` elements (MessageIndex).
  ElementName container;
  ElementName message;
};

inline constexpr MessageDocumentKind kMessagesDocument = {
    false,
    kMessagesSubfolder,
    kMessagesFileName,
    kResponseMessagesXPath,
    kMessagesRootXPath,
    kMessagesDownloadsXPath,
    kResponseMessagesDownloadsXPath,
    {kMessagesElement, L""},
    {kMessageElement, L""},
};

inline constexpr MessageDocumentKind kWorkflowDocument = {
    true,
    kWorkflowSubfolder,
    kWorkflowMessagesFileName,
    kResponseWorkflowMessagesXPath,
    kWorkflowRootXPath,
    kWorkflowDownloadsXPath,
    kResponseWorkflowDownloadsXPath,
    {kWorkflowMessagesElement, platform::xml::kWorkflowMessagesNamespace},
    {kWorkflowMessageElement, platform::xml::kWorkflowMessagesNamespace},
};

}  // namespace MRTTAV
