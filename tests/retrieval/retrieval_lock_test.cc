// The system-wide retrieval lock: of two retrievals at once, in one process or
// two, exactly one reaches the server; the other fails at once with code 1 and
// touches nothing.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tav/platform/named_lock.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/platform/probe/probe_client.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::MessageDataPtr;
using ::MRTTAV::testing::ProbeProcess;
using ::MRTTAV::testing::WaitFor;

class RetrievalLockTest : public EngineTest {
 protected:
  // What a retrieval could touch: the user's registry below the product key, the
  // cache folders and the temporary folder.
  std::string Footprint() const {
    std::string footprint = DumpRegistry(false, kProductKey);
    for (const char* folder : {"user", "common", "tmp"}) {
      const fs::path path = root_.path() / folder;
      if (!fs::exists(path)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        // The log is written by every operation; it is no retrieval's trace.
        if (entry.path().filename().string().rfind("TAVLog", 0) == 0) continue;
        footprint += entry.path().string() + "\n";
      }
    }
    return footprint;
  }
};

TEST_F(RetrievalLockTest, OfTwoRetrievalsOnTwoThreadsOnlyOneReachesTheServer) {
  SetLanguageSettings("[fault]\ndelay_ms = 1500\n");
  StartServer();
  data_ = MakeMessageData();
  MessageDataPtr second = MakeMessageData();

  CMsgStatus first_status;
  std::thread first([&] { first_status = data_->RetrieveMessages(false, true, false, true, true); });
  // The first one's post has arrived; the server holds its answer back.
  ASSERT_TRUE(WaitFor([&] { return RecordedPosts().size() == 1; }));
  const std::string before = Footprint();
  ASSERT_NE(DumpRegistry(false, kProductKey), "");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second->RetrieveMessages(false, true, false, true, true), CMsgStatus(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(Footprint(), before);
  EXPECT_TRUE(second->IsRetrievalRunning());

  first.join();
  EXPECT_EQ(first_status, CMsgStatus(0));
  EXPECT_EQ(RecordedPosts().size(), 1u);
  EXPECT_FALSE(data_->IsRetrievalRunning());
}

TEST_F(RetrievalLockTest, ALockHeldByAnotherProcessStopsTheRetrievalAtOnce) {
  StartServer();
  data_ = MakeMessageData();
  const std::string before = Footprint();
  {
    ProbeProcess holder({"hold-lock", "TAVMsgRetrievalLock"});
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.ReadLine(), "held");
    EXPECT_TRUE(data_->IsRetrievalRunning());
    EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(1));
    EXPECT_TRUE(RecordedPosts().empty());
    EXPECT_EQ(Footprint(), before);
    EXPECT_EQ(holder.Release(), 0);
  }
  EXPECT_FALSE(data_->IsRetrievalRunning());
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  EXPECT_EQ(RecordedPosts().size(), 1u);
}

TEST_F(RetrievalLockTest, TheForcedReleaseFreesALockOfThisProcess) {
  platform::NamedLock held(L"TAVMsgRetrievalLock");
  ASSERT_TRUE(held.TryAcquire());
  EXPECT_TRUE(CMsgUtil::IsRetrievalRunning());
  EXPECT_TRUE(CMsgUtil::ForceReleaseRetrievalLock());
  EXPECT_FALSE(CMsgUtil::IsRetrievalRunning());
  EXPECT_FALSE(CMsgUtil::ForceReleaseRetrievalLock());
}

}  // namespace
}  // namespace MRTTAV
