/*
 * Reads and writes the registry values behind one item's display schedule and runs the record walk
 * that decides whether it is due. Open builds three keys from a key path and a code, then either
 * loads the first valid stored blob or installs the default. IsDue reads the blob's records in
 * order and reads only the counters each record's rule needs. It hands them to the decision
 * functions and, with commit, writes back counters and drops consumed records. Reads go through
 * ReadValue. Writes go through WriteCounter, WriteSchedule and DeleteUserValue, which keep an
 * optional read-ahead in step when the three keys are one.
 */
#include "framework/schedules/schedule_data_iter.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "framework/base/decimal_text.h"
#include "tav/logger.h"
#include "tav/platform/clock.h"
#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

// The code is read as consecutive kCodeNameLength-character slices: slice 0 names the schedule
// key, slice 1 the counter key and slice 2 the start key.
constexpr size_t kCodeNameLength = 4;
constexpr size_t kCodeNames = 3;

constexpr wchar_t kDiscardedScheduleLog[] = L"Schedule: %s %s under %s discarded: %s";
constexpr wchar_t kBadCounterLog[] =
    L"Schedule: %s under %s is not a decimal number (\"%s\"): read as missing";

// Used only for log text: any hive other than local machine is named as current user.
const wchar_t* HiveName(platform::Hive hive) {
  return hive == platform::Hive::kLocalMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
}

// Gives the reason text for a discarded blob. kValid gives an empty text, since valid blobs are
// never logged.
WStringEx DescribeBlobProblem(BlobCheck check, const ScheduleBlob& blob) {
  switch (check) {
    case BlobCheck::kTooShort:
      return WStringEx::Format(L"%d bytes are too few for a schedule", blob.size());
    case BlobCheck::kLengthMismatch:
      return WStringEx::Format(L"its length field says %u bytes but the value has %d",
                               ScheduleBlobLength(blob), blob.size());
    case BlobCheck::kPartialRecord:
      return WStringEx::Format(L"%d bytes do not end on a whole record", blob.size());
    case BlobCheck::kValid:
      break;
  }
  return WStringEx();
}

// Compares value names ignoring case, one character at a time. Sizes are checked first, so
// std::equal never reads past the end of `wanted`.
bool SameValueName(const std::wstring& stored, const wchar_t* name) {
  const std::wstring_view wanted(name);
  return stored.size() == wanted.size() &&
         std::equal(stored.begin(), stored.end(), wanted.begin(), [](wchar_t a, wchar_t b) {
           return platform::ToLowerChar(a) == platform::ToLowerChar(b);
         });
}

std::vector<platform::RegValue>::iterator FindValue(std::vector<platform::RegValue>& values,
                                                    const wchar_t* name) {
  return std::find_if(values.begin(), values.end(), [name](const platform::RegValue& value) {
    return SameValueName(value.name, name);
  });
}

// Keeps values read ahead in step with a value just written.
void NoteWritten(std::vector<platform::RegValue>& values, const wchar_t* name, uint32_t type,
                 std::vector<uint8_t> data) {
  // An existing case-insensitive match is updated in place, and otherwise the value is appended.
  // Either way, a later ReadValue from the read-ahead sees the new type and data.
  auto found = FindValue(values, name);
  if (found == values.end()) {
    values.push_back({name, type, std::move(data)});
  } else {
    found->type = type;
    found->data = std::move(data);
  }
}

// `due` keeps its false default; `decided` makes IsDue stop on this record.
RecordVerdict DecidedNotDue(ScheduleReason reason) {
  RecordVerdict verdict;
  verdict.decided = true;
  verdict.reason = reason;
  return verdict;
}

// The key of one 4-character name of the code.
WStringEx CodeKey(const WStringEx& key_path, std::wstring_view code, size_t index) {
  // Example: code L"AbcdEfgh" gives key_path\Abcd for index 0 and key_path\Efgh for index 1, while
  // index 2 lies past the end and leaves name empty. L"Ab\0\0" is cut to Ab, and an empty or
  // all-NUL slice leaves key_path unchanged.
  std::wstring_view name;
  if (code.size() > index * kCodeNameLength)
    name = code.substr(index * kCodeNameLength, kCodeNameLength);
  name = name.substr(0, name.find(L'\0'));
  if (name.empty()) return key_path;
  return key_path + L"\\" + WStringEx(name);
}

}  // namespace

