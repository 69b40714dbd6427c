/*
 * Decides one schedule record at a time for the schedule iterator. KindAppliesInPhase filters
 * records first. DecideRecord then dispatches by kind to the launch, day or delay rule. Each rule
 * reads ScheduleCounters and returns a RecordVerdict whose set optional fields are the counters to
 * write back. NextDueOf turns a "not yet" reason into the count or time at which the record
 * becomes due. Nothing here keeps state between calls.
 */
#include "framework/schedules/schedule_rules.h"

namespace MRTTAV {
namespace {

int64_t LaunchInterval(const ScheduleRecord& record) {
  // A zero or negative interval is treated as 1, so the / and % below never divide by zero, and -1
  // means every launch.
  return record.interval <= 0 ? 1 : record.interval;
}

RecordVerdict Decided(bool due, ScheduleReason reason) {
  RecordVerdict verdict;
  verdict.decided = true;
  verdict.due = due;
  verdict.reason = reason;
  return verdict;
}

// `decided` and `due` keep their false defaults.
RecordVerdict Undecided(ScheduleReason reason) {
  RecordVerdict verdict;
  verdict.reason = reason;
  return verdict;
}

// Every N launches. The count of evaluations goes up by one whatever the answer.
// A launch that is not a multiple of N decides "not due" instead of passing the
// question on: the record is not used up, and in a schedule of several records the
// next one must not be consumed because of it.
RecordVerdict EveryNLaunches(const ScheduleRecord& record, const ScheduleCounters& counters) {
  const int64_t n = LaunchInterval(record);
  const int64_t count = counters.launch_count;
  RecordVerdict verdict;
  // A day limit is checked before the count limit, so a limit in days never reaches the multiple
  // test.
  if (record.HasLimit() && record.limit_unit != kLimitUnitCount) {
    verdict = Undecided(ScheduleReason::kLaunchLimitInDays);
  } else if (record.HasLimit() && count / n >= record.limit) {
    verdict = Undecided(ScheduleReason::kLaunchLimitReached);
  } else if (count % n != 0) {
    verdict = Decided(false, ScheduleReason::kLaunchNotYet);
  } else {
    verdict = Decided(true, ScheduleReason::kLaunchDue);
  }
  // This is also set on undecided verdicts, so the count still advances when a committing
  // evaluation consumes the record.
  verdict.launch_count = count + 1;
  return verdict;
}

// Every N days; "LastLaunchCount" counts the displays after the first.
RecordVerdict EveryNDays(const ScheduleRecord& record, const ScheduleCounters& counters,
                         int64_t now) {
  // A first display writes only the time. The count and start date stay as stored.
  if (!counters.last_launch_time) {
    RecordVerdict verdict = Decided(true, ScheduleReason::kDaysFirstDisplay);
    verdict.last_launch_time = now;
    return verdict;
  }
  // With interval 7, 604800 seconds must pass. A zero or negative interval is never too soon.
  if (now - *counters.last_launch_time < record.interval * kSecondsPerDay) {
    return Decided(false, ScheduleReason::kDaysTooSoon);
  }
  RecordVerdict verdict;
  if (!record.HasLimit()) {
    verdict = Decided(true, ScheduleReason::kDaysDue);
  } else if (record.limit_unit == kLimitUnitCount) {
    // The stored count excludes the first display. With limit 3, stored 0 and 1 are due (writing 1
    // and 2), and stored 2 reaches the limit, so three displays occur in all.
    if (counters.launch_count + 1 < record.limit) {
      verdict = Decided(true, ScheduleReason::kDaysDue);
      verdict.launch_count = counters.launch_count + 1;
    } else {
      verdict = Undecided(ScheduleReason::kDaysLimitReached);
    }
  } else if (record.limit_unit == kLimitUnitDays) {
    // Without a stored start date the span is 0, so the first check is never over for a
    // non-negative limit.
    const int64_t start = counters.start_date.value_or(now);
    if (!counters.start_date) verdict.start_date = now;
    const bool over = now - start > static_cast<int64_t>(record.limit) * kSecondsPerDay;
    RecordVerdict answer = over ? Undecided(ScheduleReason::kDaysLimitReached)
                                : Decided(true, ScheduleReason::kDaysDue);
    answer.start_date = verdict.start_date;
    verdict = answer;
  } else {
    verdict = Decided(false, ScheduleReason::kDaysUnknownUnit);
  }
  // This is written on every path past the too-soon test, including a limit reached.
  verdict.last_launch_time = now;
  return verdict;
}

// A delay is never due; it only holds the records after it back.
RecordVerdict Delay(const ScheduleRecord& record, const ScheduleCounters& counters, int64_t now) {
  // A delay without a limit decides "not due" at every evaluation, so no later record is ever
  // asked.
  if (!record.HasLimit()) return Decided(false, ScheduleReason::kDelayForever);
  if (record.limit_unit == kLimitUnitCount) {
    // Each evaluation counts one. With limit 2, stored counts 0 and 1 keep the delay running, and
    // 2 ends it.
    if (counters.launch_count >= record.limit) return Undecided(ScheduleReason::kDelayOver);
    RecordVerdict verdict = Decided(false, ScheduleReason::kDelayRunning);
    verdict.launch_count = counters.launch_count + 1;
    return verdict;
  }
  if (record.limit_unit != kLimitUnitDays) return Undecided(ScheduleReason::kDelayUnknownUnit);
  // The first evaluation writes only the time, not the start date.
  if (!counters.last_launch_time) {
    RecordVerdict verdict = Decided(false, ScheduleReason::kDelayRunning);
    verdict.last_launch_time = now;
    return verdict;
  }
  // The start date is first written at the next evaluation, from which the days are counted.
  const int64_t start = counters.start_date.value_or(now);
  RecordVerdict verdict = now - start > static_cast<int64_t>(record.limit) * kSecondsPerDay
                              ? Undecided(ScheduleReason::kDelayOver)
                              : Decided(false, ScheduleReason::kDelayRunning);
  if (!counters.start_date) verdict.start_date = now;
  return verdict;
}

}  // namespace

ScheduleNextDue NextDueOf(const ScheduleRecord& record, const ScheduleCounters& counters,
                          ScheduleReason reason) {
  ScheduleNextDue next;
  if (reason == ScheduleReason::kLaunchNotYet) {
    const int64_t n = LaunchInterval(record);
    // This is the next multiple of n above the stored count. With n 3 and stored 4, it gives (1 +
    // 1) · 3 = 6.
    next.launch_count = (counters.launch_count / n + 1) * n;
  } else if (reason == ScheduleReason::kDaysTooSoon && counters.last_launch_time) {
    next.time = *counters.last_launch_time + record.interval * kSecondsPerDay;
  }
  // Any other reason leaves both fields empty.
  return next;
}

const wchar_t* ScheduleReasonText(ScheduleReason reason) {
  switch (reason) {
    case ScheduleReason::kNoSchedule:
      return L"no schedule stored: due at startup only";
    case ScheduleReason::kAnyPhase:
      return L"asked for any phase: always due";
    case ScheduleReason::kKindNotInPhase:
      return L"the record does not apply in this phase";
    case ScheduleReason::kLaunchDue:
      return L"every N launches: due at this launch";
    case ScheduleReason::kLaunchNotYet:
      return L"every N launches: not this launch";
    case ScheduleReason::kLaunchLimitReached:
      return L"every N launches: all displays shown";
    case ScheduleReason::kLaunchLimitInDays:
      return L"every N launches: a limit in days decides nothing";
    case ScheduleReason::kNotAlone:
      return L"other instances of the product run";
    case ScheduleReason::kNotLast:
      return L"not the last instance of the product";
    case ScheduleReason::kDaysFirstDisplay:
      return L"every N days: first display";
    case ScheduleReason::kDaysTooSoon:
      return L"every N days: too soon since the last display";
    case ScheduleReason::kDaysDue:
      return L"every N days: due";
    case ScheduleReason::kDaysLimitReached:
      return L"every N days: limit reached";
    case ScheduleReason::kDaysUnknownUnit:
      return L"every N days: unknown limit unit";
    case ScheduleReason::kDelayForever:
      return L"delay without end";
    case ScheduleReason::kDelayRunning:
      return L"delay not over";
    case ScheduleReason::kDelayOver:
      return L"delay over";
    case ScheduleReason::kDelayUnknownUnit:
      return L"delay with an unknown limit unit";
    case ScheduleReason::kUnknownKind:
      return L"unknown record kind: no decision";
    case ScheduleReason::kEventsUsedUp:
      return L"every record of the event is used up";
    case ScheduleReason::kSmallerEventAtExit:
      return L"a record of an earlier event does not apply at exit";
  }
  // A value outside the enumerators falls through to an empty text.
  return L"";
}

bool KindAppliesInPhase(uint16_t kind, int phase) {
  switch (kind) {
    case kEveryNLaunchesAtStartup:
    case kEveryNDaysAtStartup:
    case kEveryNLaunchesWhenAlone:
      // The any phase takes startup kinds but no exit kinds.
      return phase == kPhaseStartup || phase == kPhaseAny;
    case kEveryNLaunchesAtExit:
    case kEveryNDaysAtExit:
    case kEveryNLaunchesWhenLast:
      return phase == kPhaseExit;
    default:
      // Kind 2 (a delay) and every unknown kind are looked at in all phases.
      return true;
  }
}

RecordVerdict DecideRecord(const ScheduleRecord& record, const ScheduleCounters& counters,
                           int64_t now) {
  switch (record.kind) {
    case kEveryNLaunchesAtStartup:
    case kEveryNLaunchesAtExit:
    case kEveryNLaunchesWhenAlone:
    // Kinds 5 and 6 share the launch rule, and their instance test is made by the caller.
    case kEveryNLaunchesWhenLast:
      return EveryNLaunches(record, counters);
    case kEveryNDaysAtStartup:
    case kEveryNDaysAtExit:
      return EveryNDays(record, counters, now);
    case kDelay:
      return Delay(record, counters, now);
    default:
      // An unknown kind decides nothing, so evaluation passes on to the next record.
      return Undecided(ScheduleReason::kUnknownKind);
  }
}

}  // namespace MRTTAV
