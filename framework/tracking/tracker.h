// WTracker: the base of the trackers whose data travels in a retrieval request.
//
// A tracker has a registry key, builds one request part from what is stored
// below that key and forgets what it reported once the server acknowledges the
// part. Trackers are short-lived heap objects: created for one use or one
// retrieval, destroyed by Release(). Their destructors are protected so that no
// tracker can live on the stack or be deleted past Release(); hold one in a
// TrackerPtr (MakeTracker) to have Release() called when it goes out of scope.
//
// Trackers take no locks; the registry is their only lasting state.
#pragma once

#include <memory>
#include <utility>

#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTracker {
 public:
  WTracker(const WTracker&) = delete;
  WTracker& operator=(const WTracker&) = delete;

  // Binds the tracker to `key`, the key below which it keeps its data in
  // HKEY_CURRENT_USER. A derived tracker may bring an old layout up to date here.
  virtual void SetRegistryKey(const WStringEx& key);
  // Destroys the tracker; it must not be used afterwards.
  virtual void Release();
  // The request part that reports the tracked data; empty when the tracker has
  // nothing to send (each tracker says when).
  virtual void GetRequestPart(WStringEx& out) = 0;
  // The server's status for the part: "ok" (in any case) calls Reset(); any other
  // status leaves everything to be reported again. Returns true in every case.
  virtual bool OnServerStatus(const WStringEx& status);
  // Forgets what the last request part reported.
  virtual void Reset() = 0;

  const WStringEx& GetRegistryKey() const { return registry_key_; }

 protected:
  WTracker() = default;
  virtual ~WTracker();

 private:
  WStringEx registry_key_;
};

// Calls Release() on the tracker it is given.
struct TrackerReleaser {
  void operator()(WTracker* tracker) const {
    if (tracker != nullptr) tracker->Release();
  }
};

// Sole ownership of a tracker; releasing the pointer calls Release().
template <typename T>
using TrackerPtr = std::unique_ptr<T, TrackerReleaser>;

// A new tracker of type T on the heap, owned by the returned pointer.
template <typename T, typename... Args>
TrackerPtr<T> MakeTracker(Args&&... args) {
  return TrackerPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace MRTTAV
