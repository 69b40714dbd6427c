// Mutexes whose use the compiler checks. The standard mutexes carry no lock
// annotations, so state guarded by a lock uses these types instead: a member is
// declared GUARDED_BY its Mutex, and Clang's -Wthread-safety fails the build
// when it is touched without the lock (tav/thread_annotations.h).
//
//   Mutex / MutexLock           one thread at a time (std::mutex); not recursive
//   SharedMutex / ReaderMutexLock, WriterMutexLock
//                               many readers or one writer (std::shared_mutex)
//   CondVar                     waits on a Mutex (std::condition_variable)
//
// A thread that locks a Mutex it holds deadlocks, as with std::mutex: there is
// no recursive lock. An owner takes its lock in its public methods and calls
// private helpers annotated REQUIRES, never its own public methods, while it
// holds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "tav/thread_annotations.h"

namespace MRTTAV::platform {

class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // Takes the mutex when it is free; false at once otherwise.
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;  // waits on the native mutex, which it hands back locked
  std::mutex mutex_;
};

// Holds a Mutex for its own lifetime.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  void LockShared() ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds a SharedMutex shared (reading) for its own lifetime.
class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.LockShared();
  }
  ~ReaderMutexLock() RELEASE() { mutex_.UnlockShared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a SharedMutex exclusively (writing) for its own lifetime.
class SCOPED_CAPABILITY WriterMutexLock {
 public:
  explicit WriterMutexLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~WriterMutexLock() RELEASE() { mutex_.Unlock(); }
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// A condition variable for a Mutex. Every wait is called with the mutex held and
// returns with it held again; in between the mutex is free. A wait may also
// return without a signal, so the caller waits in a loop on the state the mutex
// guards:
//
//   MutexLock lock(mutex_);
//   while (!done_) changed_.Wait(mutex_);
//
// (The loop, not a predicate lambda: the analysis checks a lambda on its own
// and would not see that it runs under the lock.)
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> native(mutex.mutex_, std::adopt_lock);
    condition_.wait(native);
    native.release();  // the caller's lock again
  }
  // Waits until a signal or `deadline`; false when the deadline has passed.
  bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> native(mutex.mutex_, std::adopt_lock);
    const bool signalled = condition_.wait_until(native, deadline) == std::cv_status::no_timeout;
    native.release();
    return signalled;
  }

  // Wakes one waiter / every waiter. The mutex need not be held.
  void Signal() { condition_.notify_one(); }
  void SignalAll() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace MRTTAV::platform
