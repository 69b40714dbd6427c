// The copy of the result to a destination folder (-d), and the communication
// dumps a product switches on in its registry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSuccess[] = "Successfully retrieved messages.";

// Every test here expects this final output line on a successful retrieval.
class CopyAndDumpsTest : public InboxerServerTest {
 protected:
  // Each test starts with a catalog holding an inline message and one whose page is downloaded
  // from c/page.html, plus a preload catalog of one message, so copies and dumps have real content
  // to carry.
  CopyAndDumpsTest() {
    WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome"),
                                    DownloadMessage("page", 1, "c/page.html")}));
    WritePreload(MessagesDocument({InlineMessage("starter", 1, "preloaded starter")}));
    WriteContent("c/page.html", "a downloaded page");
  }
};

// The destination's language sub-folder holds exactly the language folder
// retrieved into; what an earlier copy left there is gone. The destination's
// name keeps its case.
TEST_F(CopyAndDumpsTest, CopyToDestination) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    bool preloaded;
  };
  // The -p run retrieves the preloaded catalog, so its copy is compared with the preloaded
  // language folder rather than the normal one.
  const Case kCases[] = {
      {"all messages", {}, false},
      {"preloaded messages", {"-p"}, true},
  };
  ASSERT_TRUE(StartServer());
  const fs::path destination = root_.path() / "Shared Copy";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Seeded before every row: the equality check below proves the copy removed these stale files,
    // and the "de" folder proves other languages are left alone.
    WriteFolder(destination / "en", {{"stale.txt", "left by an earlier copy"},
                                     {"MessageCache2/Messages/old.html", "old"}});
    WriteFolder(destination / "de", {{"other.txt", "another language"}});
    std::vector<std::string> switches = row.switches;
    // The path follows -d with no space; the destination's space and capitals test that the name
    // reaches the copy unchanged.
    switches.push_back("-d" + destination.string());

    ProgramResult result = RunInboxer(switches);
    EXPECT_EQ(LastLine(result.out), kSuccess);
    const FolderSnapshot retrieved = SnapshotFolder(row.preloaded ? PreloadedLanguageFolder() : LanguageFolder());
    // Without this, two empty folders would compare equal and pass.
    ASSERT_FALSE(retrieved.empty());
    EXPECT_EQ(SnapshotFolder(destination / "en"), retrieved);
    EXPECT_EQ(ReadFileBytes(destination / "de/other.txt"), "another language");
  }
}

TEST_F(CopyAndDumpsTest, FailedRunCopiesNothing) {
  // The server answers with invalid XML, so retrieval fails; the snapshot taken before the run
  // shows the destination was not touched.
  WriteLanguageSettings("[fault]\nmode = invalid-xml\n");
  ASSERT_TRUE(StartServer());
  const fs::path destination = root_.path() / "out";
  WriteFolder(destination / "en", {{"earlier.txt", "an earlier copy"}});
  const FolderSnapshot before = SnapshotFolder(destination);

  ProgramResult result = RunInboxer({"-d" + destination.string()});
  EXPECT_EQ(LastLine(result.out), "Error: Message retrieval failed - Response is invalid XML");
  EXPECT_EQ(SnapshotFolder(destination), before);
}

// CommunicationDump under the product key: the request as sent and the server's
// answer land in the temporary folder.
TEST_F(CopyAndDumpsTest, CommunicationDumps) {
  // Written before the run so Inboxer finds the switch under its product key in HKEY_CURRENT_USER.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, L"SOFTWARE\\Mirat\\Inboxer",
                             L"CommunicationDump", L"Enabled"));
  ASSERT_TRUE(StartServer());
  ProgramResult result = RunInboxer();
  EXPECT_EQ(LastLine(result.out), kSuccess);

  const std::vector<fs::path> posts = RecordedPosts();
  // Exactly one request was posted, so the request dump must match it byte for byte.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(ReadFileBytes(root_.path() / "tmp/RequestDump.txt"), ReadFileBytes(posts[0]));
  const std::string answer = ReadFileBytes(root_.path() / "tmp/ServerDump1.txt");
  EXPECT_NE(answer.find("<response type=\"messages\""), std::string::npos);
  EXPECT_NE(answer.find("id=\"welcome\""), std::string::npos);
}

TEST_F(CopyAndDumpsTest, NoDumpsUnlessEnabled) {
  ASSERT_TRUE(StartServer());
  ProgramResult result = RunInboxer();
  EXPECT_EQ(LastLine(result.out), kSuccess);
  // Without the registry value, neither dump file is created.
  EXPECT_FALSE(fs::exists(root_.path() / "tmp/RequestDump.txt"));
  EXPECT_FALSE(fs::exists(root_.path() / "tmp/ServerDump1.txt"));
}

}  // namespace
}  // namespace MRTTAV::testing
