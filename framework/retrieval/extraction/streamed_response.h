// A large response is not held as one tree: its messages (the `message` children
// of its `messages` element) stay in the response file and are read again one at
// a time while they are stored (a tree of 100,000 messages is over 400 MB; its
// text is 65 MB). The rest of the response, small, is loaded as usual: every
// query of the version, the status, the message list, the workflow messages, the
// downloads, the cookies and the tracking data works on it unchanged.
//
// Only a response that is stored by the plain route is loaded so: a
// successful messages response (status "ok": no redirect, whatever its version)
// that is not a preloaded one, whose messages all lie in that `messages` element and are
// self-contained (platform::xml::StreamedChildren::plain). Any other is loaded
// whole, as is a streamed one whose messages must be merged into a stored
// Messages.xml. Either way the whole file is parsed before anything is stored, so
// a response that is not well-formed stores nothing.
#pragma once

#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/platform/xml_stream.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

struct StreamedResponse {
  WStringEx file;  // the response file, kept until the extraction is over
  // The response loaded without its messages; null when it was loaded whole.
  const XmlDocument* skeleton = nullptr;
  platform::xml::StreamedChildren messages;  // their ids, in document order
};

// Loads the response file into `response`; `streamed.skeleton` points at it when
// its messages were left in the file. Code 4 when the file cannot be read or is
// not well-formed, as LoadXmlFile.
CMsgStatus LoadResponseDocument(const WStringEx& file, bool preloaded, XmlDocument& response,
                                StreamedResponse& streamed);

}  // namespace MRTTAV
