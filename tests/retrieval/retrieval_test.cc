// One retrieval against a tavserver in this process: what reaches the cache and
// the registry, the cache switch, the dumps, and the failures of the exchange.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/faulty_registry_files.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kM2Content;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::ReadFileBytes;

// Helpers that read back what a retrieval stored: a policy value, a user text under the product
// key and the stored cache number.
class RetrievalTest : public EngineTest {
 protected:
  // A failed GetPolicy yields "<unreadable>", which no expected policy value in these tests
  // equals, so a failing read shows up as a mismatch.
  WStringEx Policy(const WStringEx& type) {
    wchar_t value[260] = {};
    size_t size = 260;
    return data_->GetPolicy(type, value, size) ? WStringEx(value) : WStringEx(L"<unreadable>");
  }
  static WStringEx UserText(const WStringEx& name) {
    return RegReadString(HKEY_CURRENT_USER, kProductKey, name);
  }
  // If CacheNumber cannot be read, number stays 0; the tests use a nonzero value as the sign that
  // one was stored.
  static int32_t StoredCacheNumber() {
    int32_t number = 0;
    RegReadNumber(HKEY_CURRENT_USER, kProductKey, L"CacheNumber", number);
    return number;
  }
};

// Going by the tests below, the first argument asks for preloaded messages, the second picks the
// current cache and the third asks for a switch.
TEST_F(RetrievalTest, AFullRetrievalFillsTheCurrentCacheAndAppliesTheWholeResponse) {
  StartServer();
  data_ = MakeMessageData();
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));

  const fs::path messages = Path(data_->GetMessagesFolder(true));
  EXPECT_EQ(StoredIds(messages / "Messages.xml"), "m1,m2");
  EXPECT_EQ(ReadFileBytes(messages / "m1/body.html"), "<p>one</p>");
  EXPECT_EQ(ReadFileBytes(messages / "m2/body.html"), kM2Content);
  // Only the current cache is written; the other cache folder is not even created.
  EXPECT_FALSE(fs::exists(Path(data_->GetMessagesFolder(false))));

  EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"s-1");
  EXPECT_EQ(UserText(L"ibrtrackingid"), L"ibr-7");
  EXPECT_EQ(UserText(L"trialtrackingid"), L"trial-7");
  EXPECT_EQ(Policy(L"communication_request_type_ft"), L"disable");
  EXPECT_NE(ReadLog().find("Message Retrieval Success"), std::string::npos);

  const auto posts = RecordedPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].find("type=\"messages\""), std::string::npos);
  // The license and source ids must reach the request, and in this fresh fixture the timestamp
  // filter is 0.
  EXPECT_NE(posts[0].find("licenseid=\"1111\" sourceid=\"2222\""), std::string::npos);
  EXPECT_NE(posts[0].find("<filter type=\"timestamp\" value=\"0\" />"), std::string::npos);
  // No response file may remain after a successful run.
  EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>());
}

// With the first argument true the post asks only for preload_messages, and the one message p1
// lands in the preloaded folder, not in the current cache.
TEST_F(RetrievalTest, APreloadedRetrievalFillsThePreloadedCache) {
  StartServer();
  data_ = MakeMessageData();
  EXPECT_EQ(data_->RetrieveMessages(true, true, false, true, true), CMsgStatus(0));
  EXPECT_EQ(StoredIds(Path(data_->GetPreloadedMessagesFolder()) / "Messages.xml"), "p1");
  EXPECT_FALSE(fs::exists(Path(data_->GetMessagesFolder(true)) / "Messages.xml"));
  const auto posts = RecordedPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].find("type=\"preload_messages\""), std::string::npos);
  EXPECT_EQ(posts[0].find("type=\"messages\""), std::string::npos);
}

// Two retrievals, one into the current cache and one into the other, both without a switch: the
// stored number stays, nothing is logged as switched, and the second one's messages are in the
// other folder.
TEST_F(RetrievalTest, WithoutSwitchTheCacheNumberNeverChanges) {
  StartServer();
  data_ = MakeMessageData();
  const int32_t before = StoredCacheNumber();
  // Zero would mean no number was stored, and an unchanged zero would prove nothing.
  ASSERT_NE(before, 0);
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  EXPECT_EQ(data_->RetrieveMessages(false, false, false, true, true), CMsgStatus(0));
  EXPECT_EQ(StoredCacheNumber(), before);
  EXPECT_FALSE(data_->HasCacheNumberChanged());
  EXPECT_EQ(StoredIds(Path(data_->GetMessagesFolder(false)) / "Messages.xml"), "m1,m2");
  EXPECT_EQ(ReadLog().find("Message cache switched"), std::string::npos);
}

