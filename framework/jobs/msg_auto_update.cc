#include "framework/jobs/msg_auto_update.h"

namespace MRTTAV {

CMsgAutoUpdate::CMsgAutoUpdate() = default;
CMsgAutoUpdate::~CMsgAutoUpdate() = default;

void CMsgAutoUpdate::SetUp(const WStringEx& registry_key, const WStringEx& messages_folder,
                           WTAVCoreBase* product_context, WTAVCoreMap* context_map) {
  registry_key_ = registry_key;
  messages_folder_ = messages_folder;
  product_context_ = product_context;
  context_map_ = context_map;
}

// Download jobs are not built yet: no update applies.
bool CMsgAutoUpdate::Accept(XmlNode /*message*/, const WStringEx& /*detail_local_path*/,
                            bool /*silent*/) {
  return false;
}

// Download jobs are not built yet: nothing to start.
void CMsgAutoUpdate::Start(const WStringEx& /*detail_local_path*/, bool /*silent*/) {}

}  // namespace MRTTAV
