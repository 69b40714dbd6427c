// The stored message documents: file names, element and attribute names, and
// the XPath expressions their readers and writers use.
//
// Messages.xml (root `messages`) holds `message` elements in no namespace;
// WorkflowMessages.xml (root `wm:workflowmessages`) holds `wm:workflowmessage`
// elements in the workflow namespace. Both may carry a `downloads` element of
// `download` children (`url`, `localpath`). A message carries `contents` with
// `content` children (`type`, `localpath`, `width`, `height`) and `contexts` with
// `context` children (`id`).
#pragma once

namespace MRTTAV {

inline constexpr wchar_t kMessagesFileName[] = L"Messages.xml";
inline constexpr wchar_t kWorkflowMessagesFileName[] = L"WorkflowMessages.xml";

inline constexpr wchar_t kMessagesElement[] = L"messages";

// Attributes of a message.
inline constexpr wchar_t kIdAttribute[] = L"id";
inline constexpr wchar_t kTypeAttribute[] = L"type";
inline constexpr wchar_t kModifiedTimestampAttribute[] = L"modified-timestamp";
inline constexpr wchar_t kValidityAttribute[] = L"validity";
inline constexpr wchar_t kVisibilityAttribute[] = L"visibility";
// Attributes of content and download elements.
inline constexpr wchar_t kLocalPathAttribute[] = L"localpath";
inline constexpr wchar_t kUrlAttribute[] = L"url";

// Message types and content roles.
inline constexpr wchar_t kUpdateMessageType[] = L"Update";
inline constexpr wchar_t kBodyContentType[] = L"body";
inline constexpr wchar_t kDetailContentType[] = L"detail";
// The timestamp of a message stored by an update-only request.
inline constexpr wchar_t kUpdateModeTimestamp[] = L"0";

// Selections in a message document. (The merge walks to the root, "//messages":
// message_walk.h.)
inline constexpr wchar_t kAllMessagesXPath[] = L"//messages/message";
inline constexpr wchar_t kMessagesOfTypeXPath[] = L"/messages/message[@type='%s']";
inline constexpr wchar_t kMessagesRootXPath[] = L"//messages";
inline constexpr wchar_t kMessagesDownloadsXPath[] = L"//messages/downloads";
// A content attribute below a message: content type, then attribute name.
inline constexpr wchar_t kContentAttributeXPath[] = L"contents/content[@type='%s']/@%s";

// Selections in a workflow message document. (Its root and its messages,
// "//wm:workflowmessages/wm:workflowmessage", and those of a changed message
// document are found by walking the tree: message_walk.h.)
inline constexpr wchar_t kWorkflowRootXPath[] = L"//wm:workflowmessages";
inline constexpr wchar_t kWorkflowDownloadsXPath[] = L"//wm:workflowmessages/downloads";

// Element names of the two documents (local name; message elements are in no
// namespace, workflow elements in the workflow namespace).
inline constexpr wchar_t kMessageElement[] = L"message";
inline constexpr wchar_t kWorkflowMessagesElement[] = L"workflowmessages";
inline constexpr wchar_t kWorkflowMessageElement[] = L"workflowmessage";

// Below a message element or a response's message document. (Content is
// found by walking: `content` elements whose parent is a `contents` element.)
inline constexpr wchar_t kContentsXPath[] = L".//contents/content";
inline constexpr wchar_t kContentsElement[] = L"contents";
inline constexpr wchar_t kContentElement[] = L"content";
// Download entries of a response's message document, found in the walk of
// ScanResponseElement (message_walk.h).
inline constexpr wchar_t kDownloadsXPath[] = L".//downloads/download";
inline constexpr wchar_t kDownloadsElement[] = L"downloads";
inline constexpr wchar_t kDownloadElement[] = L"download";

// Logged at level 0 when a folder has no Messages.xml to load.
inline constexpr wchar_t kMessagesFileNotFoundLog[] = L"Error, file could not be found: %s";

}  // namespace MRTTAV
