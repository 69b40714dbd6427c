// The two message documents the extractor stores, Messages.xml and
// WorkflowMessages.xml: where each lives and how its parts are selected.
#pragma once

#include "framework/cache/message_walk.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

struct MessageDocumentKind {
  bool workflow;
  const wchar_t* subfolder;           // of a cache folder
  const wchar_t* file_name;
  const wchar_t* stored_downloads;
  // The stored messages are the `message` elements whose parent is a
  // `container` element; a stored message is looked up by id among all
  // `message` elements (MessageIndex). Merged messages are appended to the
  // first `container` element, the root. A response's messages and downloads
  // element are the `message` and `downloads` children of a `container` at or
  // below its element (ScanResponseElement).
  ElementName container;
  ElementName message;
};

inline constexpr MessageDocumentKind kMessagesDocument = {
    false,
    kMessagesSubfolder,
    kMessagesFileName,
    kMessagesDownloadsXPath,
    {kMessagesElement, L""},
    {kMessageElement, L""},
};

inline constexpr MessageDocumentKind kWorkflowDocument = {
    true,
    kWorkflowSubfolder,
    kWorkflowMessagesFileName,
    kWorkflowDownloadsXPath,
    {kWorkflowMessagesElement, platform::xml::kWorkflowMessagesNamespace},
    {kWorkflowMessageElement, platform::xml::kWorkflowMessagesNamespace},
};

}  // namespace MRTTAV
