// Inboxer against a server that attacks it: one row per attack that once did harm
// and per one that never did, so that none comes back. Every row starts from the
// messages of a good run; the run must end as the row says, within the product's
// bounds (1 MiB, 2 s per exchange here), and leave those messages byte for byte,
// with nothing beside the language folder and no response file behind.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"
#include "tests/support/hostile_http_server.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kSuccess[] = "Successfully retrieved messages.";
constexpr char kFailure[] = "Error: Message retrieval failed - ";
constexpr char kNoResponse[] = "No response from server";
constexpr char kInvalidXml[] = "Response is invalid XML";
constexpr wchar_t kInboxerKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr uint32_t kSizeLimit = 1024 * 1024;
constexpr char kServlet[] = "/servlet/MessageCenterServer";

std::string Ok(const std::string& body) {
  return AnswerHead("200 OK", {"Content-Length: " + std::to_string(body.size())}) + body;
}

// A well-formed response with a message the earlier run did not have.
std::string GoodResponse() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><multipart>"
         "<response type=\"messages\" version=\"1\" status=\"ok\"><messages>"
         "<message id=\"intruder\" modified-timestamp=\"9\"/></messages>"
         "<messagelist ids=\"intruder\"/></response></multipart>";
}

std::string Nested(int depth) {
  std::string text = "<?xml version=\"1.0\"?><multipart>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</multipart>";
}

std::string EntityBomb() {
  std::string text = "<?xml version=\"1.0\"?><!DOCTYPE multipart [<!ENTITY l0 \"lollollol\">";
  for (int i = 1; i <= 9; ++i) {
    text += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&l" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  return text + "]><multipart>&l9;</multipart>";
}

class HostileServerTest : public InboxerServerTest {
 protected:
  void SetUp() override {
    WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome"),
                                    DownloadMessage("page", 1, "f/page.html")}));
    WriteContent("f/page.html", "a downloaded page");
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kInboxerKey, L"MaxResponseSize", kSizeLimit));
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kInboxerKey, L"ExchangeDeadline", 2));
  }

  // Every log file's text, and a fresh start for it.
  void RemoveLogs() const {
    for (const auto& entry : fs::directory_iterator(root_.path() / "tmp")) {
      if (entry.path().filename().string().starts_with("TAVLog")) fs::remove(entry.path());
    }
  }
  std::string LogText() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(root_.path() / "tmp")) {
      if (entry.path().filename().string().starts_with("TAVLog")) text += ReadFileBytes(entry.path());
    }
    return text;
  }

  std::vector<std::string> ResponseFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.path() / "tmp")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("srv") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
  }
};

using Attack = std::function<void(HostileConnection&, int port)>;

struct Row {
  const char* name;
  Attack post;           // the answer to the post
  std::string want_end;  // the last line after kFailure
  std::string want_log;  // a text the log must then hold; empty: none in particular
  int want_posts = 1;      // posts the run sends
  Attack root = nullptr;  // the answer to the connectivity probe; null: a plain 200
};

