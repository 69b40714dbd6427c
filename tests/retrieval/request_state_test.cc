// The request state: server URL, launch counter, request version, policy parts.
#include <string>

#include <gtest/gtest.h>

#include "tav/message_servers.h"
#include "tav/registry.h"
#include "framework/retrieval/request_state.h"
#include "tests/retrieval/request_fixture.h"

namespace MRTTAV {
namespace {

using testing::kProductKey;

// The same value name is read from the user hive and from the machine hive; the cases below write
// it in one, both or neither of them.
constexpr wchar_t kUrlValue[] = L"MessageServerURL";

using RequestStateTest = testing::RequestTest;

// Each row describes one registry setup: an empty user or machine field means that value is
// absent, and an empty want means GetMessageServerUrl must fall back to DefaultMessageServerUrl().
TEST_F(RequestStateTest, ServerUrlLookup) {
  const std::wstring long259 = L"http://x/" + std::wstring(250, L'a');  // 259 characters
  struct Case {
    const char* name;
    std::wstring user;     // empty: not written
    std::wstring machine;  // empty: not written
    std::wstring want;     // empty: the default URL
  };
  const Case kCases[] = {
      {"user wins", L"http://user/", L"http://machine/", L"http://user/"},
      {"machine when the user has none", L"", L"http://machine/", L"http://machine/"},
      {"default when neither has one", L"", L"", L""},
      {"259 characters count", long259, L"http://machine/", long259},
      {"260 characters do not", long259 + L"a", L"http://machine/", L"http://machine/"},
      {"too long in both", long259 + L"a", long259 + L"b", L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The loop reuses one key, so both values are deleted before each row; without this, a URL
    // written by an earlier row would still be found.
    RegDeleteValueExisting(HKEY_CURRENT_USER, kProductKey, kUrlValue);
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kProductKey, kUrlValue);
    if (!row.user.empty()) {
      ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kProductKey, kUrlValue, row.user));
    }
    if (!row.machine.empty()) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, kUrlValue, row.machine));
    }
    EXPECT_EQ(GetMessageServerUrl(kProductKey),
              row.want.empty() ? DefaultMessageServerUrl() : WStringEx(row.want));
  }
}

// Neither value counts here: an empty user string does not win over the machine one, and the
// machine value is a number, not text, so the default is expected.
TEST_F(RequestStateTest, EmptyUserUrlFallsBackAndANumberIsNoUrl) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kProductKey, kUrlValue, L""));
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kProductKey, kUrlValue, 5));
  EXPECT_EQ(GetMessageServerUrl(kProductKey), DefaultMessageServerUrl());
}

// The counter lives in the msgsys subkey of the user hive, which must not exist before the first
// increment; reading it then gives 0. After two increments both the reader and the raw stored
// number give 2, and a reset brings the reader back to 0.
TEST_F(RequestStateTest, LaunchCounter) {
  const WStringEx msgsys = WStringEx(kProductKey) + L"\\msgsys";
  EXPECT_EQ(ReadMsgSysLaunches(kProductKey), 0);
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, msgsys).ok());
  IncrementMsgSysLaunches(kProductKey);
  IncrementMsgSysLaunches(kProductKey);
  EXPECT_EQ(ReadMsgSysLaunches(kProductKey), 2);
  uint32_t stored = 0;
  ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, msgsys, L"Launches", stored));
  EXPECT_EQ(stored, 2u);
  ResetMsgSysLaunches(kProductKey);
  EXPECT_EQ(ReadMsgSysLaunches(kProductKey), 0);
  // The product's own launch counter is another value.
  EXPECT_FALSE(RegReadNumber(HKEY_CURRENT_USER, kProductKey, L"Launches", stored));
}

// With no value the request version reads as 3; a machine number, even 0, is taken as it is, while
// a text value is ignored and 3 comes back.
TEST_F(RequestStateTest, RequestVersion) {
  EXPECT_EQ(ReadRequestVersion(kProductKey), 3u);
  SetMachineNumber(L"RequestVersion", 2);
  EXPECT_EQ(ReadRequestVersion(kProductKey), 2u);
  SetMachineNumber(L"RequestVersion", 0);
  EXPECT_EQ(ReadRequestVersion(kProductKey), 0u);
  SetMachineText(L"RequestVersion", L"1");  // a text is no number
  EXPECT_EQ(ReadRequestVersion(kProductKey), 3u);
}

// A plain TEST, since neither string needs the registry or the product folders. The wrapper puts
// the XML declaration and the multipart opening in front of the given part and four newlines after
// it.
TEST(RequestState, PolicyRequestAndWrapper) {
  EXPECT_EQ(GetPolicyRequest(), L"<request version=\"1\" type=\"message_policy\" />\n");
  EXPECT_EQ(WrapPolicyResponse(L"<response type=\"message_policy\"/>"),
            L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n"
            L"<response type=\"message_policy\"/>\n\n\n\n</multipart>");
}

}  // namespace
}  // namespace MRTTAV
