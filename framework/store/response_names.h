// The parts of a server response that the extractor reads, the texts of its
// status details and log lines, and the names it writes outside the cache.
//
// A response document has the root `multipart`; the messages come in a
// `response` element of type "messages" (a full retrieval) or "preload_messages"
// (preloaded messages only), with the attributes `version` (1, 2 or 3; missing
// means 1) and `status` ("ok", "redirect" or an error), and the children
// `messages`, `wm:workflowmessages`, `messagelist`/@ids, `workflowmessagelist`/@ids
// and `redirects`/`redirect` (@url; version 3 also @licenseid and @sourceid).
#pragma once

#include <cstddef>

#include "framework/store/message_file_names.h"

namespace MRTTAV {

inline constexpr wchar_t kMessagesResponseType[] = L"messages";
inline constexpr wchar_t kPreloadResponseType[] = L"preload_messages";

// The version paths are kMessagesResponseVersionXPath and
// kPreloadResponseVersionXPath of xml_helpers.h.
inline constexpr wchar_t kMessagesStatusXPath[] = L"/multipart/response[@type=\"messages\"]/@status";
inline constexpr wchar_t kPreloadStatusXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/@status";
inline constexpr wchar_t kFirstResponseXPath[] = L"/multipart/response";
inline constexpr wchar_t kStatusOk[] = L"ok";              // compared ignoring case
inline constexpr wchar_t kStatusRedirect[] = L"redirect";  // compared ignoring case

inline constexpr wchar_t kMessagesElementXPath[] = L"/multipart/response[@type=\"messages\"]/messages";
inline constexpr wchar_t kPreloadMessagesElementXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/messages";
inline constexpr wchar_t kWorkflowElementXPath[] =
    L"/multipart/response[@type=\"messages\"]/wm:workflowmessages";
inline constexpr wchar_t kPreloadWorkflowElementXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/wm:workflowmessages";

// Ids to keep; read from the full retrieval's response only, split at commas.
inline constexpr wchar_t kMessageListXPath[] =
    L"/multipart/response[@type=\"messages\"]/messagelist/@ids";
inline constexpr wchar_t kWorkflowMessageListXPath[] =
    L"/multipart/response[@type=\"messages\"]/workflowmessagelist/@ids";
inline constexpr wchar_t kIdListDelimiter = L',';

// Redirects; "%s" is the response type.
inline constexpr wchar_t kRedirectsXPath[] = L"/multipart/response[@type=\"%s\"]/redirects";
inline constexpr wchar_t kRedirectUrlsXPath[] =
    L"/multipart/response[@type=\"%s\"]/redirects/redirect/@url";
inline constexpr wchar_t kRedirectElementsXPath[] =
    L"/multipart/response[@type=\"%s\"]/redirects/redirect";
inline constexpr wchar_t kRedirectUrlAttribute[] = L"url";
inline constexpr wchar_t kRedirectLicenseAttribute[] = L"licenseid";
inline constexpr wchar_t kRedirectSourceAttribute[] = L"sourceid";
// Redirected responses nest at most this deep; a redirect found in a response
// at this depth fails the handling.
inline constexpr int kMaxRedirectDepth = 4;

// Condition attributes whose tokens are replaced before anything is stored:
// "//messages/message/@validity", "//wm:workflowmessages/wm:workflowmessage/@validity"
// and the same for "@visibility", found in one walk of the response.
inline constexpr const wchar_t* kConditionAttributes[] = {kValidityAttribute, kVisibilityAttribute};

// The messages of a response's message document, below that element (in
// update mode only those with type "Update" are merged), and its downloads
// element; found in one walk (ScanResponseElement of message_walk.h), as are
// the download elements (kDownloadsXPath).
inline constexpr wchar_t kResponseMessagesXPath[] = L"descendant-or-self::messages/message";
inline constexpr wchar_t kResponseMessagesDownloadsXPath[] = L"descendant-or-self::messages/downloads";
inline constexpr wchar_t kResponseWorkflowMessagesXPath[] =
    L"descendant-or-self::wm:workflowmessages/wm:workflowmessage";
inline constexpr wchar_t kResponseWorkflowDownloadsXPath[] =
    L"descendant-or-self::wm:workflowmessages/downloads";

// Copy of a redirected response in the dump folder; "%d" is the redirect's index.
inline constexpr wchar_t kRedirectDumpTemplate[] = L"ServerDump2-%d.txt";

// Status details.
inline constexpr wchar_t kVersionDetail[] = L"response version: %d";
inline constexpr wchar_t kStatusMissingDetail[] = L"Status attribute not present in the message response";
inline constexpr wchar_t kNoMessagesDetail[] = L"No Messages in the response";
inline constexpr wchar_t kUnknownErrorDetail[] = L"Unknown Error";
inline constexpr wchar_t kRedirectNotFoundDetail[] = L"URL redirect was not found";
inline constexpr wchar_t kRedirectTooDeepDetail[] = L"Redirected responses nested more than %d deep";
inline constexpr wchar_t kNoStorageDetail[] = L"No message storage to extract into";
inline constexpr wchar_t kNoCacheFolderDetail[] = L"No message cache folder for the product";

// Logged at level 0 when a server-given local path would leave its folder; the
// content or download is skipped, the rest of the response is stored.
inline constexpr wchar_t kRefusedLocalPathLog[] =
    L"Error, local path outside the message folder refused: %s";

// Maximum length of a detail page's local path handed to auto-update
// processing, its terminator included.
inline constexpr size_t kDetailPathCapacity = 260;

}  // namespace MRTTAV