TEST_F(HostileServerTest, EveryAttackLeavesTheMessagesOfTheRunBefore) {
  const Row kRows[] = {
      {"garbage", [](HostileConnection& c, int) { c.Send(Ok("\x01\xff garbage \x7f<<>>&&")); },
       kInvalidXml, ""},
      {"external entity",
       [](HostileConnection& c, int) {
         c.Send(Ok("<?xml version=\"1.0\"?><!DOCTYPE multipart [<!ENTITY x SYSTEM "
                   "\"file:///etc/passwd\">]><multipart><response type=\"messages\" "
                   "status=\"ok\"><messages>&x;</messages></response></multipart>"));
       },
       kInvalidXml, ""},
      {"entity expansion", [](HostileConnection& c, int) { c.Send(Ok(EntityBomb())); }, kInvalidXml,
       ""},
      {"100,000-level nesting", [](HostileConnection& c, int) { c.Send(Ok(Nested(100000))); },
       kInvalidXml, ""},
      {"redirect loop",
       [](HostileConnection& c, int port) {
         c.Send(AnswerHead("302 Found", {"Location: http://127.0.0.1:" + std::to_string(port) +
                                             kServlet,
                                         "Content-Length: 0"}));
       },
       kNoResponse, "Maximum (10) redirects followed", 11},
      {"redirect to another scheme",
       [](HostileConnection& c, int port) {
         c.Send(AnswerHead("302 Found", {"Location: ftp://127.0.0.1:" + std::to_string(port) +
                                             "/ftp-target",
                                         "Content-Length: 0"}));
       },
       kNoResponse, "Redirect to a scheme other than http or https refused URL: ftp://"},
      {"Content-Length shorter than the body",
       [](HostileConnection& c, int) {
         c.Send(AnswerHead("200 OK", {"Content-Length: 10"}) + GoodResponse());
       },
       kInvalidXml, ""},
      {"connection closed mid-body",
       [](HostileConnection& c, int) {
         c.Send(AnswerHead("200 OK", {"Content-Length: 100000"}) + GoodResponse());
       },
       kNoResponse, ""},
      {"a response larger than the limit",
       [](HostileConnection& c, int) {
         c.Send(AnswerHead("200 OK", {"Connection: close"}) + "<?xml version=\"1.0\"?><multipart>");
         c.SendFiller(8 * kSizeLimit);
       },
       kNoResponse, "Response larger than 1048576 bytes abandoned"},
      {"a response announced larger than the limit",
       [](HostileConnection& c, int) {
         c.Send(AnswerHead("200 OK", {"Content-Length: 2000000000000"}));
         c.SendFiller(8 * kSizeLimit);
       },
       kNoResponse, "Response larger than 1048576 bytes abandoned"},
      {"an error page that floods",
       [](HostileConnection& c, int) {
         c.Send(AnswerHead("500 Oops", {"Connection: close"}));
         c.SendFiller(8 * kSizeLimit);
       },
       kNoResponse, "Response larger than 1048576 bytes abandoned"},
      {"a response that trickles two bytes a second",
       [](HostileConnection& c, int) {
         const std::string body = GoodResponse();
         c.Send(AnswerHead("200 OK", {"Content-Length: " + std::to_string(body.size())}));
         c.Trickle(body, 500ms);
       },
       kNoResponse, "Operation timed out after "},
      {"a redirected response larger than the limit",
       [](HostileConnection& c, int port) {
         c.Send(Ok("<?xml version=\"1.0\"?><multipart><response type=\"messages\" version=\"2\" "
                   "status=\"redirect\"><redirects><redirect url=\"http://127.0.0.1:" +
                   std::to_string(port) + "/flood\"/></redirects></response></multipart>"));
       },
       kNoResponse, "Response larger than 1048576 bytes abandoned"},
      {"a root that accepts and never answers",
       [](HostileConnection& c, int) { c.Send(Ok(GoodResponse())); }, kNoResponse, "", 0,
       [](HostileConnection& c, int) { c.WaitForPeer(); }},
  };
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> port{0};
    std::atomic<int> posts{0};
    std::atomic<int> strays{0};
    HostileHttpServer server([&](const std::string& request, HostileConnection& c) {
      if (request.starts_with(std::string("POST ") + kServlet + " ")) {
        ++posts;
        row.post(c, port);
      } else if (request.starts_with("GET / ")) {
        if (row.root) {
          row.root(c, port);
        } else {
          c.Send(Ok("ok"));
        }
      } else if (request.starts_with("GET /flood ")) {
        c.Send(AnswerHead("200 OK", {"Connection: close"}));
        c.SendFiller(8 * kSizeLimit);
      } else {
        ++strays;  // the ftp target among them
        c.Send(Ok("ok"));
      }
    });
    ASSERT_TRUE(server.Start());
    port = server.port();
    RemoveLogs();

    ProgramResult result = RunInboxer({"-r" + server.Url(kServlet)});
    EXPECT_EQ(LastLine(result.out), kFailure + row.want_end) << result.out;
    EXPECT_EQ(result.exit_code, 0);
    if (!row.want_log.empty()) {
      EXPECT_NE(LogText().find(row.want_log), std::string::npos) << LogText();
    }
    EXPECT_EQ(posts.load(), row.want_posts);
    EXPECT_EQ(strays.load(), 0);
    server.Stop();
    EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
    EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
    EXPECT_EQ(ResponseFiles(), std::vector<std::string>{});
  }
}

