// The background retrieval of the message-data object: when it starts, what it
// retrieves, and how Release stops it.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tav/platform/named_lock.h"
#include "framework/retrieval/background_retrieval_plan.h"
#include "tests/retrieval/engine_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::WaitFor;

// A post that contains this filter is an updates-only retrieval; the tests look for it in the
// recorded request body.
constexpr char kUpdateFilter[] = "<filter type=\"msgtype\" value=\"Update\" />";

class BackgroundRetrievalTest : public EngineTest {
 protected:
  // Reads the CacheNumber value the tests compare before and after a retrieval, starting from 0.
  static int32_t StoredCacheNumber() {
    int32_t number = 0;
    RegReadNumber(HKEY_CURRENT_USER, kProductKey, L"CacheNumber", number);
    return number;
  }
};

// Turning auto-retrieve on starts a thread only on a change from off. The retrieval fills the
// other cache folder (GetMessagesFolder(false)), switches CacheNumber and reports the change.
TEST_F(BackgroundRetrievalTest, SwitchingAutoRetrieveOnRetrievesIntoTheOtherCacheAndSwitches) {
  StartServer();
  data_ = MakeMessageData();
  const WStringEx other = data_->GetMessagesFolder(false);
  const int32_t before = StoredCacheNumber();
  data_->SetAutoRetrieve(true);  // on already: nothing starts
  EXPECT_FALSE(data_->HasBackgroundThread());
  data_->SetAutoRetrieve(false);
  data_->SetAutoRetrieve(true);
  EXPECT_TRUE(data_->HasBackgroundThread());
  ASSERT_TRUE(data_->WaitForBackgroundRetrieval(std::chrono::seconds(15)));
  EXPECT_EQ(RecordedPosts().size(), 1u);
  EXPECT_EQ(StoredIds(Path(other) / "Messages.xml"), "m1,m2");
  // A stored 1 becomes 2, and any other value, including 0 when unset, becomes 1.
  EXPECT_EQ(StoredCacheNumber(), before == 1 ? 2 : 1);
  EXPECT_TRUE(data_->HasCacheNumberChanged());
}

// The server delays 30 seconds, so the post is recorded while the retrieval still waits.
// Destroying the data must stop it within 3 seconds and leave no retrieval running, no response
// files, CacheNumber unchanged, and no user/Mirat folder.
TEST_F(BackgroundRetrievalTest, ReleaseStopsARetrievalThatASlowServerHolds) {
  SetLanguageSettings("[fault]\ndelay_ms = 30000\n");
  StartServer();
  data_ = MakeMessageData();
  const int32_t before = StoredCacheNumber();
  data_->SetAutoRetrieve(false);
  data_->SetAutoRetrieve(true);
  ASSERT_TRUE(WaitFor([&] { return RecordedPosts().size() == 1; }));
  EXPECT_TRUE(data_->IsRetrievalRunning());

  const auto start = std::chrono::steady_clock::now();
  data_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  EXPECT_FALSE(CMsgUtil::IsRetrievalRunning());
  EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>());
  EXPECT_EQ(StoredCacheNumber(), before);
  EXPECT_FALSE(fs::exists(root_.path() / "user" / "Mirat"));
}

TEST_F(BackgroundRetrievalTest, CheckAndStartRetrievalFollowsSettingPolicyAndSwitch) {
  struct Case {
    const char* name;
    int hkcu_retrieve;  // -1: no value
    int hklm_retrieve;
    bool force;
    bool auto_retrieve;
    bool lock_held;
    const wchar_t* communication;  // the user's "communication_option"
    bool want_thread;
    bool want_update_only;
  };
  // HKCU's Retrieve wins over HKLM's. force overrides both values and auto-retrieve off, but a
  // held TAVMsgRetrievalLock still prevents a thread. With opt-out and no force, the run is
  // updates only.
  const Case kCases[] = {
      {"allowed: a full retrieval", -1, -1, false, true, false, L"opt-in", true, false},
      {"HKCU 0 beats HKLM 1", 0, 1, false, true, false, L"opt-in", false, false},
      {"HKLM 0 without HKCU", -1, 0, false, true, false, L"opt-in", false, false},
      {"forced starts anyway", 0, 1, true, true, false, L"opt-out", true, false},
      {"auto-retrieve off never starts", -1, -1, false, false, false, L"opt-in", false, false},
      {"forced with auto-retrieve off", -1, -1, true, false, false, L"opt-in", true, false},
      {"lock held: no thread", -1, -1, true, true, true, L"opt-in", false, false},
      {"retrieval forbidden, auto-update allowed: updates only", -1, -1, false, true, false,
       L"opt-out", true, true},
  };
  StartServer();
  int index = 0;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row has a product key of its own, so that no setting stays behind.
    const WStringEx key = WStringEx(kProductKey) + L"\\Row" + std::to_wstring(index++);
    UseServer(ServerUrl(), key);
    if (row.hkcu_retrieve >= 0)
      RegWriteNumber(HKEY_CURRENT_USER, key, L"Retrieve", row.hkcu_retrieve);
    if (row.hklm_retrieve >= 0)
      RegWriteNumber(HKEY_LOCAL_MACHINE, key, L"Retrieve", row.hklm_retrieve);
    data_ = MakeMessageData(key);
    ASSERT_TRUE(data_->SetPolicy(L"communication_option", row.communication, false));
    data_->SetAutoRetrieve(row.auto_retrieve);
    // Taking this named lock before the check makes CheckAndStartRetrieval start no thread, even
    // when forced.
    platform::NamedLock lock(L"TAVMsgRetrievalLock");
    if (row.lock_held) {
      ASSERT_TRUE(lock.TryAcquire());
    }
    const size_t posts_before = RecordedPosts().size();

    data_->CheckAndStartRetrieval(row.force, false);
    EXPECT_EQ(data_->HasBackgroundThread(), row.want_thread);
    // The wait is expected to succeed whether or not a thread started.
    ASSERT_TRUE(data_->WaitForBackgroundRetrieval(std::chrono::seconds(15)));
    const auto posts = RecordedPosts();
    // A started thread adds exactly one post; no thread adds none.
    ASSERT_EQ(posts.size(), posts_before + (row.want_thread ? 1 : 0));
    if (row.want_thread) {
      EXPECT_EQ(posts.back().find(kUpdateFilter) != std::string::npos, row.want_update_only);
    }
    lock.Release();
    data_.reset();
  }
}

