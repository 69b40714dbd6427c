// Pruning a stored message document after a retrieval: messages the server no
// longer lists go, and of messages sharing an id only the last one stays.
#pragma once

#include "framework/cache/message_walk.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Walks the messages of `document` (elements `message` whose parent is a
// `container`, in document order: "//messages/message") and removes each one
// whose id `keep` does not list (only when `keep` is given) or that a later
// message with the same id follows. Ids compare exactly. Linear in the size of
// the document. Gives the number of messages removed.
size_t PruneMessages(XmlDocument& document, const ElementName& container,
                     const ElementName& message, const WStringList* keep);
// The same for messages the caller already holds: exactly what that walk would
// give at this moment, in document order.
size_t PruneMessages(const std::vector<XmlNode>& messages, const WStringList* keep);

}  // namespace MRTTAV