WTAVScheduleDataIter::WTAVScheduleDataIter(ScheduleClock clock)
    : clock_(clock != nullptr ? clock : &platform::NowSeconds) {}

WTAVScheduleDataIter::~WTAVScheduleDataIter() = default;

int64_t WTAVScheduleDataIter::Now() const { return clock_(); }

StoredScheduleValues* WTAVScheduleDataIter::StoredAt(const WStringEx& key) const {
  // The read-ahead holds a single key's values, so it stands in only when all three keys coincide
  // and `key` is that key; otherwise the result is null and the caller asks the registry.
  const bool one_key = schedule_key_ == counter_key_ && schedule_key_ == start_key_;
  return stored_ != nullptr && one_key && key == schedule_key_ ? stored_ : nullptr;
}

std::optional<platform::RegValue> WTAVScheduleDataIter::ReadValue(platform::Hive hive,
                                                                  const WStringEx& key,
                                                                  const wchar_t* name) const {
  // A value missing from the read-ahead counts as missing without asking the registry, since the
  // read-ahead stands for the whole key.
  if (StoredScheduleValues* stored = StoredAt(key)) {
    auto& values = hive == platform::Hive::kLocalMachine ? stored->machine : stored->user;
    auto found = FindValue(values, name);
    if (found == values.end()) return std::nullopt;
    return *found;
  }
  platform::RegValue value;
  // Any failed read, not only a missing value, reads as missing.
  if (!platform::RegistryStore::Of(hive).GetValue(key, name, &value).ok()) return std::nullopt;
  return value;
}

ScheduleBlob WTAVScheduleDataIter::ReadScheduleValue(platform::Hive hive,
                                                     const wchar_t* name) const {
  std::optional<platform::RegValue> value = ReadValue(hive, schedule_key_, name);
  if (!value) return ScheduleBlob();
  if (value->type != platform::kRegBinary) {
    CTAVLogger::Log(WStringEx::Format(kDiscardedScheduleLog, HiveName(hive), name, schedule_key_,
                                      WStringEx::Format(L"type %u is not REG_BINARY", value->type)),
                    0);
    return ScheduleBlob();
  }
  const BlobCheck check = CheckScheduleBlob(value->data);
  if (check != BlobCheck::kValid) {
    CTAVLogger::Log(WStringEx::Format(kDiscardedScheduleLog, HiveName(hive), name, schedule_key_,
                                      DescribeBlobProblem(check, value->data)),
                    0);
    return ScheduleBlob();
  }
  // The data is moved out of the optional instead of copied.
  return std::move(value->data);
}

std::optional<int64_t> WTAVScheduleDataIter::ReadCounter(const WStringEx& key,
                                                         const wchar_t* name) const {
  // Counters are read only from HKEY_CURRENT_USER. An empty text is missing without a log entry; a
  // non-decimal text is logged with at most 64 characters and read as missing.
  std::optional<platform::RegValue> value = ReadValue(platform::Hive::kCurrentUser, key, name);
  if (!value) return std::nullopt;
  const WStringEx text = RegStringOf(value->type, value->data);
  if (text.empty()) return std::nullopt;
  if (!IsPlainDecimal(text)) {
    CTAVLogger::Log(WStringEx::Format(kBadCounterLog, name, key, text.Left(64)), 0);
    return std::nullopt;
  }
  return ReadDecimalInt64(text);
}

void WTAVScheduleDataIter::WriteCounter(const WStringEx& key, const wchar_t* name,
                                        int64_t value) const {
  const WStringEx text = WStringEx::Format(L"%I64d", value);
  // If the write fails, the read-ahead is left untouched, so it still mirrors the registry.
  if (!RegWriteString(HKEY_CURRENT_USER, key, name, text)) return;
  if (StoredScheduleValues* stored = StoredAt(key)) {
    NoteWritten(stored->user, name, platform::kRegSz, platform::WideToUtf16Le(text));
  }
}