// After one unforced run, a second unforced check on the same day posts nothing, while a forced
// check posts again.
TEST_F(BackgroundRetrievalTest, ASecondCheckOnTheSameDayStartsNothingButAForcedOne) {
  StartServer();
  data_ = MakeMessageData();
  data_->CheckAndStartRetrieval(false, false);
  ASSERT_TRUE(data_->HasBackgroundThread());
  ASSERT_TRUE(data_->WaitForBackgroundRetrieval(std::chrono::seconds(15)));
  ASSERT_EQ(RecordedPosts().size(), 1u);
  data_->CheckAndStartRetrieval(false, false);
  ASSERT_TRUE(data_->WaitForBackgroundRetrieval(std::chrono::seconds(15)));
  EXPECT_EQ(RecordedPosts().size(), 1u);
  data_->CheckAndStartRetrieval(true, false);
  ASSERT_TRUE(data_->WaitForBackgroundRetrieval(std::chrono::seconds(15)));
  EXPECT_EQ(RecordedPosts().size(), 2u);
  // The schedule lives under the retrieval key, below "msg".
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg",
                             L"LastLaunchTime").empty());
}

// The clock given to IsRetrievalDueAtStartup is a lambda without captures, so it reads the
// simulated time from here.
int64_t simulated_now = 0;

// Due at day0, then not until a whole day of 86400 seconds has passed: 86399 is not due and 86400
// is. A due answer counts the next day from then, so 86401 is not due. A three-day gap is due
// once, then not again 60 seconds later.
TEST_F(EngineTest, TheRetrievalScheduleIsDueOnceADay) {
  const WStringEx code = RetrievalScheduleCode(RetrievalScheduleName(L""));
  const int64_t day0 = 1767571200;
  struct Step {
    int64_t at;  // seconds after day0
    bool due;
  } steps[] = {{0, true}, {3600, false}, {86399, false}, {86400, true}, {86401, false},
               {3 * 86400, true}, {3 * 86400 + 60, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    simulated_now = day0 + step.at;
    ScheduleDecision why;
    EXPECT_EQ(IsRetrievalDueAtStartup(kProductKey, code, [] { return simulated_now; }, &why),
              step.due);
    EXPECT_EQ(why.record->kind, kEveryNDaysAtStartup);
  }
}

TEST(BackgroundRetrievalPlan, PolicyAndForce) {
  struct Case {
    const char* name;
    bool force;
    bool update_only;
    bool auto_retrieve;
    RetrievalPolicyAnswers policy;
    BackgroundRetrievalPlan want;  // auto_update, start, update_only
  };
  // The policy pair is auto-update allowed, then retrieval allowed. Without force, starting needs
  // auto-retrieve and retrieval or auto-update allowed; with retrieval forbidden it runs updates
  // only. Forcing starts regardless, clears auto_update, and keeps the caller's update_only.
  const Case kCases[] = {
      {"policy allows all", false, false, true, {true, true}, {true, true, false}},
      {"no auto-update", false, false, true, {false, true}, {false, true, false}},
      {"no retrieval, auto-update: updates only", false, false, true, {true, false},
       {true, true, true}},
      {"neither", false, false, true, {false, false}, {false, false, false}},
      {"auto-retrieve off", false, false, false, {true, true}, {true, false, false}},
      {"caller asks for updates only", false, true, true, {true, true}, {true, true, true}},
      {"forced: policy ignored, no auto-update", true, false, false, {false, false},
       {false, true, false}},
      {"forced keeps the caller's updates only", true, true, true, {true, true},
       {false, true, true}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const BackgroundRetrievalPlan plan =
        PlanBackgroundRetrieval(row.force, row.update_only, row.auto_retrieve, row.policy);
    EXPECT_EQ(plan.auto_update, row.want.auto_update);
    EXPECT_EQ(plan.start, row.want.start);
    EXPECT_EQ(plan.update_only, row.want.update_only);
  }
}

TEST(BackgroundRetrievalPlan, ScheduleCode) {
  // The code repeats the name's first four characters three times. The name from an empty string
  // is three characters, so each slot ends in a NUL, which is why the expected value carries an
  // explicit length of 12.
  EXPECT_EQ(RetrievalScheduleCode(RetrievalScheduleName(L"")),
            std::wstring(L"msg\0msg\0msg\0", 12));
  EXPECT_EQ(RetrievalScheduleCode(RetrievalScheduleName(L"msgcenter")), L"msgcmsgcmsgc");
}

}  // namespace
}  // namespace MRTTAV
