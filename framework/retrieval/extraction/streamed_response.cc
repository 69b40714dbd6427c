#include "framework/retrieval/extraction/streamed_response.h"

#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/response_reading.h"
#include "framework/cache/message_document_kind.h"

namespace MRTTAV {
namespace {

// Whether the skeleton is one the plain route stores: every message left out
// was a child of the response's `messages` element, and the extraction will
// store them (a successful response, which is no redirect whatever its version).
bool StoredByPlainRoute(const XmlDocument& skeleton, const StreamedResponse& streamed) {
  if (!streamed.messages.plain) return false;
  WStringEx status;
  if (!ReadResponseStatus(skeleton, false, status).IsSuccess()) return false;
  if (!status.EqualsNoCase(kStatusOk)) return false;
  const XmlNode element = skeleton.SelectSingleNode(kMessagesElementXPath);
  // Text beside the messages leaves them unindented when saved: rare enough to
  // take the whole route.
  if (!element || !element.SelectNodes(L"text()").empty()) return false;
  const WStringEx placeholder = platform::xml::kStreamedPlaceholder;
  const size_t all = skeleton.SelectNodes(L"//" + placeholder).size();
  return all > 0 && element.SelectNodes(placeholder).size() == all;
}

}  // namespace

CMsgStatus LoadResponseDocument(const WStringEx& file, bool preloaded, XmlDocument& response,
                                StreamedResponse& streamed) {
  streamed = StreamedResponse();
  if (!preloaded) {
    CMsgStatus status =
        LoadXmlSkeleton(response, file, kMessagesDocument.container.local_name,
                        kMessagesDocument.message.local_name, streamed.messages);
    if (!status.IsSuccess()) return status;
    if (StoredByPlainRoute(response, streamed)) {
      streamed.file = file;
      streamed.skeleton = &response;
      return CMsgStatus(CMsgStatus::kSuccess);
    }
  }
  streamed.messages = platform::xml::StreamedChildren();
  return LoadXmlFile(response, file);
}

}  // namespace MRTTAV
