// What the schedule tests share: a fresh TAV_ROOT per test, a clock the test sets,
// and the registry values of the schedule under test.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "framework/schedules/schedule_data_iter.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

inline constexpr wchar_t kScheduleKey[] = L"Software\\Mirat\\Test\\msg\\m1";

// A simulated wall clock: schedules built with &FakeClock::Now read it.
class FakeClock {
 public:
  static void Set(int64_t seconds) { now_ = seconds; }
  static void Advance(int64_t seconds) { now_ += seconds; }
  static int64_t Now() { return now_; }

 private:
  static inline int64_t now_ = 0;
};

class ScheduleTest : public TempRootTest {
 protected:
  // Midnight UTC of 2026-01-05, the first simulated day.
  static constexpr int64_t kDay0 = 1767571200;

  ScheduleTest() { FakeClock::Set(kDay0); }

  // Forgets every schedule of the test (HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE).
  static void ResetRegistry() {
    RegDeleteKeyTree(HKEY_CURRENT_USER, L"Software");
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, L"Software");
  }

  static WStringEx Value(const wchar_t* name, const WStringEx& key = kScheduleKey) {
    return RegReadString(HKEY_CURRENT_USER, key, name);
  }

  static ScheduleBlob StoredBlob(HKEY root, const wchar_t* name,
                                 const WStringEx& key = kScheduleKey) {
    uint32_t size = 0;
    RegReadBytes(root, key, name, nullptr, size);
    ScheduleBlob blob(size);
    if (size == 0 || !RegReadBytes(root, key, name, blob.data(), size)) return ScheduleBlob();
    return blob;
  }

  static void StoreBlob(HKEY root, const wchar_t* name, const ScheduleBlob& blob,
                        const WStringEx& key = kScheduleKey) {
    ASSERT_TRUE(RegWriteBytes(root, key, name, blob.data(), static_cast<uint32_t>(blob.size())));
  }

  // One evaluation, as a push message or the retrieval has it: open with the
  // default, ask once.
  // `look_only` writes nothing at all (the inspector's way).
  static bool Evaluate(const ScheduleBlob& default_blob, int phase, bool commit,
                       ScheduleDecision* decision = nullptr, bool look_only = false) {
    WTAVScheduleDataIter schedule(&FakeClock::Now);
    schedule.SetLookOnly(look_only);
    schedule.Open(default_blob, kScheduleKey, L"");
    return schedule.IsDue(1, phase, commit, decision);
  }
};

}  // namespace MRTTAV::testing
