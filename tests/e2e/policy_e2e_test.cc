// Inboxer and the message policies: what the server sends is stored where a
// product with the same license and source reads it, and steers the next request.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSuccess[] = "Successfully retrieved messages.";

class PolicyTest : public InboxerServerTest {
 protected:
  // "Message.policy" of the product below the all-users ("common") or the user's
  // ("user") application data.
  fs::path PolicyFile(const char* data) const {
    return root_.path() / data / "Mirat/Messages" / (std::string(kLicense) + "_" + kSource) /
           "Message.policy";
  }

  // The body of the `index`-th post the server received (from 0).
  std::string Post(size_t index) const {
    const std::vector<fs::path> posts = RecordedPosts();
    return index < posts.size() ? ReadFileBytes(posts[index]) : std::string();
  }

  static std::string PolicyList(const std::string& policies) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<policylist version=\"1\">" + policies +
           "</policylist>\n";
  }
  static std::string Policy(const std::string& type, const std::string& value,
                            const std::string& timestamp) {
    return "<policy type=\"" + type + "\" value=\"" + value + "\" when=\"\" timestamp=\"" +
           timestamp + "\"/>";
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(PolicyTest, TheServersPoliciesAreStoredAndSteerTheNextRequest) {
  WriteLanguageSettings(
      "[policies]\n"
      "auto_update = opt-out\n"
      "communication_request_type_message_tracking = disable\n"
      "acme_banner = shown\n"
      "communication_option = opt-in\n");
  WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome")}));
  ASSERT_TRUE(StartServer());
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);

  // The server's policies go to the all-users file, a product's own type
  // included; an "opt-in" to communication is never taken from the server.
  const std::string machine = ReadFileBytes(PolicyFile("common"));
  EXPECT_TRUE(Has(machine, "type=\"auto_update\" value=\"opt-out\"")) << machine;
  EXPECT_TRUE(Has(machine, "type=\"communication_request_type_message_tracking\" value=\"disable\""))
      << machine;
  EXPECT_TRUE(Has(machine, "type=\"acme_banner\" value=\"shown\"")) << machine;
  EXPECT_FALSE(Has(machine, "communication_option")) << machine;
  // The retrieval's own check records the user's default choice.
  const std::string user = ReadFileBytes(PolicyFile("user"));
  EXPECT_TRUE(Has(user, "type=\"communication_option\" value=\"opt-in\"")) << user;
  for (const char* data : {"common", "user"}) {
    EXPECT_FALSE(fs::exists(root_.path() / data / "Mirat/Messages/_")) << data;
  }

  // The first request knew no policy yet; the next one follows the server's.
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  const std::string first = Post(0);
  const std::string second = Post(1);
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(Has(first, "autoupdate=\"true\"")) << first;
  EXPECT_TRUE(Has(first, "type=\"message_tracking\"")) << first;
  EXPECT_TRUE(Has(second, "autoupdate=\"false\"")) << second;
  EXPECT_FALSE(Has(second, "type=\"message_tracking\"")) << second;
  EXPECT_TRUE(Has(second, "type=\"message_policy\"")) << second;
}

// The user's and the all-users' policy of a type compete by their timestamps,
// the user's winning a tie; the request of each run shows the outcome.
TEST_F(PolicyTest, TheLaterChoiceWinsAndTheUsersOnATie) {
  WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome")}));
  ASSERT_TRUE(StartServer());
  struct Case {
    const char* name;
    const char* machine_timestamp;
    const char* user_timestamp;
    const char* autoupdate;  // in the request: the user's "opt-in" or the machine's "opt-out"
  };
  const Case kCases[] = {
      {"the same second: the user's", "1700000000", "1700000000", "true"},
      {"the machine's later", "1700000001", "1700000000", "false"},
      {"the user's later", "1700000000", "1700000001", "true"},
  };
  size_t run = 0;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(PolicyFile("common"),
                   PolicyList(Policy("auto_update", "opt-out", row.machine_timestamp)));
    WriteFileBytes(PolicyFile("user"),
                   PolicyList(Policy("auto_update", "opt-in", row.user_timestamp) +
                              Policy("communication_option", "opt-in", "1")));
    ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
    const std::string request = Post(run++);
    EXPECT_TRUE(Has(request, std::string("autoupdate=\"") + row.autoupdate + "\"")) << request;
  }
}

}  // namespace
}  // namespace MRTTAV::testing