void WTAVScheduleDataIter::DeleteUserValue(const WStringEx& key, const wchar_t* name) const {
  RegDeleteValueExisting(HKEY_CURRENT_USER, key, name);
  if (StoredScheduleValues* stored = StoredAt(key)) {
    auto found = FindValue(stored->user, name);
    // A registry that refuses the delete refuses the reads too: gone either way.
    if (found != stored->user.end()) stored->user.erase(found);
  }
}

bool WTAVScheduleDataIter::Open(ScheduleBlob default_blob, const WStringEx& key_path,
                                std::wstring_view code) {
  // opened_ is set before anything else, so SetRecord and AppendRecord accept calls even when Open
  // returns false.
  opened_ = true;
  static_assert(kCodeNames == 3);
  // All three keys must be set before loading, because ReadValue consults StoredAt, which compares
  // them.
  schedule_key_ = CodeKey(key_path, code, 0);
  counter_key_ = CodeKey(key_path, code, 1);
  start_key_ = CodeKey(key_path, code, 2);
  // A stored blob always wins; the default is looked at only when no hive holds a valid one.
  ScheduleBlob stored = LoadStoredSchedule(true);
  if (!stored.empty()) {
    SetBlob(std::move(stored), kScheduleLayout);
  } else if (CheckScheduleBlob(default_blob) == BlobCheck::kValid) {
    SetBlob(std::move(default_blob), kScheduleLayout);
    // Look-only keeps the default in memory and returns before any write. A blob is held at this
    // point, so the result is true.
    if (look_only_) return true;
    WriteSchedule(kScheduleValue);
    WriteSchedule(kOriginalScheduleValue);
    WriteStartDate(Now());
  }
  // False when neither a stored blob nor the default is valid; an invalid default is silently
  // ignored.
  return !IsEmpty();
}

// With false, the user's current Schedule is skipped. IsDue uses this after deleting it, to reload
// the machine Schedule or the user's OriginalSchedule.
ScheduleBlob WTAVScheduleDataIter::LoadStoredSchedule(bool include_user_schedule) const {
  ScheduleBlob blob;
  if (include_user_schedule) {
    blob = ReadScheduleValue(platform::Hive::kCurrentUser, kScheduleValue);
  }
  if (blob.empty()) {
    blob = ReadScheduleValue(platform::Hive::kLocalMachine, kScheduleValue);
  }
  if (blob.empty()) {
    blob = ReadScheduleValue(platform::Hive::kCurrentUser, kOriginalScheduleValue);
  }
  return blob;
}

ScheduleCounters WTAVScheduleDataIter::ReadCounters(const ScheduleRecord& record) const {
  // Only what the record's rule reads: a schedule check at every launch of the
  // product must stay cheap.
  const bool launches =
      record.kind == kEveryNLaunchesAtStartup || record.kind == kEveryNLaunchesAtExit ||
      record.kind == kEveryNLaunchesWhenAlone || record.kind == kEveryNLaunchesWhenLast;
  const bool days = record.kind == kEveryNDaysAtStartup || record.kind == kEveryNDaysAtExit;
  const bool delay = record.kind == kDelay;
  ScheduleCounters counters;
  // Example: a kEveryNDaysAtStartup record reads the launch count, last launch time and start
  // date; a kEveryNLaunchesAtStartup record reads only the launch count.
  if (launches || days || (delay && record.limit_unit == kLimitUnitCount)) {
    // A missing launch count reads as 0, while missing times stay unset for the rule to see.
    counters.launch_count = ReadCounter(counter_key_, kLastLaunchCountValue).value_or(0);
  }
  if (days || (delay && record.limit_unit == kLimitUnitDays)) {
    counters.last_launch_time = ReadCounter(counter_key_, kLastLaunchTimeValue);
    counters.start_date = ReadCounter(start_key_, kStartDateValue);
  }
  return counters;
}

void WTAVScheduleDataIter::WriteVerdict(const RecordVerdict& verdict) const {
  // Only the fields the verdict set are written, so counters it left unset keep their registry
  // values.
  if (verdict.launch_count)
    WriteCounter(counter_key_, kLastLaunchCountValue, *verdict.launch_count);
  if (verdict.last_launch_time) {
    WriteCounter(counter_key_, kLastLaunchTimeValue, *verdict.last_launch_time);
  }
  if (verdict.start_date) WriteCounter(start_key_, kStartDateValue, *verdict.start_date);
}

