// The policy questions and the server's policy part, over a real store.
#include "framework/tracking/msg_policy.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/tracking/policy_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using testing::PolicyList;

// A server answer as the retrieval engine hands it over: the policy part first
// of four parts of a multipart document.
std::string Response(const std::string& part) {
  // Builds the retrieval engine's answer: an XML declaration, a multipart root, and the given part
  // as its first content.
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n" + part +
         "\n\n\n\n</multipart>";
}

// status_attribute is passed with its leading space, or empty to leave out the status entirely.
std::string PolicyPart(const std::string& status_attribute, const std::string& policies) {
  return "<response type=\"message_policy\" version=\"1\"" + status_attribute +
         "><messagepolicies>" + policies + "</messagepolicies></response>";
}

class MsgPolicyTest : public testing::PolicyTest {
 protected:
  // A user file holding one policy of the type with the value.
  void LoadUserValue(const std::string& type, const std::string& value) {
    // Reloads the fixture store with a user file holding one unstamped policy. type and value are
    // pasted in unescaped, so they must not contain XML special characters.
    LoadFiles(PolicyList("<policy type=\"" + type + "\" value=\"" + value + "\"/>"), std::nullopt,
              std::nullopt);
  }

  // The policy object reads and writes through the fixture's store, so LoadFiles also changes what
  // it sees.
  CMsgPolicy policy_{&store_};
};

using Question = bool (CMsgPolicy::*)();

// Pairs a question method with the policy type it is expected to read.
struct NamedQuestion {
  const char* name;
  Question question;
  const char* type;
};

// IsCommunicationEnabled is left out because it answers differently: on an empty value it writes a
// default and returns false.
const NamedQuestion kRequestQuestions[] = {
    {"auto update", &CMsgPolicy::IsAutoUpdateEnabled, "auto_update"},
    {"message tracking", &CMsgPolicy::IsMessageTrackingEnabled,
     "communication_request_type_message_tracking"},
    {"feature usage", &CMsgPolicy::IsFeatureUsageTrackingEnabled,
     "communication_request_type_feature_usage_track"},
    {"file information", &CMsgPolicy::IsFileTrackingEnabled, "communication_request_type_ft"},
};

// With no files at all, each of the four request questions answers true, and the buffer read
// returns true with size 0 and an empty string.
TEST_F(MsgPolicyTest, NoPolicyFilesAtAll) {
  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  for (const auto& row : kRequestQuestions) {
    SCOPED_TRACE(row.name);
    wchar_t buffer[8] = L"x";
    size_t size = 8;
    EXPECT_TRUE(policy_.GetPolicy(WStringEx::FromUtf8(row.type), buffer, size));
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(buffer, L"");
    EXPECT_TRUE((policy_.*row.question)());
  }
  // These questions only read, so no user folder has been created.
  EXPECT_FALSE(fs::exists(UserFile().parent_path()));

  // The first call finds no value, stores "opt-in" in the user file stamped with the clock (1000),
  // and still answers false.
  EXPECT_FALSE(policy_.IsCommunicationEnabled()) << "the first time";
  const auto stored = ReadStored(UserFile(), L"communication_option");
  EXPECT_TRUE(stored.found);
  EXPECT_EQ(stored.value, L"opt-in");
  EXPECT_EQ(stored.timestamp, L"1000");
  EXPECT_FALSE(fs::exists(MachineFile()));
  // The stored default makes every later call answer true.
  EXPECT_TRUE(policy_.IsCommunicationEnabled()) << "from then on";
}

// Disabling one type must turn off exactly the question paired with it; row identity is compared
// by address.
TEST_F(MsgPolicyTest, EachQuestionReadsItsOwnType) {
  for (const auto& asked : kRequestQuestions) {
    for (const auto& stored : kRequestQuestions) {
      SCOPED_TRACE(std::string(asked.name) + " asked, " + stored.name + " disabled");
      LoadUserValue(stored.type, "disable");
      EXPECT_EQ((policy_.*asked.question)(), &asked != &stored);
    }
  }
}

