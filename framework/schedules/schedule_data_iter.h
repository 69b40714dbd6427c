// WTAVScheduleDataIter: the display schedule of one item (a push message, the
// background retrieval), kept in the registry and asked whether it is due now.
//
// Registry values (HKEY_CURRENT_USER; tav/registry_names.h):
//   schedule key  "Schedule" (the current blob; HKEY_LOCAL_MACHINE "Schedule" under
//                 the same path is read when the user has none, never written) and
//                 "OriginalSchedule" (the schedule as first installed)
//   counter key   "LastLaunchCount", "LastLaunchTime" (decimal texts)
//   start key     "StartDate" (decimal text)
// Open derives the three keys from a key path and a code of three 4-character
// names. A schedule lives for one evaluation: created, opened, asked once with
// IsDue and destroyed; what lasts is in the registry.
//
// The decisions are those of schedule_rules.h, pure functions of the stored
// values and `now`; this class reads and writes the registry around them. The
// clock can be replaced, so that tests run a schedule over simulated days.
//
// Bad stored data never stops an evaluation: a blob whose length field disagrees
// with its size (or that ends in a partial record) is logged and discarded as if
// missing; a counter that is no decimal number is logged and read as missing.
// Failed writes are ignored. Not thread-safe; nothing throws (std::bad_alloc
// aside). Two processes evaluating one schedule at once may both find it due.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/schedules/data_iter.h"
#include "framework/schedules/instance_count.h"
#include "framework/schedules/schedule_rules.h"
#include "tav/platform/registry_store.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The clock of a schedule: seconds since 1970-01-01 UTC.
using ScheduleClock = int64_t (*)();

// What an evaluation decided and why, for whoever must explain a choice (the
// inspector asks with `commit` false). Filled by IsDue when asked for.
struct ScheduleDecision {
  bool due = false;
  ScheduleReason reason = ScheduleReason::kNoSchedule;
  // The record that decided, and its index in the blob held when it decided;
  // absent when no record decided.
  std::optional<ScheduleRecord> record;
  size_t record_index = 0;
  // The counters that record's rule read (the others stay 0 and unset).
  ScheduleCounters counters;
  // The event asked after mapping 5 to 3.
  uint16_t event = 0;
  // Records consumed on the way (only when committing), and whether the records
  // of the event were used up and the schedule started over from the stored one.
  int consumed = 0;
  bool restarted = false;
  // The records of the blob held when it decided (`record_index` points here).
  std::vector<ScheduleRecord> records;
};

// The stored values of one schedule's key, read ahead with those of many other
// schedules in one pass over the registry (push_choice.h): a schedule that is handed
// them reads them here instead of asking the registry one value at a time, and keeps
// them in step with what it writes.
struct StoredScheduleValues {
  std::vector<platform::RegValue> user;     // HKEY_CURRENT_USER
  std::vector<platform::RegValue> machine;  // HKEY_LOCAL_MACHINE
};

class WTAVScheduleDataIter : public WTAVDataIter {
 public:
  explicit WTAVScheduleDataIter(ScheduleClock clock = nullptr);
  ~WTAVScheduleDataIter() override;

  // Sets the opened flag and the keys: each is `key_path`, followed by a backslash
  // and one 4-character name of `code` when that is not empty (code: up to 12
  // characters; a name ends at its first NUL). Loads the stored schedule
  // (HKEY_CURRENT_USER "Schedule", else HKEY_LOCAL_MACHINE "Schedule", else
  // HKEY_CURRENT_USER "OriginalSchedule"; the first valid one). When none is
  // stored and `default_blob` is a valid blob, installs it: writes it as
  // "Schedule" and "OriginalSchedule" and "StartDate" = now. A stored schedule
  // always wins over the default. True when a blob is held afterwards.
  bool Open(ScheduleBlob default_blob, const WStringEx& key_path, std::wstring_view code);
  bool IsOpened() const { return opened_; }
  // Look only: set before Open, nothing is ever written. The default schedule is
  // held without being installed and a used-up event starts over in memory, so
  // IsDue without `commit` answers what it would answer otherwise.
  void SetLookOnly(bool look_only) { look_only_ = look_only; }
  // Values read ahead (set before Open; they must outlive the schedule). They stand
  // for the registry only where the three keys are one (an empty code), as a push
  // message's are; otherwise the registry is asked.
  void UseStoredValues(StoredScheduleValues* values) { stored_ = values; }