TEST_F(RetrievalTest, WithSwitchTheWrittenCacheBecomesCurrent) {
  StartServer();
  data_ = MakeMessageData();
  // Taken before the retrieval, because after the switch GetMessagesFolder(false) names the cache
  // that was current before.
  const WStringEx other = data_->GetMessagesFolder(false);
  const int32_t before = StoredCacheNumber();
  EXPECT_EQ(data_->RetrieveMessages(false, false, true, false, true), CMsgStatus(0));
  // The number alternates: from 1 the switch stores 2, and from any other value this expectation
  // wants 1.
  EXPECT_EQ(StoredCacheNumber(), before == 1 ? 2 : 1);
  EXPECT_NE(ReadLog().find("Message cache switched"), std::string::npos);
  // Another reader of the registry learns of the switch and follows it.
  EXPECT_TRUE(data_->HasCacheNumberChanged());
  // This object follows the stored number, after which its current folder is the one the retrieval
  // wrote.
  data_->SwitchCache(false);
  EXPECT_EQ(data_->GetMessagesFolder(true), other);
  EXPECT_EQ(StoredIds(Path(other) / "Messages.xml"), "m1,m2");
}

TEST_F(RetrievalTest, AFailedExtractionStillAppliesTheRestOfTheResponse) {
  // The server answers with an error whose body becomes the text of status 5.
  SetLanguageSettings("[fault]\nmode = error\nbody = no messages today\n");
  StartServer();
  data_ = MakeMessageData();
  const int32_t before = StoredCacheNumber();
  EXPECT_EQ(data_->RetrieveMessages(false, false, true, true, true),
            CMsgStatus(5, L"no messages today"));
  // The switch was asked for, yet the cache number stays and no switch is logged, while session,
  // tracking id and policy from the rest of the response are still applied.
  EXPECT_EQ(StoredCacheNumber(), before);
  EXPECT_EQ(ReadLog().find("Message cache switched"), std::string::npos);
  EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"s-1");
  EXPECT_EQ(UserText(L"ibrtrackingid"), L"ibr-7");
  EXPECT_EQ(Policy(L"communication_request_type_ft"), L"disable");
}

// A disk that fills while the response is stored: still "no response" (the
// code callers act on), now with the reason.
TEST_F(RetrievalTest, AResponseThatCannotBeStoredSaysWhy) {
  StartServer();
  data_ = MakeMessageData();
  ::MRTTAV::testing::FaultyFileSystem disk;
  // The configured write failure is matched to paths containing "/srv".
  disk.Fail(platform::FileOp::kWrite, "No space left on device", 1, "/srv");
  platform::ScopedFileSystem use(disk);
  const CMsgStatus status = data_->RetrieveMessages(false, true, false, true, true);
  // Code 2, the same as an unreachable server, but the text now names the failed write and the
  // system's reason; the partly written response file is still removed.
  EXPECT_EQ(status.GetCode(), 2);
  EXPECT_TRUE(status.GetText().ToUtf8().starts_with("No response from server - write "))
      << status.GetText().ToUtf8();
  EXPECT_TRUE(status.GetText().ToUtf8().ends_with(": No space left on device"));
  EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>());
}

// A disk that fills while the stored messages are merged and saved again: the
// messages could not be stored, with the file and the reason, and the log says
// so; never "invalid XML", which would blame the server.
TEST_F(RetrievalTest, AMessageDocumentThatCannotBeSavedSaysWhy) {
  StartServer();
  data_ = MakeMessageData();
  // This first retrieval leaves a Messages.xml, so the second one must merge and save it again,
  // which is where the writes fail.
  ASSERT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  ::MRTTAV::testing::FaultyFileSystem disk;
  disk.Fail(platform::FileOp::kWrite, "No space left on device", 1, "Messages.xml",
            ::MRTTAV::testing::FaultyFileSystem::kEveryCall);
  CMsgStatus status;
  {
    // The failing disk is in use only inside these braces, so ReadLog and the checks below read
    // through the normal file system.
    platform::ScopedFileSystem use(disk);
    status = data_->RetrieveMessages(false, true, false, true, true);
  }
  // Proves the fault actually fired; otherwise the status checks below could pass for another
  // reason.
  ASSERT_GT(disk.failures(), 0);
  const std::string text = status.GetText().ToUtf8();
  // The extraction failure code, not the invalid-XML code 4, so the status points at the disk and
  // the named file rather than at the server.
  EXPECT_EQ(status.GetCode(), CMsgStatus::kExtractionFailed) << text;
  EXPECT_TRUE(text.starts_with("Error extracting messages - write ")) << text;
  EXPECT_NE(text.find("Messages.xml"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(": No space left on device")) << text;
  EXPECT_NE(ReadLog().find("Error, file could not be written: write "), std::string::npos)
      << ReadLog();
}

// A user registry that cannot be written: the messages are stored, but what the
// response asked the registry to keep is lost, and the run says so.
TEST_F(RetrievalTest, AUserRegistryThatLosesTheResponseStateSaysSo) {
  StartServer();
  data_ = MakeMessageData();
  ::MRTTAV::testing::FaultyRegistryFiles registry;
  // Database commits for HKCU fail with a corruption status on every call.
  registry.Fail(platform::RegistryFileOp::kCommitDatabase, "database disk image is malformed", 1,
                "HKCU", ::MRTTAV::testing::FaultyRegistryFiles::kEveryCall,
                platform::StatusCode::kCorrupt);
  ::testing::internal::CaptureStderr();
  CMsgStatus status;
  {
    platform::ScopedRegistryFiles use(registry);
    status = data_->RetrieveMessages(false, true, false, true, true);
  }
  // The warning must reach both stderr and the log, so stderr is captured around the retrieval.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The status stays 0 because the messages were stored; only the session value, whose commit
  // failed, is missing.
  EXPECT_EQ(status, CMsgStatus(0));
  EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"");
  constexpr char kWarning[] =
      "Warning: the server's cookies and tracking acknowledgements could not all be stored in "
      "the user registry; they may be lost - ";
  EXPECT_TRUE(err.starts_with(kWarning)) << err;
  EXPECT_NE(err.find("database disk image is malformed"), std::string::npos) << err;
  EXPECT_NE(ReadLog().find(kWarning), std::string::npos);
}