// "opt-out" and "disable", in any case, turn a policy off, but only "opt-out" stops communication.
// An empty value leaves a policy on, while for communication it answers false and writes the
// default. The 260-character value counts as unreadable, yet it is not treated as empty:
// communication stays on and the stored value is kept.
TEST_F(MsgPolicyTest, PolicyValues) {
  struct Case {
    const char* name;
    std::string value;
    bool enabled;        // IsPolicyEnabled
    bool communication;  // IsCommunicationEnabled
  };
  const Case kCases[] = {
      {"empty", "", true, false},
      {"opt-out", "opt-out", false, false},
      {"opt-out in capitals", "OPT-OUT", false, false},
      {"disable", "disable", false, true},
      {"disable, mixed case", "Disable", false, true},
      {"opt-in", "opt-in", true, true},
      {"anything else", "maybe", true, true},
      {"opt-out with a blank", " opt-out", true, true},
      {"259 characters", "opt-out" + std::string(252, 'x'), true, true},
      {"260 characters: cannot be read", "opt-out" + std::string(253, 'x'), true, true},
      {"far longer", std::string(5000, 'x'), true, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each check reloads the files so that only this value is present.
    LoadUserValue("auto_update", row.value);
    EXPECT_EQ(policy_.IsPolicyEnabled(L"auto_update"), row.enabled);
    LoadUserValue("communication_option", row.value);
    EXPECT_EQ(policy_.IsCommunicationEnabled(), row.communication);
    // Only an empty value is replaced by the default.
    EXPECT_EQ(ReadStored(UserFile(), L"communication_option").value,
              row.value.empty() ? L"opt-in" : WStringEx::FromUtf8(row.value));
  }
}

// A policy part is accepted only with type message_policy and a status of "ok" in any case.
// Accepted policies are written to the machine file, except a communication_option of opt-in; a
// policy without a value is stored as empty, one without a type is skipped, and the user file is
// never written.
TEST_F(MsgPolicyTest, ApplyServerPolicies) {
  struct Case {
    const char* name;
    std::string response;
    bool result;
    // An empty map means the machine file must not exist afterwards.
    std::map<std::wstring, std::wstring> machine;  // type -> value; empty: no file
  };
  const std::string kOptOut = R"(<policy type="communication_option" value="opt-out"/>)";
  const Case kCases[] = {
      {"opt-out is stored", Response(PolicyPart(" status=\"ok\"", kOptOut)), true,
       {{L"communication_option", L"opt-out"}}},
      {"the status ignores case", Response(PolicyPart(" status=\"OK\"", kOptOut)), true,
       {{L"communication_option", L"opt-out"}}},
      {"opt-in from the server is not stored",
       Response(PolicyPart(" status=\"ok\"",
                           R"(<policy type="communication_option" value="Opt-In"/>)")),
       true, {}},
      {"other types are stored whatever their value",
       Response(PolicyPart(" status=\"Ok\"",
                           R"(<policy type="auto_update" value="opt-in"/>)"
                           R"(<policy type="custom" value="opt-in"/>)"
                           R"(<policy type="novalue"/><policy value="notype"/>)")),
       true, {{L"auto_update", L"opt-in"}, {L"custom", L"opt-in"}, {L"novalue", L""}}},
      {"a status other than ok stores nothing",
       Response(PolicyPart(" status=\"error\"", kOptOut)), false, {}},
      {"no status", Response(PolicyPart("", kOptOut)), false, {}},
      {"no policy part",
       Response("<response type=\"messages\" status=\"ok\"><messagepolicies>" + kOptOut +
                "</messagepolicies></response>"),
       false, {}},
      {"not XML", "<multipart><response type=\"message_policy\" status=\"ok\">", false, {}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    LoadFiles(std::nullopt, std::nullopt, std::nullopt);
    // ApplyServerPolicies returns false for a missing or non-ok status, a missing policy part, or
    // input that is not XML.
    EXPECT_EQ(policy_.ApplyServerPolicies(WStringEx::FromUtf8(row.response)), row.result);
    EXPECT_EQ(fs::exists(MachineFile()), !row.machine.empty());
    for (const auto& [type, value] : row.machine) {
      SCOPED_TRACE(type);
      const auto stored = ReadStored(MachineFile(), type);
      EXPECT_TRUE(stored.found);
      EXPECT_EQ(stored.value, value);
      // A new policy whose value is empty changes nothing the server could
      // count as news, so it keeps the empty timestamp of a new element.
      EXPECT_EQ(stored.timestamp, value.empty() ? L"" : L"1000");
    }
    // The policy without a type attribute was not stored under an empty type.
    EXPECT_FALSE(ReadStored(MachineFile(), L"").found);
    EXPECT_FALSE(fs::exists(UserFile()));
  }
}

// Turn by turn: 1000, the default opt-in goes to the user file; 2000, the server's opt-out goes to
// the machine file and, being later, wins; 3000, the user's opt-in wins; 4000, the same opt-out
// again matches the stored value, keeps stamp 2000 and so still loses to 3000.
TEST_F(MsgPolicyTest, UserAndServerTakeTurns) {
  const std::wstring kServerOptOut = WStringEx::FromUtf8(Response(PolicyPart(
      " status=\"ok\"", R"(<policy type="communication_option" value="opt-out"/>)")));
  LoadFiles(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(policy_.IsCommunicationEnabled());  // stores the default opt-in at 1000
  now_ = 2000;
  ASSERT_TRUE(policy_.ApplyServerPolicies(kServerOptOut));
  EXPECT_FALSE(policy_.IsCommunicationEnabled()) << "the server's later opt-out";

  now_ = 3000;
  ASSERT_TRUE(policy_.SetPolicy(L"communication_option", L"opt-in", false));
  EXPECT_TRUE(policy_.IsCommunicationEnabled()) << "the user's later opt-in";

  now_ = 4000;
  ASSERT_TRUE(policy_.ApplyServerPolicies(kServerOptOut));
  EXPECT_TRUE(policy_.IsCommunicationEnabled()) << "the same server answer again changes nothing";
  // The repeated answer left the machine stamp untouched.
  EXPECT_EQ(ReadStored(MachineFile(), L"communication_option").timestamp, L"2000");
}

// Without a store, reads and writes fail, yet every question answers true. Communication is on
// too, unlike a store with no files, and ApplyServerPolicies reports success although it has
// nowhere to write.
TEST_F(MsgPolicyTest, WithoutAStore) {
  CMsgPolicy lonely;
  wchar_t buffer[8] = L"x";
  size_t size = 8;
  EXPECT_FALSE(lonely.GetPolicy(L"auto_update", buffer, size));
  EXPECT_FALSE(lonely.SetPolicy(L"auto_update", L"opt-out", false));
  for (const auto& row : kRequestQuestions) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE((lonely.*row.question)());
  }
  EXPECT_TRUE(lonely.IsCommunicationEnabled());
  EXPECT_TRUE(lonely.ApplyServerPolicies(WStringEx::FromUtf8(Response(PolicyPart(
      " status=\"ok\"", R"(<policy type="communication_option" value="opt-out"/>)")))));

  // A store attached later is used from then on.
  lonely.SetStore(&store_);
  LoadUserValue("auto_update", "opt-out");
  EXPECT_FALSE(lonely.IsAutoUpdateEnabled());
}

// After an unloaded store, the default cannot be written, so, unlike with no files at all, the
// second call is still false.
TEST_F(MsgPolicyTest, AnUnloadedStoreStopsCommunication) {
  LoadFiles(PolicyList(R"(<policy type="communication_option" value="opt-in"/>)"), std::nullopt,
            std::nullopt);
  store_.SetConditionDocument(L"not a document");
  // The read gives nothing and the default cannot be written.
  EXPECT_FALSE(policy_.IsCommunicationEnabled());
  EXPECT_FALSE(policy_.IsCommunicationEnabled());
  // An unreadable value reads as empty, which leaves ordinary policies enabled.
  EXPECT_TRUE(policy_.IsAutoUpdateEnabled());
}

}  // namespace
}  // namespace MRTTAV