void WTAVScheduleDataIter::WriteStartDate(int64_t now) const {
  DeleteUserValue(start_key_, kStartDateValue);
  WriteCounter(start_key_, kStartDateValue, now);
}

bool WTAVScheduleDataIter::WriteSchedule(const wchar_t* value_name) const {
  // Writes the held blob to the user hive only. The read-ahead gets a copy of the same bytes, and
  // only after the write succeeded.
  const ScheduleBlob& blob = GetBlob();
  if (!RegWriteBytes(HKEY_CURRENT_USER, schedule_key_, value_name, blob.data(),
                     static_cast<uint32_t>(blob.size()))) {
    return false;
  }
  if (StoredScheduleValues* stored = StoredAt(schedule_key_)) {
    NoteWritten(stored->user, value_name, platform::kRegBinary, blob);
  }
  return true;
}

void WTAVScheduleDataIter::DropConsumedRecords() {
  // Keeps only the records after the cursor. StartDate and the launch count restart, so the next
  // record counts from now. OriginalSchedule is left alone for a later restart.
  SetBlob(RemainingRecords(), kScheduleLayout);
  WriteSchedule(kScheduleValue);
  WriteStartDate(Now());
  WriteCounter(counter_key_, kLastLaunchCountValue, 0);
}

RecordVerdict WTAVScheduleDataIter::DecideOwnRecord(const ScheduleRecord& record, int phase,
                                                    const ScheduleCounters& counters) {
  // Checks run in order: a kind not valid in this phase, a when-alone kind with an instance count
  // other than 1, or a when-last kind whose UnregisterInstance gives nonzero each decide not due.
  // The when-last check unregisters as a side effect, and only after the phase check passes.
  if (!KindAppliesInPhase(record.kind, phase)) {
    return DecidedNotDue(ScheduleReason::kKindNotInPhase);
  }
  if (record.kind == kEveryNLaunchesWhenAlone && instance_count() != 1) {
    return DecidedNotDue(ScheduleReason::kNotAlone);
  }
  if (record.kind == kEveryNLaunchesWhenLast && UnregisterInstance() != 0) {
    return DecidedNotDue(ScheduleReason::kNotLast);
  }
  return DecideRecord(record, counters, Now());
}

bool WTAVScheduleDataIter::IsDue(uint16_t event, int phase, bool commit,
                                 ScheduleDecision* decision) {
  ScheduleDecision local;
  // A local decision stands in when the caller passes none, so the rest of the method writes
  // through `why` either way.
  ScheduleDecision& why = decision != nullptr ? *decision : local;
  why = ScheduleDecision();
  // Forcing commit off here means nothing below writes in look-only mode.
  if (look_only_) commit = false;
  // Phase any is always due. An empty schedule is due at startup, but at exit it falls through
  // with reason kNoSchedule.
  if ((IsEmpty() && phase == kPhaseStartup) || phase == kPhaseAny) {
    why.due = true;
    why.reason = phase == kPhaseAny ? ScheduleReason::kAnyPhase : ScheduleReason::kNoSchedule;
    return true;
  }
  if (event == kAliasedEvent) event = kAliasedEventTarget;
  why.event = event;
  // This reason stands if the loop ends without any record deciding.
  why.reason = IsEmpty() ? ScheduleReason::kNoSchedule : ScheduleReason::kEventsUsedUp;
  bool decided = false;
  bool due = false;
  ScheduleRecord record;
  while (!decided && ReadRecord(record, true) == kReadOk) {
    // ReadRecord has already moved the cursor past this record, so its index is one less than the
    // cursor's.
    const size_t index = CursorIndex() - 1;
    if (record.event == event) {
      const ScheduleCounters counters = ReadCounters(record);
      const RecordVerdict verdict = DecideOwnRecord(record, phase, counters);
      // The counters are written before it is known whether the record decided, so whatever the
      // verdict carries is kept either way.
      if (commit) WriteVerdict(verdict);
      decided = verdict.decided;
      due = verdict.due;
      why.reason = verdict.reason;
      why.record = record;
      why.record_index = index;
      why.counters = counters;
    } else if (record.event > event) {
      // The records of the event are used up: start over from the stored
      // schedule, once; a second time would only come back here.
      if (why.restarted) {
        decided = true;
        why.reason = ScheduleReason::kEventsUsedUp;
        break;
      }
      why.restarted = true;
      // Deleting the user's current Schedule makes the reload fall to the machine Schedule or the
      // user's OriginalSchedule. Look-only skips the delete but reloads the same way, since the
      // reload skips the user Schedule anyway.
      if (!look_only_) DeleteUserValue(schedule_key_, kScheduleValue);
      ScheduleBlob stored = LoadStoredSchedule(false);
      if (!stored.empty()) {
        SetBlob(std::move(stored), kScheduleLayout);
        ScheduleRecord first;
        // Peeks at the first record without moving. If even that record belongs to a greater
        // event, the fresh blob has nothing for this event. The cursor then steps over it so that
        // StepBack after the loop lands on it.
        ReadRecord(first, false);
        if (first.event > event) {
          ReadRecord(first, true);
          decided = true;
          why.reason = ScheduleReason::kEventsUsedUp;
        }
        // Skips the consume step below for the blob just reloaded. When nothing is stored, control
        // falls through to the consume step instead.
        continue;
      }
    } else if (phase == kPhaseExit && !KindAppliesInPhase(record.kind, phase)) {
      decided = true;
      why.reason = ScheduleReason::kSmallerEventAtExit;
      why.record = record;
      why.record_index = index;
    }
    // With commit, each record passed without a decision is dropped from the held and stored blob
    // and counted, and the counters restart.
    if (!decided && commit && HasRecord()) {
      DropConsumedRecords();
      ++why.consumed;
    }
  }
  // Moves the cursor back onto the record that decided, so it stays the current one.
  if (decided) StepBack();
  // The record list is built only when the caller asked for a decision.
  if (decision != nullptr) why.records = ScheduleBlobRecords(GetBlob());
  why.due = due;
  return due;
}

