// The messaging system facade as a host drives it: Init, CreateCore,
// StartMessaging, the online test, the forwarded queries and Shutdown.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "framework/messaging/messaging_system.h"
#include "tav/override_data.h"
#include "tav/registry.h"
#include "tests/retrieval/engine_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::ReadFileBytes;
using ::MRTTAV::testing::WaitFor;

// Each test creates its own messaging system, and some create it only after configuring the
// server, so system_ starts null.
class MessagingSystemTest : public EngineTest {
 protected:
  // Tests that shut the system down themselves set system_ to null first, so Shutdown runs once
  // per system.
  void TearDown() override {
    if (system_ != nullptr) system_->Shutdown(0);
    EngineTest::TearDown();
  }
  // Uses the bin folder under the temporary root and the fixture's product key. Overrides are
  // applied only when a core came back, since before Init CreateCore answers null.
  ITAVCore* CreateCore() {
    ITAVCore* core = system_->CreateCore((root_.path() / "bin").wstring() + L"/", L"", L"", L"",
                                         kProductKey, L"", L"");
    if (core != nullptr) {
      WOverideData overrides;
      overrides.SetLicense(L"1111");
      overrides.SetSourceID(L"2222");
      overrides.SetLangCode(L"en");
      core->SetOverrideData(overrides);
    }
    return core;
  }
  // The cast reaches CMessageData members such as RetrieveMessages and HasBackgroundThread that
  // the interface does not offer. It assumes the framework's own message data, and it yields null
  // before Init.
  CMessageData* Data() { return static_cast<CMessageData*>(system_->GetMessageData()); }

  IMessagingSystem* system_ = nullptr;
};

// Before Init there is no message data and every query, open or start answers empty, false or null
// without failing.
TEST_F(MessagingSystemTest, BeforeInitEveryOperationAnswersNothing) {
  StartServer();
  system_ = CreateMessagingSystem();
  ASSERT_NE(system_, nullptr);
  EXPECT_EQ(system_->GetMessageData(), nullptr);
  EXPECT_EQ(CreateCore(), nullptr);
  EXPECT_FALSE(system_->IsOnline());
  system_->StartMessaging(0, 1, 0);
  EXPECT_TRUE(system_->GetMessageIds(L"", false, L"").empty());
  EXPECT_EQ(system_->GetHighPriorityIcon(), L"");
  EXPECT_FALSE(system_->OpenMessageCenter());
  // Checks that the server recorded no requests, so StartMessaging before Init sent none.
  EXPECT_TRUE(RecordedPosts().empty());
}

// Walks one host session in order: Init, CreateCore, StartMessaging, a foreground retrieval, the
// queries, a change of app context and Shutdown.
TEST_F(MessagingSystemTest, TheConsoleSequence) {
  StartServer();
  // The icon comes from the machine-wide HUB\Pages key, written before the system is created.
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, WStringEx(kProductKey) + L"\\HUB\\Pages",
                             L"HighPriorityIcon", L"urgent.png"));
  system_ = CreateMessagingSystem();
  ASSERT_NE(system_, nullptr);
  ASSERT_TRUE(system_->Init(L"Create"));
  ASSERT_NE(Data(), nullptr);
  EXPECT_EQ(Data()->GetAppContext(), L"Create");
  auto* facade = static_cast<CMessagingSystem*>(system_);
  // The test expects the "Create" context to give runtime event 4 in the token text.
  EXPECT_EQ(facade->GetTokenReplacer().ReplaceTokens(L"<AppContext>/<RuntimeEvent>"),
            L"Create/4");

  ASSERT_NE(CreateCore(), nullptr);
  EXPECT_NE(facade->GetCoreMap(), nullptr);
  Data()->RefreshProductManifest();
  // Auto-retrieve goes off before StartMessaging so that no background thread starts; the
  // retrieval below runs in the foreground.
  Data()->SetAutoRetrieve(false);
  system_->StartMessaging(0, 1, 0);
  uint32_t launches = 0;
  // StartMessaging counts a launch under the per-user msgsys key: one start gives 1.
  EXPECT_TRUE(RegReadNumber(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msgsys", L"Launches",
                            launches));
  EXPECT_EQ(launches, 1u);
  EXPECT_FALSE(Data()->HasBackgroundThread());
  EXPECT_TRUE(system_->IsOnline());
  EXPECT_EQ(system_->GetHighPriorityIcon(), L"urgent.png");

  // A status of 0 from the foreground retrieval is what the following queries need, since they
  // read the messages it loaded from the server.
  ASSERT_EQ(Data()->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  EXPECT_EQ(system_->GetMessageIds(L"", false, L""), (WStringList{L"m1", L"m2"}));
  EXPECT_EQ(system_->CountMessages(L"Info", false, L""), 2);
  EXPECT_EQ(system_->GetMessageAttribute(L"m1", L"title"), L"One");
  EXPECT_EQ(ReadFileBytes(fs::path(system_->GetMessageBodyFile(L"m1").ToUtf8())), "<p>one</p>");
  system_->SetAppContext(L"Launch");
  EXPECT_EQ(facade->GetTokenReplacer().ReplaceTokens(L"<AppContext>"), L"Launch");

  // After Shutdown no retrieval may still be running; system_ is set to null so TearDown does not
  // shut down again.
  system_->Shutdown(0);
  system_ = nullptr;
  EXPECT_FALSE(CMsgUtil::IsRetrievalRunning());
}

