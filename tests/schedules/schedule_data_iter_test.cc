// The schedule iterator against the real registry: where a schedule comes from,
// what an evaluation writes, bad stored values, and the decision it reports.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/schedules/schedule_data_iter.h"
#include "tests/schedules/schedule_fixture.h"
#include "tests/support/level_two_log.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::FakeClock;
using ::MRTTAV::testing::kScheduleKey;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::ScheduleTest;

// Each record lists its fields as event, kind, interval, limit and limit unit. All three are for
// event 1 with no limit and unit 0, so only the kind and the interval tell them apart.
const ScheduleRecord kEveryLaunch{1, kEveryNLaunchesAtStartup, 1, kNoLimit, 0};
const ScheduleRecord kEvery3Launches{1, kEveryNLaunchesAtStartup, 3, kNoLimit, 0};
const ScheduleRecord kEvery2Days{1, kEveryNDaysAtStartup, 2, kNoLimit, 0};

// With an empty default and nothing stored, only the phase decides: startup and any phase are due
// and exit is not. No "Schedule" value is created under the user's key.
TEST_F(ScheduleTest, WithoutScheduleOrDefaultOnlyStartupAndAnyPhaseAreDue) {
  EXPECT_TRUE(Evaluate(ScheduleBlob(), kPhaseStartup, true));
  EXPECT_FALSE(Evaluate(ScheduleBlob(), kPhaseExit, true));
  EXPECT_TRUE(Evaluate(ScheduleBlob(), kPhaseAny, true));
  EXPECT_TRUE(StoredBlob(HKEY_CURRENT_USER, kScheduleValue).empty());
}

// The first evaluation copies the default into both "Schedule" and "OriginalSchedule" and stamps
// the start date with the simulated day. Later evaluations pass a different default, but it is
// ignored because a stored schedule already exists.
TEST_F(ScheduleTest, OpenInstallsTheDefaultOnceAndAStoredScheduleWinsOverAChangedDefault) {
  const ScheduleBlob every_launch = MakeScheduleBlob({kEveryLaunch});
  EXPECT_TRUE(Evaluate(every_launch, kPhaseStartup, true));
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), every_launch);
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kOriginalScheduleValue), every_launch);
  EXPECT_EQ(Value(kStartDateValue), std::to_wstring(kDay0));

  // The product now ships every 3 launches: the stored schedule still decides.
  FakeClock::Advance(60);
  for (int launch = 0; launch < 3; ++launch) {
    // All three are due because the stored every-launch record decides, not the every-3-launches
    // default passed here.
    EXPECT_TRUE(Evaluate(MakeScheduleBlob({kEvery3Launches}), kPhaseStartup, true));
  }
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), every_launch);
  EXPECT_EQ(Value(kStartDateValue), std::to_wstring(kDay0));
  // 4 is the first evaluation plus the three in the loop, each committed launch adding one.
  EXPECT_EQ(Value(kLastLaunchCountValue), L"4");
}

// The delay counts launches (kLimitUnitCount), so time alone never ends it.
TEST_F(ScheduleTest, LookingWithoutCommitWritesNothing) {
  const ScheduleBlob blob = MakeScheduleBlob({{1, kDelay, -1, 2, kLimitUnitCount}, kEvery2Days});
  ASSERT_FALSE(Evaluate(blob, kPhaseStartup, true));  // installs, counts 1
  const WStringEx count = Value(kLastLaunchCountValue);
  const WStringEx start = Value(kStartDateValue);
  FakeClock::Advance(5 * kSecondsPerDay);
  // Without commit the launch count stays at 1, so the two-launch delay never runs out, however
  // many days have passed.
  for (int look = 0; look < 5; ++look) EXPECT_FALSE(Evaluate(blob, kPhaseStartup, false));
  EXPECT_EQ(Value(kLastLaunchCountValue), count);
  EXPECT_EQ(Value(kStartDateValue), start);
  // No display was committed, so no last launch time was ever written.
  EXPECT_EQ(Value(kLastLaunchTimeValue), L"");
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), blob);
}

