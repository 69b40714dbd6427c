// The rule of one schedule record, as a pure function of the record, the phase,
// the stored counters and `now` (seconds since 1970-01-01 UTC). The schedule
// iterator reads the counters from the registry, asks DecideRecord, and writes
// back what the verdict says when it commits.
//
// A verdict either decides (due or not due: the evaluation stops at this record)
// or gives no decision (the record is used up or says nothing now: the evaluation
// goes on with the next record, and a committing evaluation consumes this one).
#pragma once

#include <cstdint>
#include <optional>

#include "framework/schedules/schedule_record.h"

namespace MRTTAV {

inline constexpr int64_t kSecondsPerDay = 86400;

// Why a record (or the schedule as a whole) answered as it did; the text of each
// is ScheduleReasonText.
enum class ScheduleReason {
  kNoSchedule,          // no blob held: due at startup, not at exit
  kAnyPhase,            // phase 2 is always due
  kKindNotInPhase,      // the record's kind does not apply in this phase
  kLaunchDue,           // every N launches: this launch is one of them
  kLaunchNotYet,        // every N launches: not a multiple of N
  kLaunchLimitReached,  // every N launches: the displays allowed were shown
  kLaunchLimitInDays,   // every N launches with a limit in days: undefined, no decision
  kNotAlone,            // kind 5: another instance runs
  kNotLast,             // kind 6: other instances still run
  kDaysFirstDisplay,    // every N days: never displayed, due now
  kDaysTooSoon,         // every N days: fewer than N days since the last display
  kDaysDue,             // every N days: N days have passed
  kDaysLimitReached,    // every N days: the count or the days of the limit are used up
  kDaysUnknownUnit,     // every N days with a limit unit other than 0 and 1
  kDelayForever,        // a delay without limit
  kDelayRunning,        // a delay that is not over
  kDelayOver,           // a delay that is over
  kDelayUnknownUnit,    // a delay with a limit unit other than 0 and 1
  kUnknownKind,         // a kind this system does not know: no decision
  kEventsUsedUp,        // no record of the event decided, even after starting over
  kSmallerEventAtExit,  // a record of a smaller event whose kind does not apply at exit
};
const wchar_t* ScheduleReasonText(ScheduleReason reason);

// The stored counters of a schedule. "LastLaunchCount" reads as 0 when missing.
struct ScheduleCounters {
  int64_t launch_count = 0;
  std::optional<int64_t> last_launch_time;
  std::optional<int64_t> start_date;
};

struct RecordVerdict {
  bool decided = false;
  bool due = false;
  ScheduleReason reason = ScheduleReason::kUnknownKind;
  // What a committing evaluation writes; unset fields stay as they are.
  std::optional<int64_t> launch_count;
  std::optional<int64_t> last_launch_time;
  std::optional<int64_t> start_date;
};

// Whether a record of `kind` is looked at in `phase`.
bool KindAppliesInPhase(uint16_t kind, int phase);

// The rule of `record`, whose kind applies in the phase. Kinds 5 and 6 have
// passed their instance test (the caller's: it counts instances): they follow the
// rule of every N launches here.
RecordVerdict DecideRecord(const ScheduleRecord& record, const ScheduleCounters& counters,
                           int64_t now);

// When a record that answered "not yet" will be due, the counters otherwise
// unchanged: every N launches at the evaluation that finds `launch_count` (the
// stored count before it), every N days from `time` on. Neither for another
// answer: due now, or nothing but a new schedule will make it due.
struct ScheduleNextDue {
  std::optional<int64_t> launch_count;
  std::optional<int64_t> time;
};
ScheduleNextDue NextDueOf(const ScheduleRecord& record, const ScheduleCounters& counters,
                          ScheduleReason reason);

}  // namespace MRTTAV
