// The parts of a response beside the messages, from a server that answers with
// exactly the document a test gives: tracking ids and the policy part.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::ReadFileBytes;
using ::MRTTAV::testing::TestHttpServer;

// Sent before every test's own parts, so each response holds one valid message list with the
// single id a1 and the retrieval can succeed whatever the parts beside it say.
constexpr char kMessagesPart[] =
    "<response type=\"messages\" version=\"3\" status=\"ok\"><messages>"
    "<message id=\"a1\" modified-timestamp=\"1\"/></messages>"
    "<messagelist><message id=\"a1\"/></messagelist></response>";

// SetUp starts the in-process server and points the engine at it before any retrieval; each test
// then chooses the answer with Serve.
class ResponsePartsTest : public EngineTest {
 protected:
  // The handler captures the body by value, so calling Serve again between retrievals changes only
  // what later retrievals receive.
  void Serve(const std::string& parts) {
    const std::string body = std::string("<multipart>") + kMessagesPart + parts + "</multipart>";
    server_.SetHandler([body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "text/xml");
    });
  }
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(server_.Start());
    UseServer(server_.Url(::MRTTAV::testing::kServletPath));
  }
  void TearDown() override {
    EngineTest::TearDown();
    server_.Stop();
  }
  // The machine-wide policy file; comparing its bytes shows whether a retrieval rewrote the
  // policies.
  fs::path MachinePolicyFile() const {
    return Path(data_->GetMainCore()->GetMachinePolicyFolder()) / "Message.policy";
  }
  static WStringEx UserText(const WStringEx& name) {
    return RegReadString(HKEY_CURRENT_USER, kProductKey, name);
  }

  TestHttpServer server_;
};

// The rows show that the trial id is stored only when the ibr id comes with it, and that an absent
// value reads back as empty text.
TEST_F(ResponsePartsTest, TrackingIdsAreStoredOnlyWithTheIbrId) {
  struct Case {
    const char* name;
    const char* tracking_ids;
    const wchar_t* want_ibr;
    const wchar_t* want_trial;
  };
  const Case kCases[] = {
      {"both", "<trackingids ibrtrackingid=\"i-1\" trialtrackingid=\"t-1\"/>", L"i-1", L"t-1"},
      {"ibrtrackingid only", "<trackingids ibrtrackingid=\"i-2\"/>", L"i-2", L""},
      {"trialtrackingid only", "<trackingids trialtrackingid=\"t-3\"/>", L"", L""},
      {"none", "", L"", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Both ids are deleted first, so a row cannot pass on a value stored by the row before it.
    RegDeleteValueExisting(HKEY_CURRENT_USER, kProductKey, L"ibrtrackingid");
    RegDeleteValueExisting(HKEY_CURRENT_USER, kProductKey, L"trialtrackingid");
    Serve(row.tracking_ids);
    // A fresh message data object for each row, reset at its end, so each retrieval starts from a
    // new object.
    data_ = MakeMessageData();
    EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
    EXPECT_EQ(UserText(L"ibrtrackingid"), row.want_ibr);
    EXPECT_EQ(UserText(L"trialtrackingid"), row.want_trial);
    data_.reset();
  }
}

// First a response without a policy part must leave the file exactly as SetPolicy wrote it; then
// one with a policy part must make auto_update "disable" and change the file.
TEST_F(ResponsePartsTest, PoliciesChangeOnlyWithAPolicyPart) {
  Serve("");
  data_ = MakeMessageData();
  ASSERT_TRUE(data_->SetPolicy(L"auto_update", L"opt-in", true));
  const std::string before = ReadFileBytes(MachinePolicyFile());
  // The file must already hold something; otherwise the unchanged comparison after the retrieval
  // would prove nothing.
  ASSERT_NE(before, "");
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  EXPECT_EQ(ReadFileBytes(MachinePolicyFile()), before);

  Serve("<response type=\"message_policy\" status=\"ok\"><messagepolicies>"
        "<policy type=\"auto_update\" value=\"disable\"/></messagepolicies></response>");
  EXPECT_EQ(data_->RetrieveMessages(false, true, false, true, true), CMsgStatus(0));
  wchar_t value[64] = {};
  size_t size = 64;
  ASSERT_TRUE(data_->GetPolicy(L"auto_update", value, size));
  EXPECT_EQ(WStringEx(value), L"disable");
  EXPECT_NE(ReadFileBytes(MachinePolicyFile()), before);
}

}  // namespace
}  // namespace MRTTAV
