// Pruning a stored message document after a retrieval: messages the server no
// longer lists go, and of messages sharing an id only the last one stays.
#pragma once

#include "framework/store/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// When `file` exists: loads it, walks the messages `messagesPath` selects in
// document order and removes each one whose id `keep` does not list (only when
// `keep` is given) or that a later message with the same id follows; then saves
// the document. Ids compare exactly. Linear in the number of messages.
// A missing file gives 0 and nothing happens; otherwise the status of the load,
// else of the save.
CMsgStatus PruneMessageDocument(const WStringEx& file, const wchar_t* messagesPath,
                                const WStringList* keep);

}  // namespace MRTTAV
