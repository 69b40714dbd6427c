#include "framework/schedules/instance_count.h"

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "framework/base/guarded_call.h"
#include "tav/logger.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/mutex.h"
#include "tav/platform/named_lock.h"
#include "tav/thread_annotations.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kInstanceLockPrefix[] = L"MUTEX_";
constexpr wchar_t kGuardLockPrefix[] = L"_TMP_";
constexpr wchar_t kCountFilePrefix[] = L"_TMP";
constexpr size_t kCountFileSize = 2;

constexpr wchar_t kStaleCountLog[] =
    L"Instance count file %s showed %s; %d instances hold their locks: corrected";
constexpr wchar_t kNoSlotLog[] = L"Instance count %s: all %d instance locks are taken";
constexpr wchar_t kGuardBusyLog[] =
    L"Instance count %s: lock %s still busy after %d ms, counting regardless";
constexpr wchar_t kCountFileWriteLog[] = L"Instance count file %s could not be written: %s";

// The instance locks this process holds, by lock name: they stay held until
// Unregister or the end of the process, whoever took them. Never destroyed.
struct SlotTable {
  platform::Mutex mutex;
  std::map<std::wstring, std::unique_ptr<platform::NamedLock>> held GUARDED_BY(mutex);
};

SlotTable& Slots() {
  static SlotTable* table = new SlotTable();
  return *table;
}

// Takes the first free instance lock; -1 when all are taken.
int TakeSlot(const WStringEx& name) {
  SlotTable& table = Slots();
  for (int slot = 0; slot < kMaxCountedInstances; ++slot) {
    auto lock = std::make_unique<platform::NamedLock>(InstanceLockName(name, slot));
    if (!lock->TryAcquire()) continue;
    platform::MutexLock hold(table.mutex);
    table.held[lock->name()] = std::move(lock);
    return slot;
  }
  return -1;
}

void ReleaseSlot(const WStringEx& name, int slot) {
  SlotTable& table = Slots();
  platform::MutexLock hold(table.mutex);
  table.held.erase(InstanceLockName(name, slot));
}

// What the count file shows, as a text for the log: "no file", "2 bytes of
// garbage"..., or "the count 3".
WStringEx DescribeCountFile(const WStringEx& path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, &bytes).ok()) return L"no file";
  if (bytes.size() != kCountFileSize)
    return WStringEx::Format(L"%d bytes of garbage", bytes.size());
  const int count = static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8);
  return WStringEx::Format(L"the count %d", count);
}

WStringEx DescribeCount(uint16_t count) {
  return count == 0 ? WStringEx(L"no file") : WStringEx::Format(L"the count %d", count);
}

// Writes `count` to the file (deletes it at 0). A file that does not show
// `expected_before`, the count before this change, was left stale by an instance
// that died, or damaged: logged, and corrected by this write.
void RecordCount(const WStringEx& path, const WStringEx& name, uint16_t count,
                 uint16_t expected_before) {
  if (path.empty()) return;
  const WStringEx found = DescribeCountFile(path);
  if (found != DescribeCount(expected_before)) {
    CTAVLogger::Log(WStringEx::Format(kStaleCountLog, path, found, count), 0);
  }
  if (count == 0) {
    platform::DeleteFile(path);
    return;
  }
  const char bytes[kCountFileSize] = {static_cast<char>(count & 0xff),
                                      static_cast<char>(count >> 8)};
  platform::Status written =
      platform::WriteFileAtomically(path, std::string(bytes, kCountFileSize));
  if (!written.ok()) {
    CTAVLogger::Log(
        WStringEx::Format(kCountFileWriteLog, name, WStringEx::FromUtf8(written.message())), 0);
  }
}

// The guard of the count file, taken for one count.
class CountGuard {
 public:
  explicit CountGuard(const WStringEx& name) : lock_(InstanceGuardLockName(name)) {
    if (!lock_.AcquireWithin(kInstanceGuardWaitMs)) {
      CTAVLogger::Log(WStringEx::Format(kGuardBusyLog, name, lock_.name(), kInstanceGuardWaitMs),
                      0);
    }
  }

 private:
  platform::NamedLock lock_;
};

}  // namespace

WStringEx InstanceLockName(const WStringEx& instance_name, int slot) {
  WStringEx name = kInstanceLockPrefix + instance_name;
  if (slot > 0) name += WStringEx::Format(L"#%d", slot);
  return name;
}

WStringEx InstanceGuardLockName(const WStringEx& instance_name) {
  return kGuardLockPrefix + instance_name;
}

WStringEx InstanceCountFilePath(const WStringEx& instance_name) {
  const WStringEx folder = platform::TempFolder();
  if (folder.empty()) return WStringEx();
  return folder + L"/" + kCountFilePrefix + instance_name;
}

uint16_t CountHeldInstanceLocks(const WStringEx& instance_name) {
  uint16_t count = 0;
  for (int slot = 0; slot < kMaxCountedInstances; ++slot) {
    if (platform::NamedLock::IsHeldByAnyone(InstanceLockName(instance_name, slot))) ++count;
  }
  return count;
}

CInstanceCount::CInstanceCount(WStringEx instance_name) : name_(std::move(instance_name)) {}

uint16_t CInstanceCount::Register() {
  try {
    count_ = 1;
    count_file_path_ = InstanceCountFilePath(name_);
    CountGuard guard(name_);
    slot_ = TakeSlot(name_);
    if (slot_ < 0) CTAVLogger::Log(WStringEx::Format(kNoSlotLog, name_, kMaxCountedInstances), 0);
    const uint16_t held = CountHeldInstanceLocks(name_);
    count_ = held == 0 ? 1 : held;
    RecordCount(count_file_path_, name_, count_, static_cast<uint16_t>(count_ - 1));
  } catch (const std::exception& failure) {
    // The count stands as far as it was reached.
    LogStoppedException(L"Registering the instance " + name_, failure);
  }
  return count_;
}

uint16_t CInstanceCount::Unregister() {
  try {
    if (count_ != 0 && !count_file_path_.empty() && !unregistered_) {
      unregistered_ = true;
      CountGuard guard(name_);
      // Given back before counting, so that the count is of the others.
      if (slot_ >= 0) ReleaseSlot(name_, slot_);
      slot_ = -1;
      count_ = CountHeldInstanceLocks(name_);
      RecordCount(count_file_path_, name_, count_, static_cast<uint16_t>(count_ + 1));
    }
    if (slot_ >= 0) ReleaseSlot(name_, slot_);
    slot_ = -1;
  } catch (const std::exception& failure) {
    LogStoppedException(L"Unregistering the instance " + name_, failure);
  }
  return count_;
}

}  // namespace MRTTAV