// Replacing the same event's record, or inserting before the first greater event, keeps records
// ordered by event, which IsDue's walk relies on. Example: with events 1 and 3 held, event 2 is
// inserted between them. OriginalSchedule is not written.
bool WTAVScheduleDataIter::SetRecord(uint16_t event, const ScheduleBlob& blob) {
  if (!opened_ || blob.size() != kOneRecordBlobSize ||
      CheckScheduleBlob(blob) != BlobCheck::kValid) {
    return false;
  }
  // An allocation failure while rebuilding the blob returns false before anything is written.
  try {
    const ScheduleRecord record = DecodeScheduleRecord(blob.data() + kScheduleBlobHeaderSize);
    std::vector<ScheduleRecord> records = ScheduleBlobRecords(GetBlob());
    auto same = std::find_if(records.begin(), records.end(),
                             [event](const ScheduleRecord& r) { return r.event == event; });
    if (same != records.end()) {
      *same = record;
    } else {
      records.insert(std::find_if(records.begin(), records.end(),
                                  [event](const ScheduleRecord& r) { return r.event > event; }),
                     record);
    }
    SetBlob(MakeScheduleBlob(records), kScheduleLayout);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return WriteSchedule(kScheduleValue);
}

bool WTAVScheduleDataIter::AppendRecord(const ScheduleBlob& blob) {
  if (!opened_ || blob.size() != kOneRecordBlobSize ||
      CheckScheduleBlob(blob) != BlobCheck::kValid) {
    return false;
  }
  try {
    if (!WTAVDataIter::AppendRecord(blob.data() + kScheduleBlobHeaderSize, kScheduleLayout)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Both writes are attempted even when the first fails; the result is true only when both
  // succeed.
  const bool schedule = WriteSchedule(kScheduleValue);
  const bool original = WriteSchedule(kOriginalScheduleValue);
  return schedule && original;
}

uint16_t WTAVScheduleDataIter::RegisterInstance() {
  // The counter object is built on first registration, with the name set at that time; later
  // SetInstanceName calls do not reach it.
  if (!instance_) instance_.emplace(instance_name_);
  return instance_->Register();
}

uint16_t WTAVScheduleDataIter::UnregisterInstance() {
  // Without a prior registration this returns 0, which lets a when-last record through
  // DecideOwnRecord's check.
  return instance_ ? instance_->Unregister() : 0;
}

}  // namespace MRTTAV
