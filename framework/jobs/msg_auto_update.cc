#include "framework/jobs/msg_auto_update.h"

namespace MRTTAV {

CMsgAutoUpdate::CMsgAutoUpdate() = default;
CMsgAutoUpdate::~CMsgAutoUpdate() = default;

void CMsgAutoUpdate::SetUp(const WStringEx& registryKey, const WStringEx& messagesFolder,
                           WTAVCoreBase* productContext, WTAVCoreMap* contextMap) {
  registry_key_ = registryKey;
  messages_folder_ = messagesFolder;
  product_context_ = productContext;
  context_map_ = contextMap;
}

// Download jobs are not built yet: no update applies.
bool CMsgAutoUpdate::Accept(XmlNode /*message*/, const WStringEx& /*detailLocalPath*/,
                            bool /*silent*/) {
  return false;
}

// Download jobs are not built yet: nothing to start.
void CMsgAutoUpdate::Start(const WStringEx& /*detailLocalPath*/, bool /*silent*/) {}

}  // namespace MRTTAV
