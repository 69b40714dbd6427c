// Inboxer against a server that fails, is gone, or is busy with another Inboxer:
// the line it prints, and the messages of the run before, which stay as they were.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kSuccess[] = "Successfully retrieved messages.";
constexpr char kFailure[] = "Error: Message retrieval failed - ";

class FailureTest : public InboxerServerTest {
 protected:
  // A first run that succeeds, so that there are messages to keep.
  void RetrieveEarlierMessages() {
    WriteMessages(MessagesDocument({InlineMessage("welcome", 1, "welcome"),
                                    DownloadMessage("page", 1, "f/page.html")}));
    WriteContent("f/page.html", "a downloaded page");
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(LastLine(RunInboxer().out), kSuccess);
    ASSERT_EQ(ReadFileBytes(CacheMessages() / "page/body.html"), "a downloaded page");
  }
};

// Each fault makes the run fail; the messages stay byte for byte, and nothing is
// left beside the language folder. The catalog's next version would have
// replaced them.
TEST_F(FailureTest, FailedRunKeepsTheMessages) {
  struct Case {
    const char* name;
    std::string settings;
    std::string want_line;
  };
  const Case kCases[] = {
      {"status error", "[fault]\nmode = error\nbody = no messages today\n",
       std::string(kFailure) + "Error extracting messages - no messages today"},
      {"not XML", "[fault]\nmode = invalid-xml\n",
       std::string(kFailure) + "Response is invalid XML"},
      {"HTTP 500", "[fault]\nmode = http-status\nhttp_status = 500\n",
       std::string(kFailure) + "No response from server"},
      {"no status attribute", "[fault]\nmode = missing-status\n",
       std::string(kFailure) +
           "Error extracting messages - Status attribute not present in the message response"},
      {"unknown response version", "[response]\nversion = 7\n",
       std::string(kFailure) + "Response is invalid XML - response version: 7"},
  };
  RetrieveEarlierMessages();
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  WriteMessages(MessagesDocument({InlineMessage("welcome", 2, "a new welcome")}));
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteLanguageSettings(row.settings);
    ProgramResult result = RunInboxer();
    EXPECT_EQ(result.out, ExpectedReport() + row.want_line + "\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
    EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
  }
}

