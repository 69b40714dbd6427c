// The connectivity check a product context starts, and the bound on its readers.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "tests/retrieval/engine_fixture.h"
#include "tests/support/hostile_http_server.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::EngineTest;

constexpr wchar_t kOnlineCondition[] = L"/systeminfo[@online='true']";

class ConnectivityThreadTest : public EngineTest {};

TEST_F(ConnectivityThreadTest, TheCheckFindsTheServerAndMarksTheConditionsOnline) {
  StartServer();
  data_ = MakeMessageData();
  EXPECT_TRUE(data_->GetEngine().GetConnectivityState().IsStarted());
  EXPECT_EQ(data_->GetEngine().GetConnectivityState().GetUrl(),
            WStringEx::FromUtf8(ServerUrl()));
  EXPECT_TRUE(data_->IsOnline());
  EXPECT_TRUE(data_->EvaluateCondition(kOnlineCondition));
  // The host may say otherwise, for the conditions of the messages.
  data_->SetOnline(false);
  EXPECT_FALSE(data_->IsOnline());
  EXPECT_FALSE(data_->EvaluateCondition(kOnlineCondition));
}

TEST_F(ConnectivityThreadTest, AClosedPortIsOffline) {
  UseServer(ClosedPortUrl());
  data_ = MakeMessageData();
  EXPECT_TRUE(data_->GetEngine().WaitForConnectivityCheck(10000));
  EXPECT_FALSE(data_->GetEngine().GetConnectivityState().IsConnected());
  EXPECT_FALSE(data_->IsOnline());
  EXPECT_TRUE(data_->EvaluateCondition(L"/systeminfo[@online='false']"));
}

TEST_F(ConnectivityThreadTest, TheCheckRunsOncePerEngine) {
  StartServer();
  data_ = MakeMessageData();
  ASSERT_TRUE(data_->GetEngine().WaitForConnectivityCheck(10000));
  const WStringEx url = data_->GetEngine().GetConnectivityState().GetUrl();
  data_->GetEngine().StartConnectivityCheck(L"Software\\Other");
  EXPECT_EQ(data_->GetEngine().GetConnectivityState().GetUrl(), url);
  EXPECT_TRUE(data_->IsOnline());
}

// The reader gives up after its 3000 ms, not before; when it has is bounded
// generously, since a shared machine may be slow to wake it.
TEST_F(ConnectivityThreadTest, AReaderWaitsAtMost3000Milliseconds) {
  data_.reset(CMessageData::Create());
  ASSERT_NE(data_, nullptr);
  // A check that never ends.
  data_->GetEngine().GetConnectivityState().Begin(L"http://127.0.0.1:1/");
  const auto start = std::chrono::steady_clock::now();
  std::future<bool> online = std::async(std::launch::async, [&] { return data_->IsOnline(); });
  ASSERT_EQ(online.wait_for(std::chrono::seconds(15)), std::future_status::ready)
      << "the reader still waits after 15 s";
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(online.get());
  EXPECT_GE(waited, std::chrono::milliseconds(3000));
}

// A server whose root accepts connections but does not answer until the readers
// have decided: its late answer does not make the product online.
TEST_F(ConnectivityThreadTest, AServerThatAnswersAfterTheReadersDecidedStaysOffline) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ::MRTTAV::testing::HostileHttpServer server(
      [released](const std::string&, ::MRTTAV::testing::HostileConnection& c) {
        while (released.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
               !c.stopping()) {
        }
        c.Send(::MRTTAV::testing::AnswerHead("200 OK", {"Content-Length: 0"}));
      });
  ASSERT_TRUE(server.Start());
  UseServer(server.Url("/servlet/MessageCenterServer"));
  // Creating the product context refreshes the system information: that reader's
  // wait runs out while the root is silent.
  data_ = MakeMessageData();
  release.set_value();
  ASSERT_TRUE(data_->GetEngine().WaitForConnectivityCheck(10000));
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(data_->GetEngine().GetConnectivityState().IsConnected());
  EXPECT_FALSE(data_->IsOnline());
  EXPECT_TRUE(data_->EvaluateCondition(L"/systeminfo[@online='false']"));
}

}  // namespace
}  // namespace MRTTAV
