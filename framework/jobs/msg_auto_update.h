// CMsgAutoUpdate: decides whether the update an "Update" message announces
// still applies and starts it as a silent download job.
//
// The download jobs it hands updates to are not built yet: until they are,
// Accept answers false for every message and Start does nothing, so a retrieval
// stores "Update" messages but starts no job. The interface is the one the
// response extractor calls.
//
// One instance lives for the auto-update processing of one extraction, on the
// retrieval engine's thread. The product context and the context map are not
// owned.
#pragma once

#include "framework/store/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTAVCoreBase;
class WTAVCoreMap;

class CMsgAutoUpdate {
 public:
  CMsgAutoUpdate();
  virtual ~CMsgAutoUpdate();
  CMsgAutoUpdate(const CMsgAutoUpdate&) = delete;
  CMsgAutoUpdate& operator=(const CMsgAutoUpdate&) = delete;

  // The product's registry key (base of the job state), the Messages sub-folder
  // of the cache just written (detail pages are relative to it), the product
  // context that runs download jobs and its context map.
  virtual void SetUp(const WStringEx& registry_key, const WStringEx& messages_folder,
                     WTAVCoreBase* product_context, WTAVCoreMap* context_map);
  // Whether the update of `message`, described by its detail page at
  // `detail_local_path` (relative to the messages folder), applies now. False for
  // every message until download jobs exist.
  virtual bool Accept(XmlNode message, const WStringEx& detail_local_path, bool silent);
  // Starts the download job of the accepted update; does nothing until download
  // jobs exist.
  virtual void Start(const WStringEx& detail_local_path, bool silent);

 protected:
  WTAVCoreBase* product_context_ = nullptr;
  WTAVCoreMap* context_map_ = nullptr;
  WStringEx registry_key_;
  WStringEx messages_folder_;
};

}  // namespace MRTTAV
