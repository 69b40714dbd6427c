// Inboxer retrieving from tavserver: what lands in the message cache.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSuccess[] = "Successfully retrieved messages.";

// A small PNG-like file: binary bytes, a NUL among them.
const std::string kLogo("\x89PNG\r\n\x1a\n\0\x01\x02\xff logo", 18);

bool Lists(const std::string& messages_xml, const std::string& id) {
  return messages_xml.find("id=\"" + id + "\"") != std::string::npos;
}

using RetrievalTest = InboxerServerTest;

TEST_F(RetrievalTest, InlineContentAndDownloads) {
  const std::string welcome = "<html><body><h1>Gr\xC3\xBC\xC3\x9F" "e</h1></body></html>";
  const std::string tips = "<html><body><img src=\"logo.png\"> Three tips</body></html>";
  WriteMessages(MessagesDocument(
      {InlineMessage("welcome", 1700000000, welcome),
       "<message id=\"tips\" type=\"Info\" modified-timestamp=\"1700000100\"><contents>"
       "<content type=\"body\" localpath=\"tips/body.html\"/></contents><downloads>"
       "<download url=\"/content/p/tips.html\" localpath=\"tips/body.html\"/>"
       "<download url=\"/content/p/logo.png\" localpath=\"tips/logo.png\"/>"
       "</downloads></message>\n"}));
  WriteContent("p/tips.html", tips);
  WriteContent("p/logo.png", kLogo);
  ASSERT_TRUE(StartServer());

  ProgramResult result = RunInboxer();
  EXPECT_EQ(result.out, ExpectedReport() + kSuccess + "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "welcome/body.html"), welcome);
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "tips/body.html"), tips);
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "tips/logo.png"), kLogo);
  const std::string stored = ReadFileBytes(CacheMessages() / "Messages.xml");
  EXPECT_TRUE(Lists(stored, "welcome"));
  EXPECT_TRUE(Lists(stored, "tips"));
  // The connectivity check, one post, the two downloads.
  const std::vector<std::string> requests = RecordedRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[0].find(" GET / 200"), std::string::npos);
  EXPECT_NE(requests[1].find(" POST /servlet/MessageCenterServer 200"), std::string::npos);
  EXPECT_NE(requests[2].find(" GET /content/p/"), std::string::npos);
  EXPECT_NE(requests[3].find(" GET /content/p/"), std::string::npos);
  EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
}

// The console's product context exists for a moment without an identity (before
// the command line's identifiers are applied): nothing may be written for it, such
// as a policy file in a product folder "_" that no product owns.
TEST_F(RetrievalTest, NothingIsWrittenForTheContextWithoutIdentity) {
  WriteLanguageSettings("[policies]\nauto_update = opt-out\nmessage_tracking = opt-in\n");
  WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome")}));
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(LastLine(RunInboxer().out), kSuccess);
  for (const char* root : {"common", "user"}) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(fs::exists(root_.path() / root / "Mirat/Messages/_"));
  }
  EXPECT_TRUE(fs::exists(root_.path() / "user/Mirat/Messages/1111_2222"));
}

