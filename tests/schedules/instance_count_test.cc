// Instance counting across real processes: two other instances of one product run
// (schedule_probe), one is killed, and the count, the count file and the kinds 5
// and 6 must tell the truth afterwards.
#include <string>

#include <gtest/gtest.h>

#include "framework/schedules/instance_count.h"
#include "framework/schedules/schedule_data_iter.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "tests/platform/probe/probe_client.h"
#include "tests/schedules/schedule_fixture.h"
#include "tests/support/level_two_log.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::FakeClock;
using ::MRTTAV::testing::kScheduleKey;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::ProbeProcess;
using ::MRTTAV::testing::ReadFileBytes;
using ::MRTTAV::testing::ScheduleTest;
using ::MRTTAV::testing::WriteFileBytes;

constexpr char kProduct[] = "Inboxer Test Product";
const WStringEx kProductName = platform::Utf8ToWide(kProduct);

std::string CountFile() {
  return ReadFileBytes(platform::WideToUtf8(InstanceCountFilePath(kProductName)));
}

std::string CountBytes(int count) { return std::string{static_cast<char>(count), '\0'}; }

class InstanceCountTest : public ScheduleTest {
 protected:
  // A schedule of this process as an instance of the product, with one record
  // (replacing the schedule stored before).
  static bool IsDueAs(WTAVScheduleDataIter& instance, const ScheduleRecord& record, int phase) {
    ResetRegistry();
    instance.Open(MakeScheduleBlob({record}), kScheduleKey, L"");
    return instance.IsDue(1, phase, true);
  }
};

const ScheduleRecord kWhenAlone{1, kEveryNLaunchesWhenAlone, 1, kNoLimit, 0};
const ScheduleRecord kWhenLast{1, kEveryNLaunchesWhenLast, 1, kNoLimit, 0};

TEST_F(InstanceCountTest, AKilledInstanceIsNoLongerCounted) {
  ProbeProcess first({kProduct});
  ASSERT_TRUE(first.started());
  EXPECT_EQ(first.ReadLine(), "count 1");
  ProbeProcess second({kProduct});
  EXPECT_EQ(second.ReadLine(), "count 2");
  EXPECT_EQ(CountFile(), CountBytes(2));

  // Launched while two others run: not alone.
  WTAVScheduleDataIter launch(&FakeClock::Now);
  launch.SetInstanceName(kProductName);
  EXPECT_EQ(launch.RegisterInstance(), 3);
  EXPECT_FALSE(IsDueAs(launch, kWhenAlone, kPhaseStartup));

  // The first one dies without counting itself out: the kernel gives its lock
  // back, so the next count is right although the file still says 3.
  first.Kill();
  EXPECT_EQ(CountFile(), CountBytes(3));
  EXPECT_EQ(second.Release(), 0);
  EXPECT_EQ(second.ReadLine(), "count 1");
  EXPECT_EQ(CountFile(), CountBytes(1));

  // This process is now the last: its exit is due, and the file is gone.
  EXPECT_TRUE(IsDueAs(launch, kWhenLast, kPhaseExit));
  EXPECT_EQ(launch.instance_count(), 0);
  EXPECT_FALSE(platform::FileOpenableForReading(InstanceCountFilePath(kProductName)));
}

TEST_F(InstanceCountTest, AnInstanceThatIsNotTheLastIsNotDueAtExit) {
  ProbeProcess other({kProduct});
  EXPECT_EQ(other.ReadLine(), "count 1");
  WTAVScheduleDataIter instance(&FakeClock::Now);
  instance.SetInstanceName(kProductName);
  EXPECT_EQ(instance.RegisterInstance(), 2);
  EXPECT_FALSE(IsDueAs(instance, kWhenLast, kPhaseExit));
  EXPECT_EQ(instance.instance_count(), 1);
  // Counted out once only: asking again changes nothing.
  EXPECT_EQ(instance.UnregisterInstance(), 1);
  EXPECT_EQ(other.Release(), 0);
  EXPECT_EQ(other.ReadLine(), "count 0");
}

TEST_F(InstanceCountTest, AloneAtStartupAndAStaleOrDamagedFileIsCorrected) {
  LevelTwoLog log(root_);
  const std::string path = platform::WideToUtf8(InstanceCountFilePath(kProductName));
  for (const std::string& left_behind : {CountBytes(7), std::string("garbage"), std::string()}) {
    SCOPED_TRACE(left_behind.size());
    WriteFileBytes(path, left_behind);
    WTAVScheduleDataIter instance(&FakeClock::Now);
    instance.SetInstanceName(kProductName);
    EXPECT_EQ(instance.RegisterInstance(), 1);
    EXPECT_EQ(CountFile(), CountBytes(1));
    EXPECT_TRUE(IsDueAs(instance, kWhenAlone, kPhaseStartup));
    EXPECT_EQ(instance.UnregisterInstance(), 0);
  }
  EXPECT_NE(log.Text().find("showed the count 7; 1 instances hold their locks: corrected"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("showed 7 bytes of garbage"), std::string::npos);
}

TEST_F(InstanceCountTest, WithoutRegistrationKind5IsNeverDueAndKind6Always) {
  WTAVScheduleDataIter instance(&FakeClock::Now);
  EXPECT_FALSE(IsDueAs(instance, kWhenAlone, kPhaseStartup));
  WTAVScheduleDataIter at_exit(&FakeClock::Now);
  EXPECT_TRUE(IsDueAs(at_exit, kWhenLast, kPhaseExit));
}

}  // namespace
}  // namespace MRTTAV
