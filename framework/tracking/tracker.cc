/*
 * Default tracker behaviour: storing the key, self-deletion through Release(), and Reset() on an
 * "ok" server status.
 */
#include "framework/tracking/tracker.h"

#include "framework/names/response_xpaths.h"

namespace MRTTAV {

WTracker::~WTracker() = default;

void WTracker::SetRegistryKey(const WStringEx& key) { registry_key_ = key; }

void WTracker::Release() { delete this; }

bool WTracker::OnServerStatus(const WStringEx& status) {
  if (status.EqualsNoCase(kStatusOk)) Reset();
  return true;
}

}  // namespace MRTTAV