// The machine schedule (delay one launch, then every 3 launches) takes the place of the default.
// Nothing is copied to the user's key until a record is consumed.
TEST_F(ScheduleTest, AMachineScheduleIsReadButNeverWritten) {
  const ScheduleBlob machine =
      MakeScheduleBlob({{1, kDelay, -1, 1, kLimitUnitCount}, kEvery3Launches});
  StoreBlob(HKEY_LOCAL_MACHINE, kScheduleValue, machine);
  const ScheduleBlob default_blob = MakeScheduleBlob({kEveryLaunch});
  EXPECT_FALSE(Evaluate(default_blob, kPhaseStartup, true));  // the delay
  EXPECT_TRUE(StoredBlob(HKEY_CURRENT_USER, kScheduleValue).empty());
  EXPECT_TRUE(StoredBlob(HKEY_CURRENT_USER, kOriginalScheduleValue).empty());
  // The second evaluation consumes the delay and the every-3 record is due at once, as at a first
  // launch. The third evaluation is then one launch too soon.
  EXPECT_TRUE(Evaluate(default_blob, kPhaseStartup, true));  // delay consumed, every 3
  EXPECT_FALSE(Evaluate(default_blob, kPhaseStartup, true));
  // The consumed delay is gone from the user's copy only.
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), MakeScheduleBlob({kEvery3Launches}));
  EXPECT_EQ(StoredBlob(HKEY_LOCAL_MACHINE, kScheduleValue), machine);
}

// Each case stores a broken "Schedule" next to a valid every-2-days "OriginalSchedule". The
// every-launch default is passed as well. The decision must come from the original, so a broken
// value is neither trusted nor replaced by the default.
TEST_F(ScheduleTest, BadStoredSchedulesAreLoggedAndTheNextSourceIsTried) {
  LevelTwoLog log(root_);
  ScheduleBlob long_field = MakeScheduleBlob({kEvery3Launches});
  // The first four bytes hold the length, little-endian and counting itself.
  long_field[0] = 40;  // says 40 bytes, holds 16
  ScheduleBlob partial = MakeScheduleBlob({kEvery3Launches});
  partial.push_back(0);
  // Rewriting the length field makes it agree with the 17 bytes actually held, so only the record
  // division is wrong.
  UpdateScheduleBlobLength(partial);
  const ScheduleBlob original = MakeScheduleBlob({kEvery2Days});
  struct Case {
    const char* name;
    ScheduleBlob user_schedule;
    const char* logged;
  } cases[] = {
      {"length field larger than the value", long_field, "says 40 bytes but the value has 16"},
      {"a partial record", partial, "17 bytes do not end on a whole record"},
      {"three bytes", ScheduleBlob{1, 2, 3}, "3 bytes are too few"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote, so each case starts from just these two stored values.
    ResetRegistry();
    StoreBlob(HKEY_CURRENT_USER, kScheduleValue, c.user_schedule);
    StoreBlob(HKEY_CURRENT_USER, kOriginalScheduleValue, original);
    ScheduleDecision why;
    EXPECT_TRUE(Evaluate(MakeScheduleBlob({kEveryLaunch}), kPhaseStartup, true, &why));
    ASSERT_TRUE(why.record.has_value());
    EXPECT_EQ(why.record->kind, kEveryNDaysAtStartup);  // "OriginalSchedule" decided
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
  }
}

TEST_F(ScheduleTest, AScheduleOfAnotherTypeIsDiscarded) {
  LevelTwoLog log(root_);
  // A string stored under "Schedule" has the right name but the wrong registry type; type 1 is
  // REG_SZ.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kScheduleKey, kScheduleValue, L"every day"));
  ScheduleDecision why;
  // Due because the installed every-3-launches default is at its first launch.
  EXPECT_TRUE(Evaluate(MakeScheduleBlob({kEvery3Launches}), kPhaseStartup, true, &why));
  EXPECT_NE(log.Text().find("type 1 is not REG_BINARY"), std::string::npos);
  // Nothing was stored under the user's key: the default was installed over it.
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), MakeScheduleBlob({kEvery3Launches}));
}

