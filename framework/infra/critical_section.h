// CTAVCriticalSection: the framework's lock, recursive for the thread that holds
// it (as a Win32 critical section is). Enter waits without bound; every Enter
// needs its Leave on the same thread.
#pragma once

#include <mutex>

namespace MRTTAV {

class CTAVCriticalSection {
 public:
  CTAVCriticalSection() = default;
  virtual ~CTAVCriticalSection() = default;
  CTAVCriticalSection(const CTAVCriticalSection&) = delete;
  CTAVCriticalSection& operator=(const CTAVCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // Enters when no other thread holds it; false at once otherwise.
  bool TryEnter() { return mutex_.try_lock(); }

  // The standard names, so that std::lock_guard and std::unique_lock work too.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CTAVCriticalSection for its own lifetime.
class CTAVCriticalSectionLock {
 public:
  explicit CTAVCriticalSectionLock(CTAVCriticalSection& section) : section_(section) {
    section_.Enter();
  }
  ~CTAVCriticalSectionLock() { section_.Leave(); }
  CTAVCriticalSectionLock(const CTAVCriticalSectionLock&) = delete;
  CTAVCriticalSectionLock& operator=(const CTAVCriticalSectionLock&) = delete;

 private:
  CTAVCriticalSection& section_;
};

}  // namespace MRTTAV