// Response files of killed runs (the whole answer, cookies and tracking ids among
// it) go with the next retrieval; other files of the temporary folder stay.
TEST_F(RetrievalTest, ResponseFilesOfKilledRunsAreRemoved) {
  // Two names match srv*.tmp and must go; keep.tmp lacks the prefix and srv-note.txt the .tmp
  // ending, so both stay. keep.tmp is checked by its path, since ResponseFilesLeft does not list
  // it.
  for (const char* name : {"srvAbCdEf.tmp", "srv123456.tmp", "keep.tmp", "srv-note.txt"}) {
    ::MRTTAV::testing::WriteFileBytes(root_.path() / "tmp" / name, "left behind");
  }
  StartServer();
  data_ = MakeMessageData();
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  // Only "srv*.tmp" is a response file.
  EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>{"srv-note.txt"});
  EXPECT_TRUE(fs::exists(root_.path() / "tmp" / "keep.tmp"));
}

TEST_F(RetrievalTest, DumpsHoldTheLastRequestAndTheLastAnsweredResponse) {
  // The user registry value that turns the dumps on is written before the message data is made.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kProductKey, L"CommunicationDump", L"Enabled"));
  StartServer();
  data_ = MakeMessageData();
  const fs::path request_dump = root_.path() / "tmp" / "RequestDump.txt";
  const fs::path response_dump = root_.path() / "tmp" / "ServerDump1.txt";

  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  auto posts = RecordedPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(ReadFileBytes(request_dump), posts[0]);
  // The response dump holds the answered document, with the ids m1 and m2.
  EXPECT_EQ(StoredIds(response_dump), "m1,m2");
  const std::string answered = ReadFileBytes(response_dump);

  // A refused request is dumped; its answer is not.
  SetLanguageSettings("[fault]\nmode = http-status\nhttp_status = 500\n");
  // Preloaded this time, so the second post differs from the first; after status 500 the request
  // dump holds the new post while the response dump keeps the first answer byte for byte.
  EXPECT_EQ(data_->RetrieveMessages(true, true, false, true, true), CMsgStatus(2));
  posts = RecordedPosts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[0], posts[1]);
  EXPECT_EQ(ReadFileBytes(request_dump), posts[1]);
  EXPECT_EQ(ReadFileBytes(response_dump), answered);
}

TEST_F(RetrievalTest, AFailedExchangeReportsItsCodeAndAppliesNothing) {
  struct Case {
    const char* name;
    const char* settings;  // the language's product.ini; nullptr: no server at all
    CMsgStatus want;
  };
  // After every row there must be no session, no tracking id, no Messages.xml and no response
  // file.
  const Case kCases[] = {
      {"server down", nullptr, CMsgStatus(2)},
      {"status 500", "[fault]\nmode = http-status\nhttp_status = 500\n", CMsgStatus(2)},
      {"not XML", "[fault]\nmode = invalid-xml\nbody = <multipart><oops\n", CMsgStatus(4)},
  };
  // The server is started once; the first row bypasses it through a closed port, and the later
  // rows point back at it, each with its own fault.
  StartServer();
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    UseServer(row.settings == nullptr ? ClosedPortUrl() : ServerUrl());
    if (row.settings != nullptr) SetLanguageSettings(row.settings);
    data_ = MakeMessageData();
    // Only the codes are compared, not the status texts.
    EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true).GetCode(),
              row.want.GetCode());
    EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"");
    EXPECT_EQ(UserText(L"ibrtrackingid"), L"");
    EXPECT_FALSE(fs::exists(Path(data_->GetMessagesFolder(true)) / "Messages.xml"));
    EXPECT_EQ(ResponseFilesLeft(), std::vector<std::string>());
    data_.reset();
  }
}

TEST_F(RetrievalTest, WithoutProductContextNothingIsAsked) {
  StartServer();
  // Made with Create() alone, with no product context: the retrieval returns 1 without any post
  // and leaves no retrieval running.
  data_.reset(CMessageData::Create());
  ASSERT_NE(data_, nullptr);
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(1));
  EXPECT_TRUE(RecordedPosts().empty());
  EXPECT_FALSE(data_->IsRetrievalRunning());
}

}  // namespace
}  // namespace MRTTAV