// The first committed evaluation sets the count to 1. Each later value has letters, trailing
// letters, too many digits or a lone sign. Each reads as count 0, so every 3 launches is due again
// and the count is rewritten as 1.
TEST_F(ScheduleTest, CountersThatAreNoNumbersReadAsMissing) {
  LevelTwoLog log(root_);
  const ScheduleBlob blob = MakeScheduleBlob({kEvery3Launches});
  ASSERT_TRUE(Evaluate(blob, kPhaseStartup, true));
  for (const wchar_t* garbage : {L"abc", L"12abc", L"99999999999999999999999", L"-"}) {
    SCOPED_TRACE(platform::WideToUtf8(garbage));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kScheduleKey, kLastLaunchCountValue, garbage));
    EXPECT_TRUE(Evaluate(blob, kPhaseStartup, true));  // count 0: due
    EXPECT_EQ(Value(kLastLaunchCountValue), L"1");
  }
  // The log names the value and quotes the text it rejected.
  EXPECT_NE(log.Text().find("LastLaunchCount under"), std::string::npos);
  EXPECT_NE(log.Text().find("is not a decimal number (\"12abc\")"), std::string::npos);
}

TEST_F(ScheduleTest, Event5IsEvent3) {
  const ScheduleRecord at_exit{3, kEveryNLaunchesAtExit, 2, kNoLimit, 0};
  // The iterator is built and opened directly, without the fixture's Evaluate helper, so the event
  // number can be chosen.
  WTAVScheduleDataIter schedule(&FakeClock::Now);
  schedule.Open(MakeScheduleBlob({at_exit}), kScheduleKey, L"");
  ScheduleDecision why;
  // Only an event-3 record exists, yet asking for event 5 at exit is due. The decision reports
  // event 3 and that record.
  EXPECT_TRUE(schedule.IsDue(5, kPhaseExit, true, &why));
  EXPECT_EQ(why.event, 3);
  EXPECT_EQ(why.record, at_exit);
}

TEST_F(ScheduleTest, AnExitKindAskedAtStartupDecidesAtOnce) {
  // The record after it would be due, but the first record of the event decides.
  const ScheduleBlob blob =
      MakeScheduleBlob({{1, kEveryNLaunchesAtExit, 1, kNoLimit, 0}, kEveryLaunch});
  ScheduleDecision why;
  EXPECT_FALSE(Evaluate(blob, kPhaseStartup, true, &why));
  EXPECT_EQ(why.reason, ScheduleReason::kKindNotInPhase);
  // Index 0 and an unchanged "Schedule" show that the exit record decided alone and nothing was
  // consumed.
  EXPECT_EQ(why.record_index, 0u);
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), blob);
}