TEST_F(FailureTest, ServerDown) {
  RetrieveEarlierMessages();
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  ASSERT_EQ(server_.Stop(), 0);  // its port is closed now

  ProgramResult result = RunInboxer();
  EXPECT_EQ(result.out, ExpectedReport() + kFailure + "No response from server\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
  // Standard error tells where the log is and why: the refused connection.
  const std::string log = (root_.path() / "tmp" / "TAVLog1.txt").string();
  EXPECT_EQ(result.err,
            "Inboxer: the log of this run is " + log +
                "\nInboxer: the log recorded: In IsInternetConnected - strURL=" + ServerUrl() +
                ", Return=false, Reason=5, Error:111, WSAError=111 (connection refused: nothing "
                "listens at that address; start the message server (tavserver) or check the URL)\n");
}

// Waits at most `wait` for `done` to hold.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Two Inboxers at once: the one that starts while the other waits for the server
// fails at once and touches nothing; only the first one's post reaches the server,
// and it completes.
TEST_F(FailureTest, TwoInboxersAtOnce) {
  RetrieveEarlierMessages();
  const size_t posts_before = RecordedPosts().size();
  WriteMessages(MessagesDocument({InlineMessage("welcome", 2, "the second welcome")}));
  // Long enough for the whole second run: the first holds the retrieval meanwhile.
  WriteLanguageSettings("[fault]\ndelay_ms = 2500\n");

  BackgroundProgram first;
  ASSERT_TRUE(first.Start(program_, InboxerArguments(), root_.path() / "first.out"));
  ASSERT_TRUE(
      WaitFor([&] { return RecordedPosts().size() > posts_before; }, std::chrono::seconds(10)))
      << "the first Inboxer's post never arrived";

  ProgramResult second = RunInboxer();
  EXPECT_EQ(second.out, ExpectedReport() + kFailure + "Uknown error occured\n");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(second.err.find("\nInboxer: the log recorded: Inboxer did not retrieve: another retrieval is running"),
            std::string::npos)
      << second.err;
  ASSERT_TRUE(first.IsRunning()) << "the second run outlasted the server's delay";

  ProgramResult first_result = first.Wait(std::chrono::seconds(20));
  EXPECT_EQ(LastLine(first_result.out), kSuccess);
  EXPECT_EQ(first_result.exit_code, 0);
  EXPECT_EQ(RecordedPosts().size(), posts_before + 1);
  EXPECT_EQ(ReadFileBytes(CacheMessages() / "welcome/body.html"), "the second welcome");
  EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
}

// A disk that fills while the messages are stored: the run says it could not
// store them and why, the log names the file, and the messages of the run before
// stay. (Inboxer in process with a file system that fails those writes:
// crash_worker.cc.)
TEST_F(FailureTest, ADiskThatFillsSaysWhatCouldNotBeStored) {
  RetrieveEarlierMessages();
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  const fs::path worker = program_.parent_path() / "crash_worker";
  fs::copy_file(CRASH_WORKER_BINARY, worker);
  struct Case {
    const char* name;
    std::string messages;
    std::string full;       // the writes that fail: those whose path holds this
    std::string want_file;  // the file the reason names
  };
  const Case kCases[] = {
      {"an inline body.html", MessagesDocument({InlineMessage("welcome", 2, "a new welcome")}),
       "/welcome/body.html", "/welcome/body.html"},
      // The download fails unnoticed (the next run fetches it again); then the
      // message document cannot be written either.
      {"a download, then the document", MessagesDocument({DownloadMessage("news", 2, "f/news.html")}),
       (root_.path() / "user").string(), "Messages.xml"},
  };
  WriteContent("f/news.html", "news");
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteMessages(row.messages);
    const ProgramResult result =
        RunProgram(worker, InboxerArguments(),
                   {{"TAV_ROOT", root_.path().string()},
                    {"TAV_FAULT_MODE", "full"},
                    {"TAV_FAULT_PATH", row.full}});
    const std::string line = LastLine(result.out);
    EXPECT_EQ(line.rfind(std::string(kFailure) + "Error extracting messages - ", 0), 0u) << line;
    EXPECT_NE(line.find(row.want_file), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(": No space left on device")) << line;
    EXPECT_EQ(result.exit_code, 0);
    // The log gives the same reason, and the diagnosis finds it there.
    EXPECT_NE(result.err.find("the log recorded: Error, file could not be written: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("the log recorded no reason"), std::string::npos) << result.err;
    EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
    EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
  }
}

// A license, source or language too long to name a folder is refused before
// anything is sent, as an empty one is.
TEST_F(FailureTest, AnIdentityTooLongForAFolderNameIsRefusedBeforeTheRequest) {
  RetrieveEarlierMessages();
  const size_t posts_before = RecordedPosts().size();
  const std::string too_long(300, '7');
  for (const std::vector<std::string>& identity :
       {std::vector<std::string>{"-c" + too_long, "-s2222", "-len"},
        std::vector<std::string>{"-c1111", "-s2222", "-l" + too_long}}) {
    std::vector<std::string> arguments = identity;
    arguments.push_back("-r" + ServerUrl());
    const ProgramResult result = RunProgram(program_, arguments);
    EXPECT_EQ(LastLine(result.out),
              std::string(kFailure) +
                  "Uknown error occured - license, source or language cannot name a message "
                  "folder");
    EXPECT_EQ(RecordedPosts().size(), posts_before);
  }
}

// An Inboxer killed while it waits for the server leaves the messages set aside;
// the next run puts them back before anything else, so that even when that run
// fails too, the messages are the ones from before the crash.
TEST_F(FailureTest, RunAfterACrash) {
  RetrieveEarlierMessages();
  const FolderSnapshot before = SnapshotFolder(LanguageFolder());
  const size_t posts_before = RecordedPosts().size();
  WriteLanguageSettings("[fault]\ndelay_ms = 60000\n");

  BackgroundProgram crashing;
  ASSERT_TRUE(crashing.Start(program_, InboxerArguments(), root_.path() / "crashing.out"));
  ASSERT_TRUE(
      WaitFor([&] { return RecordedPosts().size() > posts_before; }, std::chrono::seconds(10)));
  crashing.Kill();
  ASSERT_EQ(LanguageFolderNeighbours(),
            (std::vector<std::string>{"en.inboxer-previous"}));

  WriteLanguageSettings("[fault]\nmode = invalid-xml\n");
  ProgramResult next = RunInboxer();
  EXPECT_EQ(LastLine(next.out), std::string(kFailure) + "Response is invalid XML");
  EXPECT_EQ(SnapshotFolder(LanguageFolder()), before);
  EXPECT_EQ(LanguageFolderNeighbours(), std::vector<std::string>{"en"});
}

}  // namespace
}  // namespace MRTTAV::testing
