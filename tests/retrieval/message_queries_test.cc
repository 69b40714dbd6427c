// What the message-data object answers about the retrieved messages, and the
// tracking calls that travel with the next request.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/retrieval/engine_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kM2Content;
using ::MRTTAV::testing::ReadFileBytes;

// Fixture over EngineTest. The members root_ and data_ and the helpers StartServer and
// MakeMessageData are not declared here, so they come from that base.
class MessageQueriesTest : public EngineTest {
 protected:
  // The message tracking part the server received (the only one of this test).
  std::string RecordedTrackingPart() const {
    // Scans the server's "record" folder below the fixture root. It returns the bytes of the first
    // entry whose file name contains "-message_tracking.xml". The directory order is unspecified,
    // so this relies on the test producing only one such part.
    for (const auto& entry : fs::directory_iterator(root_.path() / "record")) {
      const std::string name = entry.path().filename().string();
      if (name.find("-message_tracking.xml") != std::string::npos) return ReadFileBytes(entry);
    }
    return "<none>";
  }
};

TEST_F(MessageQueriesTest, TheDocumentComesFromTheCurrentCacheElseThePreloadedOne) {
  StartServer();
  data_ = MakeMessageData();
  // No retrieval has run yet, so there is no document to load and the call reports false.
  EXPECT_FALSE(data_->LoadMessagesDocument());
  // After a retrieval with the first flag set, the load succeeds and lists only p1, the message
  // set the server sends for that kind of request.
  ASSERT_EQ(data_->RetrieveMessages(true, true, false, true, true), CMsgStatus(0));
  EXPECT_TRUE(data_->LoadMessagesDocument());
  EXPECT_EQ(data_->GetMessageIds(L"", false, L""), WStringList{L"p1"});
  // A retrieval with the first flag clear fills the current cache. The same load then prefers it
  // and lists m1 and m2 instead of p1.
  ASSERT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  EXPECT_TRUE(data_->LoadMessagesDocument());
  EXPECT_EQ(data_->GetMessageIds(L"", false, L""), (WStringList{L"m1", L"m2"}));
}

TEST_F(MessageQueriesTest, MessagesAndTheirContentById) {
  // The catalog is written before StartServer, so the retrieval below receives it. m1 has a body
  // with a local path and width 480. m2's body is inline, and its detail's local path is filled by
  // the download entry. m2's visibility holds only when systeminfo says online is false.
  WriteCatalogFile("1111_2222/en/messages.xml",
                   "<messages>"
                   "<message id=\"m1\" type=\"Info\" modified-timestamp=\"1\" title=\"One\">"
                   "<contents><content type=\"body\" localpath=\"m1/body.html\" width=\"480\">"
                   "one</content></contents></message>"
                   "<message id=\"m2\" type=\"Tip\" modified-timestamp=\"2\" "
                   "visibility=\"/systeminfo[@online='false']\">"
                   "<contents><content type=\"body\">inline</content>"
                   "<content type=\"detail\" localpath=\"m2/detail.html\"/></contents>"
                   "<downloads><download url=\"/content/m2.html\" localpath=\"m2/detail.html\"/>"
                   "</downloads></message>"
                   "</messages>");
  StartServer();
  data_ = MakeMessageData();
  ASSERT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  ASSERT_TRUE(data_->LoadMessagesDocument());

  EXPECT_EQ(data_->GetMessageIds(L"Tip", false, L""), WStringList{L"m2"});
  // With no type, no filtering and no context, both messages count.
  EXPECT_EQ(data_->CountMessages(L"", false, L""), 2);
  // Online: m2's visibility does not hold, so the filtered list leaves it out.
  EXPECT_EQ(data_->GetMessageIds(L"", true, L""), WStringList{L"m1"});
  // Validity and visibility are separate checks, so m2 stays valid while not visible.
  EXPECT_TRUE(data_->IsMessageValid(L"m2"));
  EXPECT_FALSE(data_->IsMessageVisible(L"m2"));
  EXPECT_TRUE(data_->IsMessageVisible(L"m1"));
  EXPECT_FALSE(data_->IsMessageValid(L"nope"));

  EXPECT_EQ(data_->GetMessageAttribute(L"m1", L"title"), L"One");
  // An unknown id gives an empty string rather than a failure.
  EXPECT_EQ(data_->GetMessageAttribute(L"nope", L"title"), L"");
  WStringEx value;
  // The width comes from the body content element and is returned through the out-parameter.
  EXPECT_TRUE(data_->GetContentAttribute(L"m1", L"body", L"width", value));
  EXPECT_EQ(value, L"480");
  // m1 has no detail content, so the lookup fails.
  EXPECT_FALSE(data_->GetContentAttribute(L"m1", L"detail", L"width", value));
  // m2 is shown from its detail: its body has no local path.
  EXPECT_TRUE(data_->GetDisplayContentAttribute(L"m2", L"localpath", value));
  EXPECT_EQ(value, L"m2/detail.html");
  // The display path joins the current messages folder with the detail's localpath. The file there
  // holds the content the fixture calls kM2Content, fetched through m2's download entry.
  const fs::path detail = Path(data_->GetDisplayContentPath(L"m2"));
  EXPECT_EQ(detail, Path(data_->GetMessagesFolder(true)) / "m2/detail.html");
  EXPECT_EQ(ReadFileBytes(detail), kM2Content);
}

