// What Inboxer reports reaches the product team: views and clicks recorded on the
// client, reported by the built Inboxer to the built tavserver, stored, and shown by
// "tavserver report". A report the server cannot store is not acknowledged, so the
// client reports the same counts again; a post repeated after its answer was lost
// counts once.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>
#include <vector>

#include "database/sql.h"
#include "tav/registry.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

constexpr wchar_t kTracking[] = L"SOFTWARE\\Mirat\\Inboxer\\msgtracking";
constexpr char kSuccess[] = "Successfully retrieved messages.";

class TrackingTest : public InboxerServerTest {
 protected:
  void Record(const wchar_t* source, const wchar_t* action, int times) {
    tools::SystemPtr system = OpenProduct();
    ASSERT_TRUE(system);
    for (int i = 0; i < times; ++i) system->RecordEvent(L"welcome", source, action);
  }

  // The unreported count the client keeps for welcome's source and action.
  uint32_t Unreported(const std::wstring& source_and_action) {
    uint32_t count = 0;
    RegReadNumber(HKEY_CURRENT_USER, std::wstring(kTracking) + L"\\welcome\\" + source_and_action,
                  L"Count", count);
    return count;
  }

  // "tavserver report --format csv" of the catalog's store: the action lines of
  // welcome for all versions ("source,action,count"), and its installs.
  std::vector<std::string> ReportedActions(std::string* installs = nullptr) {
    ServerProcess report;
    int exit_code = -1;
    std::string out;
    EXPECT_TRUE(report.Run({"report", "--catalog", catalog_.string(), "--format", "csv"},
                           root_.path() / "report.err", &exit_code, &out));
    EXPECT_EQ(exit_code, 0) << ReadFileBytes(root_.path() / "report.err");
    std::vector<std::string> actions;
    size_t start = 0;
    while (start < out.size()) {
      const size_t end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      start = end == std::string::npos ? out.size() : end + 1;
      std::vector<std::string> cells;
      size_t from = 0;
      for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
        cells.push_back(line.substr(from, comma - from));
      }
      cells.push_back(line.substr(from));
      if (cells.size() < 10 || cells[3] != "welcome") continue;
      if (cells[0] == "message_action") actions.push_back(cells[5] + "," + cells[6] + "," + cells[7]);
      if (cells[0] == "message" && installs) *installs = cells[8];
    }
    return actions;
  }

  std::string Database() const { return (catalog_ / "data" / "tracking.db").string(); }
};

TEST_F(TrackingTest, ViewsAndClicksAreCountedOnceAndKeptUntilStored) {
  WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome")}));
  ASSERT_TRUE(StartServer());
  Record(L"Center", L"View", 2);
  Record(L"Center", L"Click", 1);

  // First contact: the server hands out the install's cookies and keeps nothing
  // yet, so the client keeps its counts.
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  EXPECT_EQ(Unreported(L"Center\\View"), 2u);
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  EXPECT_EQ(Unreported(L"Center\\View"), 0u);
  EXPECT_EQ(Unreported(L"Center\\Click"), 0u);
  std::string installs;
  EXPECT_EQ(ReportedActions(&installs), (std::vector<std::string>{"Center,Click,1", "Center,View,2"}));
  EXPECT_EQ(installs, "1");

  // The answer of that post was lost after the server stored it: the client posts
  // the very same body again, and it counts once.
  const std::vector<std::filesystem::path> posts = RecordedPosts();
  ASSERT_FALSE(posts.empty());
  httplib::Client client(server_.base_url());
  httplib::Result again = client.Post("/servlet/MessageCenterServer", ReadFileBytes(posts.back()),
                                      "text/xml");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_NE(again->body.find("type=\"message_tracking\" status=\"ok\""), std::string::npos)
      << again->body;
  EXPECT_EQ(ReportedActions(), (std::vector<std::string>{"Center,Click,1", "Center,View,2"}));

  // The store refuses writes: the post is answered without "ok" and the client
  // keeps the view for the next retrieval.
  Record(L"Center", L"View", 1);
  auto admin = platform::sql::Open(Database());
  ASSERT_TRUE(admin.ok()) << admin.status();
  ASSERT_TRUE((*admin)->Execute("CREATE TRIGGER broken BEFORE INSERT ON message_actions BEGIN"
                                " SELECT RAISE(ABORT, 'disk trouble'); END", {}).ok());
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  EXPECT_EQ(Unreported(L"Center\\View"), 1u);
  EXPECT_EQ(ReportedActions(), (std::vector<std::string>{"Center,Click,1", "Center,View,2"}));
  EXPECT_NE(ReadFileBytes(root_.path() / "tavserver.err").find("tracking of 1111_2222 not kept"),
            std::string::npos);

  ASSERT_TRUE((*admin)->Execute("DROP TRIGGER broken", {}).ok());
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  EXPECT_EQ(Unreported(L"Center\\View"), 0u);
  EXPECT_EQ(ReportedActions(), (std::vector<std::string>{"Center,Click,1", "Center,View,3"}));
}

}  // namespace
}  // namespace MRTTAV::testing