// "Schedule" holds only an event-2 record, so event 1 is used up and tries to start over. None of
// the originals yields a usable event-1 schedule. The evaluation must give up after one start
// over, with kEventsUsedUp, under both commit values.
TEST_F(ScheduleTest, StartingOverIsBoundedToOnePerEvaluation) {
  const ScheduleRecord event2{2, kEveryNLaunchesAtStartup, 1, kNoLimit, 0};
  struct Case {
    const char* name;
    ScheduleBlob original;  // empty: none stored
  } cases[] = {
      {"no original schedule to start over from", ScheduleBlob()},
      {"the original schedule has no record of the event", MakeScheduleBlob({event2})},
      {"the original schedule is used up as well",
       MakeScheduleBlob({{1, kDelay, -1, 0, 0}, event2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool commit : {false, true}) {
      // Starting over deletes "Schedule", also when only looking.
      ResetRegistry();
      StoreBlob(HKEY_CURRENT_USER, kScheduleValue, MakeScheduleBlob({event2}));
      if (!c.original.empty()) StoreBlob(HKEY_CURRENT_USER, kOriginalScheduleValue, c.original);
      ScheduleDecision why;
      EXPECT_FALSE(Evaluate(ScheduleBlob(), kPhaseStartup, commit, &why));
      EXPECT_TRUE(why.restarted);
      EXPECT_EQ(why.reason, ScheduleReason::kEventsUsedUp);
    }
  }
}

// Delay one launch, then every 3 launches. Each evaluation reuses `why`, and each one refills the
// fields checked here.
TEST_F(ScheduleTest, TheDecisionNamesTheRecordAndTheCountersItRead) {
  const ScheduleBlob blob =
      MakeScheduleBlob({{1, kDelay, -1, 1, kLimitUnitCount}, kEvery3Launches});
  ScheduleDecision why;
  // The first launch reads count 0, and the running delay decides without being consumed.
  EXPECT_FALSE(Evaluate(blob, kPhaseStartup, true, &why));
  EXPECT_EQ(why.reason, ScheduleReason::kDelayRunning);
  EXPECT_EQ(why.record_index, 0u);
  EXPECT_EQ(why.counters.launch_count, 0);
  EXPECT_EQ(why.consumed, 0);

  EXPECT_TRUE(Evaluate(blob, kPhaseStartup, true, &why));
  EXPECT_EQ(why.reason, ScheduleReason::kLaunchDue);
  EXPECT_EQ(why.record, kEvery3Launches);
  // Index 0 now refers to the every-3 record, which became the first record once the delay was
  // gone.
  EXPECT_EQ(why.record_index, 0u);  // in the schedule left after the delay was consumed
  EXPECT_EQ(why.consumed, 1);

  // Asked without commit, the answer and its reason are those a commit would give.
  EXPECT_FALSE(Evaluate(blob, kPhaseStartup, false, &why));
  EXPECT_EQ(why.reason, ScheduleReason::kLaunchNotYet);
  // The uncommitted look reads count 1, one launch after the display, which is too soon for every
  // 3 launches.
  EXPECT_EQ(why.counters.launch_count, 1);
  // Every reason has display text.
  EXPECT_STRNE(ScheduleReasonText(why.reason), L"");
}

// Looking only answers what asking without commit answers, and writes nothing: not
// the first schedule, not the start over of a used-up event.
TEST_F(ScheduleTest, LookingOnlyAnswersAsAskingAndWritesNothing) {
  // The event-2 record leaves event 1 used up when it is the only stored record.
  const ScheduleRecord event2{2, kEveryNLaunchesAtStartup, 1, kNoLimit, 0};
  struct Case {
    const char* name;
    ScheduleBlob stored;    // "Schedule"; empty: none
    ScheduleBlob original;  // "OriginalSchedule"; empty: none
    ScheduleBlob default_blob;
  } cases[] = {
      {"a first schedule from the default", {}, {}, MakeScheduleBlob({kEvery3Launches})},
      {"a used-up event starts over from the original", MakeScheduleBlob({event2}),
       MakeScheduleBlob({kEvery3Launches}), {}},
      {"a stored schedule", MakeScheduleBlob({kEvery2Days}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs of a case start from the same registry state, so their answers can be compared.
    auto prepare = [&] {
      ResetRegistry();
      if (!c.stored.empty()) StoreBlob(HKEY_CURRENT_USER, kScheduleValue, c.stored);
      if (!c.original.empty()) StoreBlob(HKEY_CURRENT_USER, kOriginalScheduleValue, c.original);
    };
    prepare();
    ScheduleDecision looked;
    // The last argument sets look only. Commit is true here, but nothing may be written even so.
    const bool look = Evaluate(c.default_blob, kPhaseStartup, true, &looked, true);
    EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), c.stored);
    EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kOriginalScheduleValue), c.original);
    // Even a first install from the default leaves StartDate and LastLaunchCount unwritten.
    EXPECT_EQ(Value(kStartDateValue), L"");
    EXPECT_EQ(Value(kLastLaunchCountValue), L"");

    prepare();
    ScheduleDecision asked;
    // The plain run uses commit false, and its answer, reason and records must equal those of the
    // look-only run.
    EXPECT_EQ(Evaluate(c.default_blob, kPhaseStartup, false, &asked), look);
    EXPECT_EQ(looked.reason, asked.reason);
    EXPECT_EQ(looked.record, asked.record);
    EXPECT_EQ(looked.records, asked.records);
  }
}