TEST_F(MessageQueriesTest, TrackingCallsAreReportedWithTheNextRequest) {
  StartServer();
  data_ = MakeMessageData();
  // A fresh object has no events recorded for m1.
  EXPECT_FALSE(data_->HasEvents(L"m1", L"", L""));
  data_->RecordEvent(L"m1", L"Center", L"View");
  // Recorded twice, so the activity text for this source and type carries "m1-2;", which is the
  // id, a dash and the count.
  data_->RecordEvent(L"m1", L"Center", L"View");
  data_->SetCustomData(L"m1", L"answer", L"42");
  // The do-not-display mark is per id, so marking m2 leaves m1 unmarked.
  data_->SetDoNotDisplay(L"m2");
  EXPECT_TRUE(data_->HasEvents(L"m1", L"Center", L"View"));
  EXPECT_FALSE(data_->HasEvents(L"m1", L"Center", L"Click"));
  EXPECT_TRUE(data_->IsDoNotDisplay(L"m2"));
  EXPECT_FALSE(data_->IsDoNotDisplay(L"m1"));

  // None of the calls above is sent on its own. They travel inside the next retrieval's request,
  // which the server records as a separate message_tracking part.
  ASSERT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  const std::string part = RecordedTrackingPart();
  EXPECT_NE(part.find("source=\"Center\" type=\"View\""), std::string::npos) << part;
  EXPECT_NE(part.find("m1-2;"), std::string::npos) << part;
  EXPECT_NE(part.find("<item name=\"answer\" value=\"42\""), std::string::npos) << part;
}

TEST_F(MessageQueriesTest, WithoutProductContextEverythingIsEmpty) {
  // Created directly rather than through MakeMessageData, so no core is attached. Every query
  // below answers empty or false.
  data_.reset(CMessageData::Create());
  ASSERT_NE(data_, nullptr);
  EXPECT_EQ(data_->GetCore(), nullptr);
  EXPECT_FALSE(data_->LoadMessagesDocument());
  EXPECT_TRUE(data_->GetMessageIds(L"", false, L"").empty());
  EXPECT_EQ(data_->GetMessagesFolder(true), L"");
  EXPECT_EQ(data_->GetPreloadedMessagesFolder(), L"");
  EXPECT_FALSE(data_->HasCacheNumberChanged());
  WStringEx value;
  EXPECT_FALSE(data_->GetContentAttribute(L"m1", L"body", L"localpath", value));
  size_t size = 0;
  // A null buffer with size 0 is a size query, and even that fails without a core.
  EXPECT_FALSE(data_->GetPolicy(L"auto_update", nullptr, size));
  data_->RecordEvent(L"m1", L"Center", L"View");
  EXPECT_FALSE(data_->HasEvents(L"m1", L"", L""));
  // Neither the retrieval check nor switching auto-retrieve off and on starts a background thread
  // without a core.
  data_->CheckAndStartRetrieval(true, false);
  EXPECT_FALSE(data_->HasBackgroundThread());
  data_->SetAutoRetrieve(false);
  data_->SetAutoRetrieve(true);
  EXPECT_FALSE(data_->HasBackgroundThread());
}

}  // namespace
}  // namespace MRTTAV