// A run killed while a server holds it: what it changed comes back in the next run,
// which also removes the response file it left.
TEST_F(HostileServerTest, WhatAKilledRunLeftComesBackInTheNextRun) {
  const WStringEx kOldUrl = L"http://old.example/servlet/MessageCenterServer";
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kInboxerKey, L"MessageServerURL", kOldUrl));
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kInboxerKey, L"ExchangeDeadline", 600));
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  std::atomic<int> posts{0};
  HostileHttpServer server([&](const std::string& request, HostileConnection& c) {
    if (request.starts_with("GET / ")) {
      c.Send(Ok("ok"));
      return;
    }
    ++posts;
    c.Send(AnswerHead("200 OK", {"Content-Length: 1000000"}));
    c.Trickle(std::string(1000000, ' '), 500ms);
  });
  ASSERT_TRUE(server.Start());
  BackgroundProgram run;
  std::vector<std::string> arguments = InboxerArguments({"-r" + server.Url(kServlet)});
  arguments.insert(arguments.begin(), program_.string());
  ASSERT_TRUE(run.Start(program_, arguments, root_.path() / "killed.out"));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (posts.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(posts.load(), 1);
  run.Kill();
  server.Stop();
  // The kill left the run's URL in place, the old one kept, the messages set
  // aside and the response file behind.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kInboxerKey, L"MessageServerURL"),
            WStringEx::FromUtf8(server.Url(kServlet)));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kInboxerKey, L"MessageServerURL.inboxer-previous"),
            kOldUrl);
  EXPECT_EQ(ResponseFiles().size(), 1u);
  EXPECT_FALSE(fs::exists(LanguageFolder()));

  // The next run, against a server that is down: the messages come back although
  // nothing is retrieved, and the URL is the old one again after the run.
  ASSERT_EQ(server_.Stop(), 0);
  ProgramResult next = RunInboxer();
  EXPECT_EQ(LastLine(next.out), std::string(kFailure) + kNoResponse);
  EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
  EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kInboxerKey, L"MessageServerURL"), kOldUrl);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kInboxerKey, L"MessageServerURL.inboxer-previous"),
            L"");
}

// A machine registry that cannot hold the selection: the run stops before any
// server is contacted, with a line that says so.
TEST_F(HostileServerTest, AnUnusableMachineRegistryContactsNoServer) {
  std::atomic<int> requests{0};
  HostileHttpServer server([&](const std::string&, HostileConnection& c) {
    ++requests;
    c.Send(Ok(GoodResponse()));
  });
  ASSERT_TRUE(server.Start());
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  const fs::path registry = root_.path() / "registry";
  for (const auto& entry : fs::directory_iterator(registry)) {
    if (entry.path().filename().string().starts_with("HKLM")) fs::remove(entry.path());
  }
  WriteFileBytes(registry / "HKLM.db", std::string(4096, '\x5a'));
  ProgramResult result = RunInboxer({"-r" + server.Url(kServlet)});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(LastLine(result.out).starts_with("Error: Unable to select the message server - "))
      << result.out;
  EXPECT_EQ(requests.load(), 0);
  server_.Stop();
  EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
}

}  // namespace
}  // namespace MRTTAV::testing
