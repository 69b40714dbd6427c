// Counting the running instances of a product, for the schedule kinds 5 (only when
// exactly one instance runs) and 6 (only when the last instance ends).
//
// Each counted instance holds an instance lock (tav/platform/named_lock.h): the
// first free of "MUTEX_<name>", "MUTEX_<name>#1" ... "MUTEX_<name>#63". A named
// lock has one holder, where the Windows mutex it stands for had any number of
// handles, so every instance holds a slot of its own. The kernel releases the lock
// of an instance that dies, so the number of held instance locks is the truth.
//
// The count file ("_TMP<name>" in the temporary folder: a uint16 little-endian
// count) is kept as before, under the lock "_TMP_<name>" (waited for up to 2000
// ms, then the count goes on regardless). It is a record, not the source: each
// registration and unregistration counts the held instance locks and rewrites it,
// so a file left stale by a killed instance, or holding garbage, is corrected (and
// logged) at the next count instead of staying wrong for ever. The file is deleted
// when the count reaches 0.
//
// An instance stays counted until Unregister or the end of its process: the slot
// lock is kept in a table of the process, not by the object that registered it,
// just as a Windows mutex handle outlived the schedule iterator that opened it.
//
// Never fails the caller and never throws: a lock or file that cannot be had is
// logged and the count goes on with what is known.
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr int kMaxCountedInstances = 64;
inline constexpr int kInstanceGuardWaitMs = 2000;

class CInstanceCount {
 public:
  explicit CInstanceCount(WStringEx instance_name);
  CInstanceCount(const CInstanceCount&) = delete;
  CInstanceCount& operator=(const CInstanceCount&) = delete;

  // Counts this instance in: takes a free instance lock and answers the number
  // of instances now counted, this one included (at least 1).
  uint16_t Register();
  // Counts it out once (later calls, and calls without Register, change nothing):
  // gives the instance lock back and answers the number of instances still
  // counted. Answers the last count when nothing was done.
  uint16_t Unregister();

  uint16_t count() const { return count_; }
  // "_TMP<name>" in the temporary folder; empty until Register.
  const WStringEx& count_file_path() const { return count_file_path_; }

 private:
  WStringEx name_;
  WStringEx count_file_path_;
  uint16_t count_ = 0;
  int slot_ = -1;  // the instance lock this object took; -1 when none
  bool unregistered_ = false;
};

// The names of the locks and the file, for tests and the inspector.
WStringEx InstanceLockName(const WStringEx& instance_name, int slot);
WStringEx InstanceGuardLockName(const WStringEx& instance_name);
WStringEx InstanceCountFilePath(const WStringEx& instance_name);
// The number of instance locks of `instance_name` held now, by any process.
uint16_t CountHeldInstanceLocks(const WStringEx& instance_name);

}  // namespace MRTTAV
