// Display schedules run over simulated launches and days, each row a story: a
// fresh schedule opened with a default, then asked once per step, committing, at a
// simulated time; every step says whether it must be due.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/schedules/schedule_data_iter.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tests/schedules/schedule_fixture.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::FakeClock;
using ::MRTTAV::testing::kScheduleKey;
using ::MRTTAV::testing::ScheduleTest;

struct Step {
  int day;        // simulated day of the evaluation (at the hour of `hour`)
  int phase;
  bool due;
  int hour = 0;
};

struct Story {
  const char* name;
  std::vector<ScheduleRecord> records;
  std::vector<Step> steps;
};

constexpr int S = kPhaseStartup;
constexpr int X = kPhaseExit;

// `n` launches on `day`, each expected due as `pattern` says ('1' due, '0' not).
std::vector<Step> Launches(int day, int phase, const std::string& pattern) {
  std::vector<Step> steps;
  for (char c : pattern) steps.push_back({day, phase, c == '1'});
  return steps;
}

std::vector<Step> Days(int phase, const std::string& pattern) {
  std::vector<Step> steps;
  for (size_t day = 0; day < pattern.size(); ++day) {
    steps.push_back({static_cast<int>(day), phase, pattern[day] == '1'});
  }
  return steps;
}

const Story kStories[] = {
    {"every launch (interval 0)", {{1, kEveryNLaunchesAtStartup, 0, kNoLimit, 0}},
     Launches(0, S, "11111")},
    {"every 3 launches, no limit", {{1, kEveryNLaunchesAtStartup, 3, kNoLimit, 0}},
     Launches(0, S, "100100100")},
    {"every 3 launches, at most 2 displays", {{1, kEveryNLaunchesAtStartup, 3, 2, 0}},
     Launches(0, S, "1001000000000")},
    {"every 2 launches, twice, then every launch: the first record holds between its displays",
     {{1, kEveryNLaunchesAtStartup, 2, 2, 0}, {1, kEveryNLaunchesAtStartup, 1, kNoLimit, 0}},
     Launches(0, S, "1010111")},
    {"every launch with a limit in days decides nothing",
     {{1, kEveryNLaunchesAtStartup, 1, 5, kLimitUnitDays}},
     Launches(0, S, "00000")},
    {"every launch with a limit in days is consumed and the next record takes over at once",
     {{1, kEveryNLaunchesAtStartup, 1, 5, kLimitUnitDays},
      {1, kEveryNLaunchesAtStartup, 2, kNoLimit, 0}},
     Launches(0, S, "10101")},
    {"65535 is no limit either", {{1, kEveryNLaunchesAtStartup, 1, 65535, 0}},
     Launches(0, S, "1111")},
    {"every 2 days at exit", {{1, kEveryNDaysAtExit, 2, kNoLimit, 0}},
     Days(X, "1010101")},
    {"a startup kind is never due at exit", {{1, kEveryNLaunchesAtStartup, 1, kNoLimit, 0}},
     Launches(0, X, "000")},
    {"an exit kind asked at startup", {{1, kEveryNLaunchesAtExit, 1, kNoLimit, 0}},
     Launches(0, S, "000")},
    {"every day at startup, count limit 3: the first display and two more",
     {{1, kEveryNDaysAtStartup, 1, 3, kLimitUnitCount}},
     Days(S, "1110000")},
    {"every day for 3 days", {{1, kEveryNDaysAtStartup, 1, 3, kLimitUnitDays}},
     Days(S, "1111000")},
    {"delay 5 launches then every launch",
     {{1, kDelay, -1, 5, kLimitUnitCount}, {1, kEveryNLaunchesAtStartup, 1, kNoLimit, 0}},
     Launches(0, S, "000001111")},
    {"delay 3 days then every 7 days (the delay's first check starts the 7 days)",
     {{1, kDelay, -1, 3, kLimitUnitDays}, {1, kEveryNDaysAtStartup, 7, kNoLimit, 0}},
     Days(S, "000000010000001000000")},
    {"a delay without end", {{1, kDelay, -1, kNoLimit, 0}, {1, kEveryNLaunchesAtStartup, 1, -1, 0}},
     Launches(0, S, "0000")},
    {"a used-up event starts over from the original schedule",
     {{1, kEveryNLaunchesAtStartup, 2, 1, 0}, {2, kEveryNLaunchesAtStartup, 1, kNoLimit, 0}},
     // One display uses the record up at the third launch; its consumption restarts
     // the counter and the event's records start over from "OriginalSchedule".
     Launches(0, S, "1010101")},
    {"same day: every 2 days is due again after 48 hours, not 47",
     {{1, kEveryNDaysAtStartup, 2, kNoLimit, 0}},
     {{0, S, true}, {1, S, false, 23}, {2, S, true}}},
};

TEST_F(ScheduleTest, Stories) {
  for (const Story& story : kStories) {
    SCOPED_TRACE(story.name);
    ResetRegistry();
    int step_number = 0;
    for (const Step& step : story.steps) {
      SCOPED_TRACE(::testing::Message() << "step " << step_number++ << " day " << step.day);
      FakeClock::Set(kDay0 + step.day * kSecondsPerDay + step.hour * 3600);
      WTAVScheduleDataIter schedule(&FakeClock::Now);
      schedule.Open(MakeScheduleBlob(story.records), kScheduleKey, L"");
      EXPECT_EQ(schedule.IsDue(1, step.phase, true), step.due);
    }
  }
}

}  // namespace
}  // namespace MRTTAV