TEST_F(MessagingSystemTest, StartMessagingMayStartABackgroundRetrievalThatShutdownStops) {
  // The fault delay makes the server hold its answer for 30000 ms, so the background retrieval is
  // still waiting when Shutdown is called.
  SetLanguageSettings("[fault]\ndelay_ms = 30000\n");
  StartServer();
  system_ = CreateMessagingSystem();
  ASSERT_TRUE(system_->Init(L"Launch"));
  ASSERT_NE(CreateCore(), nullptr);
  // Auto-retrieve stays on, as in a product.
  system_->StartMessaging(0, 0, 0);
  // With auto-retrieve on, this StartMessaging starts a background thread.
  ASSERT_TRUE(Data()->HasBackgroundThread());
  // Waiting for the first recorded request makes sure the retrieval is in flight before Shutdown.
  ASSERT_TRUE(WaitFor([&] { return RecordedPosts().size() == 1; }));

  const auto start = std::chrono::steady_clock::now();
  system_->Shutdown(0);
  system_ = nullptr;
  // Shutdown must return within 3000 ms, long before the 30000 ms delay ends, and must leave no
  // running retrieval and no response files.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  EXPECT_FALSE(CMsgUtil::IsRetrievalRunning());
  EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>());
}

// Job processing answers -1 before Init, and a job state counts only once it is saved. Trigger 3
// starts the job whose message passes and deletes the one whose message fails.
TEST_F(MessagingSystemTest, PendingDownloadJobs) {
  // The catalog lives under the 1111_2222/en folder, matching the license, source and language
  // that CreateCore's overrides set.
  WriteCatalogFile("1111_2222/en/messages.xml",
                   "<messages><message id=\"m1\" type=\"Update\" modified-timestamp=\"1\"/>"
                   "<message id=\"expired\" type=\"Update\" modified-timestamp=\"1\" "
                   "valid-to=\"1000000000\"/></messages>");
  StartServer();
  system_ = CreateMessagingSystem();
  // Before Init there is nothing to process, and the call answers -1.
  EXPECT_EQ(system_->ProcessPendingDownloadJobs(0), -1);
  ASSERT_TRUE(system_->Init(L"Create"));
  // Before the job state is written below, m1's status reads -1.
  EXPECT_EQ(system_->GetDownloadJobStatus(L"m1"), -1);
  ASSERT_NE(CreateCore(), nullptr);
  Data()->SetAutoRetrieve(false);
  ASSERT_EQ(Data()->RetrieveMessages(false, true, false, true, false), CMsgStatus(0));
  ASSERT_TRUE(Data()->LoadMessagesDocument());

  // The probe plays the download manager and records its arguments.
  const fs::path manager = root_.path() / "manager";
  fs::create_directories(manager);
  // The probe stands in for the download manager under the name DLX.exe and writes the arguments
  // it got to dlx_args.txt.
  fs::copy_file(TAV_PROBE_PATH, manager / "DLX.exe");
  Data()->GetMainCore()->SetDownloadManagerFolder(manager.wstring());
  const fs::path jobs = root_.path() / "common" / "Mirat" / "Downloads" / "1111_2222";
  // The job folder is <common>/Mirat/Downloads/1111_2222/<id>; the -file argument expected below
  // points at this dlx_params.xml.
  testing::WriteFileBytes(jobs / "m1" / "dlx_params.xml", "<dlx_params/>");
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\DLX\\PendingJobs\\m1",
                             L"state", 1));
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER,
                             WStringEx(kProductKey) + L"\\DLX\\PendingJobs\\expired", L"state", 0));
  EXPECT_EQ(system_->GetDownloadJobStatus(L"m1"), 1);

  // Processing answers 0 here, while the probe runs separately, so its output is polled below.
  EXPECT_EQ(system_->ProcessPendingDownloadJobs(3), 0);
  EXPECT_EQ(system_->GetDownloadJobStatus(L"expired"), -1) << "its message fails its conditions";
  std::string recorded;
  ASSERT_TRUE(WaitFor([&] {
    recorded = ReadFileBytes(manager / "dlx_args.txt");
    return !recorded.empty();
  }));
  // Compares everything up to the end of the -launch line, so any arguments after it do not
  // matter. It expects the name, then the file, then "-launch=3" for trigger 3.
  EXPECT_EQ(recorded.substr(0, recorded.find('\n', recorded.find("-launch"))),
            "MiratDownloadMgr\n-file=" + (jobs / "m1" / "dlx_params.xml").string() + "\n-launch=3");
}

}  // namespace
}  // namespace MRTTAV