// A user's first full retrieval starts from the preloaded messages: those the
// server still lists stay, a newer version from the server replaces the
// preloaded one, and one the server no longer lists goes.
TEST_F(RetrievalTest, PreloadedThenFullRetrieval) {
  WritePreload(MessagesDocument({InlineMessage("getting-started", 100, "start here"),
                                 InlineMessage("news", 100, "old news")}));
  WriteMessages(MessagesDocument(
      {InlineMessage("welcome", 100, "welcome"), InlineMessage("news", 200, "new news")}));
  WriteLanguageSettings("[response]\nmessagelist = welcome, news, getting-started\n");
  ASSERT_TRUE(StartServer());

  ProgramResult preloaded = RunInboxer({"-p"});
  EXPECT_EQ(preloaded.out, ExpectedReport(true) + kSuccess + "\n");
  EXPECT_EQ(ReadFileBytes(PreloadedMessages() / "news/body.html"), "old news");
  EXPECT_FALSE(fs::exists(LanguageFolder()));
  const FolderSnapshot preloaded_cache = SnapshotFolder(PreloadedLanguageFolder());

  ProgramResult full = RunInboxer();
  EXPECT_EQ(LastLine(full.out), kSuccess);
  std::string stored = ReadFileBytes(CacheMessages() / "Messages.xml");
  EXPECT_TRUE(Lists(stored, "welcome"));
  EXPECT_TRUE(Lists(stored, "getting-started"));
  EXPECT_NE(stored.find("modified-timestamp=\"200\""), std::string::npos);
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "getting-started/body.html"), "start here");
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "news/body.html"), "new news");
  EXPECT_EQ(SnapshotFolder(PreloadedLanguageFolder()), preloaded_cache);

  WriteLanguageSettings("[response]\nmessagelist = welcome, news\n");
  ProgramResult again = RunInboxer();
  EXPECT_EQ(LastLine(again.out), kSuccess);
  stored = ReadFileBytes(CacheMessages() / "Messages.xml");
  EXPECT_TRUE(Lists(stored, "news"));
  EXPECT_FALSE(Lists(stored, "getting-started"));
}

// Each run's cache holds what the server offers now: an updated message has its
// new content, a message the server dropped is gone with its files.
TEST_F(RetrievalTest, CatalogChangesBetweenRuns) {
  WriteMessages(MessagesDocument({InlineMessage("keep", 10, "kept"),
                                  InlineMessage("update", 10, "first version"),
                                  InlineMessage("drop", 10, "soon gone")}));
  ASSERT_TRUE(StartServer());
  ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
  ASSERT_EQ(ReadFileBytes(CacheMessages() / "drop/body.html"), "soon gone");

  WriteMessages(MessagesDocument({InlineMessage("keep", 10, "kept"),
                                  InlineMessage("update", 20, "second version, longer")}));
  ProgramResult result = RunInboxer();
  EXPECT_EQ(LastLine(result.out), kSuccess);
  const std::string stored = ReadFileBytes(CacheMessages() / "Messages.xml");
  EXPECT_TRUE(Lists(stored, "keep"));
  EXPECT_TRUE(Lists(stored, "update"));
  EXPECT_FALSE(Lists(stored, "drop"));
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "update/body.html"), "second version, longer");
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "keep/body.html"), "kept");
  EXPECT_FALSE(fs::exists(CacheMessages() / "drop"));
}

TEST_F(RetrievalTest, Redirects) {
  struct Case {
    const char* name;
    const char* version;
  };
  const Case kCases[] = {{"version 2", "v2"}, {"version 3", "v3"}};
  WriteMessages(MessagesDocument({InlineMessage("redirected", 5, "via a redirect"),
                                  DownloadMessage("fetched", 5, "r/page.html")}));
  WriteContent("r/page.html", "downloaded page");
  ASSERT_TRUE(StartServer());
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteLanguageSettings(std::string("[response]\nredirect = ") + row.version + "\n");
    const size_t before = RecordedRequests().size();
    ProgramResult result = RunInboxer();
    EXPECT_EQ(LastLine(result.out), kSuccess);
    EXPECT_EQ(ReadFileBytes(CacheMessages() / "redirected/body.html"), "via a redirect");
    EXPECT_EQ(ReadFileBytes(CacheMessages() / "fetched/body.html"), "downloaded page");
    // The post's answer only named the document, which came by a GET.
    const std::vector<std::string> requests = RecordedRequests();
    const std::string want = std::string("GET /responses/messages.xml?license=1111&source=2222"
                                         "&language=en&version=") + (row.version + 1);
    bool fetched = false;
    for (size_t i = before; i < requests.size(); ++i) {
      fetched = fetched || requests[i].find(want) != std::string::npos;
    }
    EXPECT_TRUE(fetched);
  }
}

}  // namespace
}  // namespace MRTTAV::testing