// NextDueOf works only from the record, the counters and the reason passed in; it reads no
// registry. The counters show count 4 and a last display at the first simulated day.
TEST_F(ScheduleTest, NextDueFollowsTheRuleThatSaidNotYet) {
  ScheduleCounters counters;
  counters.launch_count = 4;
  counters.last_launch_time = kDay0;
  struct Case {
    const char* name;
    ScheduleRecord record;
    ScheduleReason reason;
    std::optional<int64_t> launch_count;
    std::optional<int64_t> time;
  } cases[] = {
      {"every 3 launches at count 4: at 6", kEvery3Launches, ScheduleReason::kLaunchNotYet, 6, {}},
      {"every 2 days: two days after the last display", kEvery2Days, ScheduleReason::kDaysTooSoon,
       {}, kDay0 + 2 * kSecondsPerDay},
      {"due now: nothing to wait for", kEvery3Launches, ScheduleReason::kLaunchDue, {}, {}},
      {"limit reached: never", kEvery2Days, ScheduleReason::kDaysLimitReached, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reason that is already due, or a reached limit, leaves both launch count and time empty.
    const ScheduleNextDue next = NextDueOf(c.record, counters, c.reason);
    EXPECT_EQ(next.launch_count, c.launch_count);
    EXPECT_EQ(next.time, c.time);
  }
}

// SetRecord replaces or inserts the record of one event and rewrites only "Schedule". AppendRecord
// adds at the end and rewrites both values.
TEST_F(ScheduleTest, SetRecordKeepsEventsInOrderAndAppendRecordRewritesTheOriginal) {
  const ScheduleRecord event1{1, kEveryNLaunchesAtStartup, 4, kNoLimit, 0};
  const ScheduleRecord event3{3, kEveryNLaunchesAtExit, 1, kNoLimit, 0};
  const ScheduleRecord event2{2, kDelay, -1, 2, 0};
  WTAVScheduleDataIter schedule(&FakeClock::Now);
  // Fails because Open has not been called yet.
  EXPECT_FALSE(schedule.SetRecord(1, MakeScheduleBlob({event1})));  // not opened
  schedule.Open(MakeScheduleBlob({kEveryLaunch, event3}), kScheduleKey, L"");
  EXPECT_TRUE(schedule.SetRecord(1, MakeScheduleBlob({event1})));   // replaces
  // Event 2 goes between event 1 and event 3, so events stay in ascending order.
  EXPECT_TRUE(schedule.SetRecord(2, MakeScheduleBlob({event2})));   // before event 3
  // A SetRecord blob must hold exactly one record.
  EXPECT_FALSE(schedule.SetRecord(2, MakeScheduleBlob({event2, event2})));
  // Sixteen zero bytes have the size of one record, but their length field says 0.
  EXPECT_FALSE(schedule.SetRecord(2, ScheduleBlob(16, 0)));  // length field 0
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue),
            MakeScheduleBlob({event1, event2, event3}));
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kOriginalScheduleValue),
            MakeScheduleBlob({kEveryLaunch, event3}));

  // Appending ignores event order: this event-2 record lands after event 3.
  EXPECT_TRUE(schedule.AppendRecord(MakeScheduleBlob({event2})));
  // An empty blob appends nothing and is refused.
  EXPECT_FALSE(schedule.AppendRecord(MakeScheduleBlob({})));
  const ScheduleBlob appended = MakeScheduleBlob({event1, event2, event3, event2});
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kScheduleValue), appended);
  EXPECT_EQ(StoredBlob(HKEY_CURRENT_USER, kOriginalScheduleValue), appended);
}

TEST_F(ScheduleTest, TheCodeNamesThreeSubkeys) {
  WTAVScheduleDataIter schedule(&FakeClock::Now);
  // The explicit length 12 keeps the embedded null; a plain literal would end the string at it.
  schedule.Open(ScheduleBlob(), L"R", std::wstring(L"schdcnt\0strt", 12));
  // Each subkey name is appended to the key passed to Open, with a backslash between.
  EXPECT_EQ(schedule.schedule_key(), L"R\\schd");
  EXPECT_EQ(schedule.counter_key(), L"R\\cnt");
  EXPECT_EQ(schedule.start_key(), L"R\\strt");
  // Opening with an empty default still counts as opened.
  EXPECT_TRUE(schedule.IsOpened());
}

}  // namespace
}  // namespace MRTTAV
