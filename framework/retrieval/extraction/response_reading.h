// Reading a server response before anything is stored: its version, its status,
// the server's explanation of a failure, and the tokens in its message conditions.
// Pure functions of the document (and of the product storage whose tokens are
// replaced); they neither log nor throw (allocation failures aside).
#pragma once

#include "framework/cache/message_storage_info.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The version of the messages part ("preload_messages" when `preloaded`): 1 when
// missing, the decimal number clamped to int otherwise.
int ReadResponseVersion(const XmlDocument& response, bool preloaded);
// The status of the messages part into `status`; code 5 with the detail "Status
// attribute not present in the message response" when it has none.
CMsgStatus ReadResponseStatus(const XmlDocument& response, bool preloaded, WStringEx& status);
// Code 5 with the trimmed text of the first response element, which is how the
// server explains a failed request.
CMsgStatus ResponseErrorStatus(const XmlDocument& response);
// Replaces the tokens (from `storage`) in the validity and visibility conditions
// of every message and workflow message of `document`, in one walk.
void ReplaceConditionTokens(XmlDocument& document, const CMessageStorageInfo& storage);
// The same for `top` and the elements below it.
void ReplaceConditionTokens(XmlNode top, const CMessageStorageInfo& storage);

}  // namespace MRTTAV
