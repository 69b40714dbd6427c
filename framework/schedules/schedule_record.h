// Display schedule records and the blob that holds them, byte for byte as the
// registry stores them ("Schedule", "OriginalSchedule").
//
// A record is 12 packed little-endian bytes:
//   offset 0  uint16  event       the event the record belongs to (push and retrieval: 1)
//   offset 2  uint16  kind        the rule (ScheduleKind)
//   offset 4  int16   interval    N of "every N launches/days"; -1 in a delay
//   offset 6  int32   limit       end limit or delay length; -1 or 65535: none
//   offset 10 uint16  limit unit  0 count (launches or displays), 1 days
// A blob is a uint32 little-endian total length in bytes, counting itself,
// followed by records back to back.
//
// Pure functions; nothing here touches the registry, logs or throws (apart from
// std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr size_t kScheduleRecordSize = 12;
inline constexpr size_t kScheduleBlobHeaderSize = 4;
// A blob of exactly one record, as MakeScheduleRecord builds and SetRecord takes.
inline constexpr size_t kOneRecordBlobSize = kScheduleBlobHeaderSize + kScheduleRecordSize;

// The record kinds. Any other number applies in every phase and decides nothing.
enum ScheduleKind : uint16_t {
  kEveryNLaunchesAtStartup = 0,
  kEveryNDaysAtStartup = 1,
  kDelay = 2,
  kEveryNLaunchesAtExit = 3,
  kEveryNDaysAtExit = 4,
  kEveryNLaunchesWhenAlone = 5,  // at startup, when exactly one instance runs
  kEveryNLaunchesWhenLast = 6,   // at exit, when the last instance ends
};

// The phases a schedule is asked in.
enum SchedulePhase : int {
  kPhaseStartup = 0,
  kPhaseExit = 1,
  kPhaseAny = 2,
};

enum ScheduleLimitUnit : uint16_t {
  kLimitUnitCount = 0,
  kLimitUnitDays = 1,
};

// The limits that mean "no limit".
inline constexpr int32_t kNoLimit = -1;
inline constexpr int32_t kNoLimitAlternative = 65535;
// Event 5 is the same event as 3 everywhere.
inline constexpr uint16_t kAliasedEvent = 5;
inline constexpr uint16_t kAliasedEventTarget = 3;

struct ScheduleRecord {
  uint16_t event = 0;
  uint16_t kind = 0;
  int16_t interval = 0;
  int32_t limit = 0;
  uint16_t limit_unit = 0;

  bool operator==(const ScheduleRecord&) const = default;
  bool HasLimit() const { return limit >= 0 && limit != kNoLimitAlternative; }
};

using ScheduleBlob = std::vector<uint8_t>;

// The 12 bytes of a record, and the record of 12 bytes at `bytes`.
void EncodeScheduleRecord(const ScheduleRecord& record, uint8_t* bytes);
ScheduleRecord DecodeScheduleRecord(const uint8_t* bytes);

// A blob of these records (length field set).
ScheduleBlob MakeScheduleBlob(const std::vector<ScheduleRecord>& records);
// The blob's records; a trailing partial record is not one.
std::vector<ScheduleRecord> ScheduleBlobRecords(const ScheduleBlob& blob);
// The length field of a blob of at least 4 bytes; 0 for a shorter one.
uint32_t ScheduleBlobLength(const ScheduleBlob& blob);
// Sets the length field of a blob of at least 4 bytes to its size.
void UpdateScheduleBlobLength(ScheduleBlob& blob);
// Why a stored value is no schedule blob; kValid when it is one: its length field
// equals its size and the records fill it exactly.
enum class BlobCheck { kValid, kTooShort, kLengthMismatch, kPartialRecord };
BlobCheck CheckScheduleBlob(const ScheduleBlob& blob);

// A one-record blob (16 bytes); empty when memory is exhausted.
ScheduleBlob MakeScheduleRecord(uint16_t event, uint16_t kind, int16_t interval,
                                uint16_t limit_unit, int32_t limit);

// A one-record blob built from words (compared ignoring case; numbers decimal):
//   rule "delay_for": kind 2, interval -1, limit `value`, unit days when `unit` is
//     "days", else count.
//   rule "display_every": kind 0 ("launches", "startup"), 3 ("launches", "exit"),
//     1 ("days", "startup"), 4 ("days", "exit"); interval `value`; limit
//     `end_value`, or -1 when it is empty; unit days for the end rule
//     "end_after_days", else count.
// `event` is stored unchanged. Another rule, or a combination not listed, leaves
// the other fields 0 (callers pass only the combinations listed).
ScheduleBlob ParseScheduleRecord(uint16_t event, const WStringEx& rule, const WStringEx& value,
                                 const WStringEx& unit, const WStringEx& end_rule,
                                 const WStringEx& end_value, const WStringEx& when);

}  // namespace MRTTAV
