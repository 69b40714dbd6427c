// The creator of the messaging system.
//
// The messaging system facade is not built yet: it needs the message-data object,
// the retrieval engine and the product context beneath it. Until it lands, creation
// honestly reports that no messaging system is available, so a host (the Inboxer
// console) takes its "cannot initialise" path instead of running against a
// half-made framework. The facade's own source replaces this file.
#include "tav/messaging_system.h"

namespace MRTTAV {

IMessagingSystem* CreateMessagingSystem() { return nullptr; }

}  // namespace MRTTAV