  // Whether the schedule is due for `event` in `phase` (0 startup, 1 exit, 2 any).
  // With `commit` the counters, times and consumed records are written; without,
  // nothing is written but the restart of a used-up event (the current schedule
  // gives way to the stored one). `decision`, when given, receives what decided.
  bool IsDue(uint16_t event, int phase, bool commit, ScheduleDecision* decision = nullptr);

  // Replaces the first record of `event` with the one record of `blob` (16 bytes),
  // or inserts it before the first record of a greater event (or at the end), and
  // writes "Schedule". False for another size, or before Open.
  bool SetRecord(uint16_t event, const ScheduleBlob& blob);
  using WTAVDataIter::AppendRecord;
  // Appends the one record of `blob` and writes "Schedule" and "OriginalSchedule".
  // False for another size, or before Open.
  bool AppendRecord(const ScheduleBlob& blob);

  // Instance counting for kinds 5 and 6 (instance_count.h); the name must be set
  // before RegisterInstance. The count is 0 until registered.
  void SetInstanceName(const WStringEx& name) { instance_name_ = name; }
  uint16_t RegisterInstance();
  uint16_t UnregisterInstance();
  uint16_t instance_count() const { return instance_ ? instance_->count() : 0; }

  const WStringEx& schedule_key() const { return schedule_key_; }
  const WStringEx& counter_key() const { return counter_key_; }
  const WStringEx& start_key() const { return start_key_; }

 private:
  int64_t Now() const;
  // The values read ahead, when they stand for the registry at `key`; else null.
  StoredScheduleValues* StoredAt(const WStringEx& key) const;
  std::optional<platform::RegValue> ReadValue(platform::Hive hive, const WStringEx& key,
                                              const wchar_t* name) const;
  // A stored blob; empty when missing or invalid (an invalid one is logged).
  ScheduleBlob ReadScheduleValue(platform::Hive hive, const wchar_t* name) const;
  // A decimal counter; missing when absent, empty or not a number (logged).
  std::optional<int64_t> ReadCounter(const WStringEx& key, const wchar_t* name) const;
  void WriteCounter(const WStringEx& key, const wchar_t* name, int64_t value) const;
  void DeleteUserValue(const WStringEx& key, const wchar_t* name) const;
  // The first valid stored blob, in the order of Open; empty when none.
  ScheduleBlob LoadStoredSchedule(bool include_user_schedule) const;
  // The counters the rule of `record` reads; the others stay unset (0).
  ScheduleCounters ReadCounters(const ScheduleRecord& record) const;
  void WriteVerdict(const RecordVerdict& verdict) const;
  void WriteStartDate(int64_t now) const;
  bool WriteSchedule(const wchar_t* value_name) const;
  // Holds and writes the records after the cursor; restarts the counters.
  void DropConsumedRecords();
  // The verdict of a record of the asked event (instance tests included).
  RecordVerdict DecideOwnRecord(const ScheduleRecord& record, int phase,
                                const ScheduleCounters& counters);

  ScheduleClock clock_;
  bool opened_ = false;
  bool look_only_ = false;
  StoredScheduleValues* stored_ = nullptr;
  WStringEx schedule_key_;
  WStringEx counter_key_;
  WStringEx start_key_;
  WStringEx instance_name_;
  std::optional<CInstanceCount> instance_;
};

}  // namespace MRTTAV
