// The inspector given a messaging system that is not the framework's: it has
// nothing to read there and must answer nothing, not read that object as the
// framework's own.
#include <gtest/gtest.h>

#include "tav/message_inspector.h"
#include "tests/app/fake_messaging_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::CallLog;
using ::MRTTAV::testing::FakeCore;
using ::MRTTAV::testing::FakeMessageData;
using ::MRTTAV::testing::FakeMessagingSystem;
using ::MRTTAV::testing::TempRootTest;

class InspectorOfAnotherSystemTest : public TempRootTest {
 protected:
  void SetUp() override {
    system_.core = &core_;
    system_.message_data = &data_;
  }

  CallLog calls_;
  FakeCore core_{calls_};
  FakeMessageData data_{calls_};
  FakeMessagingSystem system_{calls_};
};

TEST_F(InspectorOfAnotherSystemTest, EveryInspectionAnswersNothing) {
  InspectedCache cache;
  cache.loaded = true;
  EXPECT_FALSE(OpenInspectedCache(system_, false, cache));
  EXPECT_FALSE(cache.loaded);
  EXPECT_TRUE(InspectMessages(system_, L"", L"").empty());
  EXPECT_FALSE(InspectMessage(system_, L"m1", L"").has_value());
  const InspectedPush push = InspectPushChoice(system_, 0, 0);
  EXPECT_FALSE(push.asked_popups);
  EXPECT_FALSE(push.asked_bubbles);
  EXPECT_TRUE(push.popup.empty());
  EXPECT_TRUE(push.walked.empty());
  const InspectedCondition condition = InspectCondition(system_, L"1");
  EXPECT_FALSE(condition.value);
  EXPECT_TRUE(condition.atoms.empty());
  EXPECT_TRUE(InspectDownloadJobs(system_).empty());
  // Nothing was asked of the fake's message data either.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace MRTTAV
