/*
 * Reads the version, status and failure text of a response by fixed XPaths, choosing the preloaded
 * or the messages paths by flag. It also rewrites the condition attributes of message elements in
 * place with the tokens of a product storage.
 */
#include "framework/retrieval/extraction/response_reading.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"
#include "framework/base/decimal_text.h"
#include "framework/cache/message_document_kind.h"

namespace MRTTAV {

void ReplaceConditionTokens(XmlDocument& document, const CMessageStorageInfo& storage) {
  ReplaceConditionTokens(document.AsNode(), storage);
}

// Walks every element at or below top. An element is changed only when its name matches a message
// kind and its parent matches that kind's container, so a message element under any other parent
// keeps its tokens.
void ReplaceConditionTokens(XmlNode top, const CMessageStorageInfo& storage) {
  ForEachElement(top, [&](XmlNode element) {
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
        // Written back only when the replacement changed something, so untouched attributes are
        // not rewritten.
        if (replaced != text) attribute.SetText(replaced);
      }
    }
  });
}

int ReadResponseVersion(const XmlDocument& response, bool preloaded) {
  XmlNode version = response.SelectSingleNode(preloaded ? kPreloadResponseVersionXPath
                                                        : kMessagesResponseVersionXPath);
  // Without the version node, the response is taken as version 1.
  if (!version) return 1;
  const int64_t value = ReadDecimalInt64(version.Text());
  // Clamped rather than cast, so a value above the int range reads as the int maximum instead of
  // wrapping to a negative version.
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

CMsgStatus ReadResponseStatus(const XmlDocument& response, bool preloaded, WStringEx& status) {
  XmlNode attribute =
      response.SelectSingleNode(preloaded ? kPreloadStatusXPath : kMessagesStatusXPath);
  // Only a missing attribute fails; an empty status text is returned as success.
  if (!attribute) return CMsgStatus(CMsgStatus::kExtractionFailed, kStatusMissingDetail);
  status = attribute.Text();
  return CMsgStatus(CMsgStatus::kSuccess);
}

CMsgStatus ResponseErrorStatus(const XmlDocument& response) {
  // The text comes from the first child node of the first response element, trimmed before it
  // becomes the failure detail.
  XmlNode first = response.SelectSingleNode(kFirstResponseXPath).FirstChild();
  return CMsgStatus(CMsgStatus::kExtractionFailed, WStringEx(first.Text()).Trimmed());
}

}  // namespace MRTTAV
