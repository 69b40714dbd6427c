// CTAVCriticalSection: the framework's lock, recursive for the thread that holds
// it (as a Win32 critical section is). Enter waits without bound; every Enter
// needs its Leave on the same thread.
//
// It is a capability (tav/thread_annotations.h): state it guards is declared
// GUARDED_BY it and Clang checks every use. The analysis does not model
// re-entry, so a function that holds the section calls on only into functions
// that are annotated REQUIRES it, not into ones that enter it again.
#pragma once

#include <mutex>

#include "tav/thread_annotations.h"

namespace MRTTAV {

class CAPABILITY("mutex") CTAVCriticalSection {
 public:
  CTAVCriticalSection() = default;
  virtual ~CTAVCriticalSection() = default;
  CTAVCriticalSection(const CTAVCriticalSection&) = delete;
  CTAVCriticalSection& operator=(const CTAVCriticalSection&) = delete;

  void Enter() ACQUIRE() { mutex_.lock(); }
  void Leave() RELEASE() { mutex_.unlock(); }
  // Enters when no other thread holds it; false at once otherwise.
  bool TryEnter() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // The standard names, so that std::lock_guard and std::unique_lock work too.
  void lock() ACQUIRE() { Enter(); }
  void unlock() RELEASE() { Leave(); }
  bool try_lock() TRY_ACQUIRE(true) { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CTAVCriticalSection for its own lifetime.
class SCOPED_CAPABILITY CTAVCriticalSectionLock {
 public:
  explicit CTAVCriticalSectionLock(CTAVCriticalSection& section) ACQUIRE(section)
      : section_(section) {
    section_.Enter();
  }
  ~CTAVCriticalSectionLock() RELEASE() { section_.Leave(); }
  CTAVCriticalSectionLock(const CTAVCriticalSectionLock&) = delete;
  CTAVCriticalSectionLock& operator=(const CTAVCriticalSectionLock&) = delete;

 private:
  CTAVCriticalSection& section_;
};

}  // namespace MRTTAV
