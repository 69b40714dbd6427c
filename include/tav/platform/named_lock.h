// Named locks shared by every process of the machine (the Windows named mutexes).
//
// A lock is a file in LocksFolder() held with an open-file-description lock
// (fcntl F_OFD_SETLK on the whole file): taking it never waits longer
// than asked, and the kernel releases it when its holder dies, so a crashed
// process never leaves a lock behind. Lock files are never deleted (deleting one
// would let two processes hold "the same" lock through two files).
//
// Every NamedLock object is its own holder: two objects with the same name exclude
// each other even inside one process, on one thread or on two. An object that
// holds its lock and asks again gets true at once. Names are case-sensitive, as
// Windows object names are; any text is allowed.
//
// Thread safety: one object is used by one thread at a time; the static functions
// may be called from any thread.
#pragma once

#include <string>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::platform {

class NamedLock {
 public:
  explicit NamedLock(std::wstring name);
  // Releases the lock when held.
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock when nobody holds it; false at once otherwise, and when the
  // locks folder or the lock file cannot be had.
  bool TryAcquire() EXCLUDES(HeldMutex());
  // Like TryAcquire, trying again until `timeout_ms` milliseconds have passed.
  bool AcquireWithin(int timeout_ms) EXCLUDES(HeldMutex());
  // Gives the lock back; nothing happens when it is not held.
  void Release() EXCLUDES(HeldMutex());
  bool IsHeld() const EXCLUDES(HeldMutex());
  const std::wstring& name() const { return name_; }

  // True when some holder (in any process, this one included) has the lock now.
  // Asked of the kernel without taking the lock, so it never makes a concurrent
  // TryAcquire fail.
  static bool IsHeldByAnyone(const std::wstring& name);
  // Releases the lock `name` when an object of this process holds it, whichever
  // thread that was (used after a hung thread was given up on). True when it did.
  static bool ForceRelease(const std::wstring& name) EXCLUDES(HeldMutex());

 private:
  // Which object holds which lock file, for ForceRelease: one table for the
  // process, never destroyed.
  struct HolderTable;
  static HolderTable& Holders() REQUIRES(HeldMutex());
  // Guards the table and, as ForceRelease reaches into another object, the
  // fd_ and path_ of every object.
  static Mutex& HeldMutex();

  std::wstring name_;
  // The descriptor that holds the lock (-1 when not held) and the lock file it
  // was taken on.
  int fd_ GUARDED_BY(HeldMutex()) = -1;
  std::wstring path_ GUARDED_BY(HeldMutex());
};

// The path of the file that stands for the lock `name`; empty without a locks folder.
std::wstring NamedLockFilePath(const std::wstring& name);

}  // namespace MRTTAV::platform
