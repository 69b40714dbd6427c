// The driver from the product context on: override data, the retrieval into the
// language folder that is set aside and put back, the final line, the copy to the
// destination. The messaging system is a fake; the folders are real.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/destination_copy.h"
#include "app/inboxer_names.h"
#include "app/message_folder_backup.h"
#include "app/retrieval_driver.h"
#include "tav/platform/named_lock.h"
#include "tests/app/fake_messaging_system.h"
#include "tests/app/folder_snapshot.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::CallLog;
using ::MRTTAV::testing::EntryNames;
using ::MRTTAV::testing::FakeCore;
using ::MRTTAV::testing::FakeMessageData;
using ::MRTTAV::testing::FakeMessagingSystem;
using ::MRTTAV::testing::FolderSnapshot;
using ::MRTTAV::testing::SnapshotFolder;
using ::MRTTAV::testing::TempRootTest;
using ::MRTTAV::testing::WriteFileBytes;
using ::MRTTAV::testing::WriteFolder;

// Run returns only the text after the report, and the tests compare it exactly with this line,
// trailing newline included.
constexpr char kSuccess[] = "Successfully retrieved messages.\n";
// The reason follows this prefix. For example, CMsgStatus(5, L"boom") is expected to give "Error
// extracting messages - boom\n".
constexpr char kFailure[] = "Error: Message retrieval failed - ";

// Both caches of a language folder, as an earlier run left them.
const FolderSnapshot kOldMessages = {
    {"MessageCache2/Messages/Messages.xml", "<messages><message id=\"old\"/></messages>"},
    {"MessageCache2/Messages/old/body.html", "old body"},
    {"MessageCache1/Messages/Messages.xml", "<messages/>"},
};
// What the fake retrieval writes into the current cache.
const FolderSnapshot kNewMessages = {
    {"MessageCache2/Messages/Messages.xml", "<messages><message id=\"new\"/></messages>"},
    {"MessageCache2/Messages/new/body.html", "new body"},
};

// The fake system, core and message data all append to the one calls_ log, so a single list
// records the order of every call the driver makes across the three fakes.
class RetrievalRunTest : public TempRootTest {
 protected:
  // The language folder paths contain 1111_2222/en, matching the license, source and language that
  // Run passes. The user tree holds the normal caches and the common tree holds the preloaded
  // ones.
  RetrievalRunTest()
      : bin_(root_.path() / "bin"),
        language_(root_.path() / "user/Mirat/Messages/1111_2222/en"),
        preloaded_language_(root_.path() / "common/Mirat/Messages/1111_2222/en") {
    // The driver finds Inboxer.ini through environment_.executable_folder, which is set to bin_ on
    // the next line.
    WriteFileBytes(bin_ / "Inboxer.ini", "registrykey=Software\\Acme\n");
    environment_.executable_folder = bin_.wstring();
    // The factory hands out a pointer to the fixture's own fake, which outlives every Run.
    environment_.create_messaging_system = [this] { return &system_; };
    system_.core = &core_;
    system_.message_data = &data_;
    // The folder reported is two levels below the language folder. The driver has to strip
    // MessageCache2/Messages to reach en, as WithoutLastTwoComponents does in its test below.
    data_.messages_folder = (language_ / "MessageCache2/Messages").wstring();
    data_.preloaded_messages_folder = (preloaded_language_ / "MessageCache1/Messages").wstring();
    // By default the retrieval goes into the user language folder and answers a default
    // CMsgStatus, which the tests expect to count as success.
    RetrieveInto(language_, CMsgStatus());
  }

  // The fake retrieval notes what it found in `folder`, writes kNewMessages there
  // and answers `status`.
  void RetrieveInto(const fs::path& folder, CMsgStatus status) {
    // folder and status are captured by value, so the lambda stays valid after RetrieveInto
    // returns. The snapshot taken before writing shows whether the driver emptied the folder
    // first, and written_ records the exact result for later comparison.
    data_.retrieve = [this, folder, status] {
      seen_by_retrieval_ = SnapshotFolder(folder);
      WriteFolder(folder, kNewMessages);
      written_ = SnapshotFolder(folder);
      return status;
    };
  }

  // Runs the driver; returns what it printed after the report.
  std::string Run(bool preloaded = false, const fs::path& destination = {}) {
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strLicenseId = L"1111";
    info.m_strSourceId = L"2222";
    info.m_strLanguage = L"en";
    info.m_bPreloaded = preloaded;
    info.m_strDestination = destination.wstring();
    // exit_code_ is -1 until a Run has finished.
    exit_code_ = RunRetrievalDriver(info, console, environment_);
    const std::string text = out.str();
    // The report ends with this line and a blank line. Without that marker the whole output is
    // returned, so a failing expectation shows everything the driver printed.
    const std::string report_end = "Language Code: en\n\n";
    const size_t end = text.find(report_end);
    return end == std::string::npos ? text : text.substr(end + report_end.size());
  }

  // The language folder and nothing beside it (no folder set aside is left).
  std::vector<std::string> Siblings() const { return EntryNames(language_.parent_path()); }

  fs::path bin_;
  fs::path language_;
  fs::path preloaded_language_;
  // calls_ is declared before the three fakes, which take it in their initializers. Members are
  // built in declaration order, so it already exists when they use it.
  CallLog calls_;
  FakeMessagingSystem system_{calls_};
  FakeCore core_{calls_};
  FakeMessageData data_{calls_};
  RetrievalEnvironment environment_;
  int exit_code_ = -1;
  FolderSnapshot seen_by_retrieval_;
  FolderSnapshot written_;
};

TEST_F(RetrievalRunTest, StepsInOrder) {
  struct Case {
    const char* name;
    bool preloaded;
    CallLog want;
  };
  // The two rows differ only in which folder is asked for and in the first argument of
  // RetrieveMessages (0 for all messages, 1 for preloaded).
  const Case kCases[] = {
      {"all messages",
       false,
       {"Init(Create)", "CreateCore", "SetOverrideData(1111,2222,en)", "RefreshProductManifest",
        "SetAutoRetrieve(0)", "StartMessaging(0,1,0)", "GetMessagesFolder(1)", "IsOnline",
        "IsRetrievalRunning", "RetrieveMessages(0,1,0,1,1)", "Shutdown"}},
      {"preloaded messages",
       true,
       {"Init(Create)", "CreateCore", "SetOverrideData(1111,2222,en)", "RefreshProductManifest",
        "SetAutoRetrieve(0)", "StartMessaging(0,1,0)", "GetPreloadedMessagesFolder", "IsOnline",
        "IsRetrievalRunning", "RetrieveMessages(1,1,0,1,1)", "Shutdown"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The fixture lives through every row, so each row clears the log and writes its own old
    // messages.
    calls_.clear();
    const fs::path folder = row.preloaded ? preloaded_language_ : language_;
    // Old messages are written first so that setting the folder aside has something to hide from
    // the retrieval.
    WriteFolder(folder, kOldMessages);
    RetrieveInto(folder, CMsgStatus());
    EXPECT_EQ(Run(row.preloaded), kSuccess);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(calls_, row.want);
    // The retrieval wrote into the language folder above the chosen cache, which
    // was set aside first.
    EXPECT_TRUE(seen_by_retrieval_.empty());
    // Equal to written_, so the old body.html is gone: the new messages replace the old folder
    // rather than being merged into it.
    EXPECT_EQ(SnapshotFolder(folder), written_);
    // Only "en" is left beside it, so the folder that was set aside has been removed.
    EXPECT_EQ(EntryNames(folder.parent_path()), std::vector<std::string>{"en"});
  }
}

// Whatever the retrieval gives, the exit code is 0 and the last line tells; after
// a failure the language folder is exactly as before the run.
TEST_F(RetrievalRunTest, OutcomeOfTheRetrieval) {
  struct Case {
    const char* name;
    bool online;
    bool earlier_messages;
    CMsgStatus status;
    std::string want_line;
    bool want_retrieval;
  };
  // Each row pairs a status with the exact line it must print. Offline, no retrieval happens and
  // the line is the same one status 2 gives.
  const Case kCases[] = {
      {"success replaces the messages", true, true, CMsgStatus(), kSuccess, true},
      {"first success", true, false, CMsgStatus(), kSuccess, true},
      {"extraction fails", true, true, CMsgStatus(5, L"boom"),
       std::string(kFailure) + "Error extracting messages - boom\n", true},
      {"response is no XML", true, true, CMsgStatus(4),
       std::string(kFailure) + "Response is invalid XML\n", true},
      {"another process retrieves", true, true, CMsgStatus(1),
       std::string(kFailure) + "Uknown error occured\n", true},
      {"first retrieval fails: nothing is left", true, false, CMsgStatus(2),
       std::string(kFailure) + "No response from server\n", true},
      {"offline: nothing retrieved or moved", false, true, CMsgStatus(),
       std::string(kFailure) + "No response from server\n", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Removing the parent also clears any sibling an earlier row left, so each row starts with no
    // language folder at all.
    fs::remove_all(language_.parent_path());
    calls_.clear();
    if (row.earlier_messages) WriteFolder(language_, kOldMessages);
    const FolderSnapshot before = SnapshotFolder(language_);
    system_.online = row.online;
    RetrieveInto(language_, row.status);

    EXPECT_EQ(Run(), row.want_line);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(calls_.back(), "Shutdown");
    // A retrieval counts as made when it is the call just before Shutdown.
    const bool retrieved = calls_.size() >= 2 && calls_[calls_.size() - 2].starts_with("Retrieve");
    EXPECT_EQ(retrieved, row.want_retrieval);
    if (row.want_retrieval) {
      EXPECT_TRUE(seen_by_retrieval_.empty());
    }
    // After success online the folder holds exactly what was written. Otherwise it is as before
    // the run, which is empty when there were no earlier messages.
    EXPECT_EQ(SnapshotFolder(language_), row.status.IsSuccess() && row.online ? written_ : before);
    // For example, "first retrieval fails" has no earlier messages and a failing status, so not
    // even an empty en may remain.
    EXPECT_EQ(Siblings(), row.earlier_messages || (row.status.IsSuccess() && row.online)
                              ? std::vector<std::string>{"en"}
                              : std::vector<std::string>{});
    // With the opt-in of a service manager the exit code tells the outcome too:
    // the same line, and 1 after a failure.
    fs::remove_all(language_.parent_path());
    // The second pass rebuilds the same starting folders and reuses the retrieval already set for
    // this row.
    if (row.earlier_messages) WriteFolder(language_, kOldMessages);
    environment_.failed_retrieval_exits_1 = true;
    EXPECT_EQ(Run(), row.want_line);
    EXPECT_EQ(exit_code_, row.status.IsSuccess() && row.online ? 0 : 1);
    // Reset so that the next row's first pass again expects the default exit code 0.
    environment_.failed_retrieval_exits_1 = false;
  }
}

TEST_F(RetrievalRunTest, IdentifiersThatNameNoFolder) {
  // An empty messages folder means the identifiers give the driver nothing to strip down to a
  // language folder.
  data_.messages_folder = L"";
  WriteFolder(language_, kOldMessages);
  // The whole user tree is compared, so a folder moved or created anywhere beneath it would show.
  const FolderSnapshot before = SnapshotFolder(root_.path() / "user");
  EXPECT_EQ(Run(), std::string(kFailure) +
                       "Uknown error occured - license, source or language cannot name a "
                       "message folder\n");
  EXPECT_EQ(exit_code_, 0);
  // Neither the connectivity nor the retrieval is asked for.
  EXPECT_EQ(calls_, (CallLog{"Init(Create)", "CreateCore", "SetOverrideData(1111,2222,en)",
                             "RefreshProductManifest", "SetAutoRetrieve(0)",
                             "StartMessaging(0,1,0)", "GetMessagesFolder(1)", "Shutdown"}));
  EXPECT_EQ(SnapshotFolder(root_.path() / "user"), before);
}

// Nothing is moved while another Inboxer works on the folders or any retrieval
// runs: the run fails as the framework's own lock would make it.
TEST_F(RetrievalRunTest, NothingMovedWhileAnotherRunIsBusy) {
  struct Case {
    const char* name;
    bool hold_folder_lock;
    bool retrieval_running;
  };
  const Case kCases[] = {
      {"another Inboxer holds the folder lock", true, false},
      {"a retrieval runs elsewhere", false, true},
  };
  WriteFolder(language_, kOldMessages);
  const FolderSnapshot before = SnapshotFolder(language_);
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    calls_.clear();
    // Each row builds its own lock object under the name the driver uses for its folder lock.
    platform::NamedLock other_inboxer(kConsoleFolderLockName);
    if (row.hold_folder_lock) {
      ASSERT_TRUE(other_inboxer.TryAcquire());
    }
    // In the second row the lock is free, but the fake reports that a retrieval is already
    // running.
    data_.retrieval_running = row.retrieval_running;
    EXPECT_EQ(Run(), std::string(kFailure) + "Uknown error occured\n");
    EXPECT_EQ(exit_code_, 0);
    // No RetrieveMessages call may appear anywhere in the log, not only just before Shutdown.
    for (const std::string& call : calls_) EXPECT_FALSE(call.starts_with("RetrieveMessages"));
    EXPECT_EQ(SnapshotFolder(language_), before);
  }
}

// A run that died half-way left a folder beside the language folder; the next run
// settles it before it sets the folder aside itself.
TEST_F(RetrievalRunTest, LeftoversOfAnInterruptedRun) {
  // Truncated XML stands for a cache that an interrupted run had not finished writing.
  const FolderSnapshot kHalfWritten = {{"MessageCache2/Messages/Messages.xml", "<messa"}};
  struct Case {
    const char* name;
    FolderSnapshot language;  // what the interrupted run left in the folder
    const char* leftover;     // the sibling it left
    FolderSnapshot leftover_content;
    FolderSnapshot want_seen;  // the folder the failing retrieval of this run replaces
  };
  const Case kCases[] = {
      {"set aside, outcome unknown: the old messages come back", kHalfWritten,
       ".inboxer-previous", kOldMessages, kOldMessages},
      {"set aside, no folder written yet", {}, ".inboxer-previous", kOldMessages, kOldMessages},
      {"succeeded, old copy not yet deleted", kOldMessages, ".inboxer-discard",
       {{"MessageCache2/Messages/Messages.xml", "<older/>"}}, kOldMessages},
  };
  // Online or not: an offline run retrieves nothing, and must still not leave the
  // partial folder in use and the good one hidden.
  for (bool online : {true, false}) {
    for (const Case& row : kCases) {
      SCOPED_TRACE(std::string(row.name) + (online ? ", online" : ", offline"));
      system_.online = online;
      fs::remove_all(language_.parent_path());
      if (!row.language.empty()) WriteFolder(language_, row.language);
      // The leftover sits beside the language folder under its name plus the suffix, for example
      // ".../en.inboxer-previous".
      WriteFolder(language_.string() + row.leftover, row.leftover_content);
      // The expected content is written to a scratch folder and snapshotted, so it is compared in
      // the same form SnapshotFolder gives a folder on disk; the scratch folder is then removed.
      WriteFolder(bin_ / "want", row.want_seen);
      const FolderSnapshot want = SnapshotFolder(bin_ / "want");
      fs::remove_all(bin_ / "want");
      // The retrieval fails, so after the run the language folder must be the recovered one.
      RetrieveInto(language_, CMsgStatus(5));

      // Status 5 without text gives no " - detail" suffix; offline runs report no response from
      // the server.
      EXPECT_EQ(Run(), std::string(kFailure) +
                           (online ? "Error extracting messages\n" : "No response from server\n"));
      EXPECT_TRUE(seen_by_retrieval_.empty());
      // In every case the old messages end up in use. A .inboxer-previous leftover replaces a
      // half-written or empty folder. A .inboxer-discard leftover is removed and the language
      // folder kept.
      EXPECT_EQ(SnapshotFolder(language_), want);
      EXPECT_EQ(Siblings(), std::vector<std::string>{"en"});
    }
  }
}

TEST_F(RetrievalRunTest, CopyToTheDestination) {
  const fs::path destination = root_.path() / "Out";
  struct Case {
    const char* name;
    bool preloaded;
    CMsgStatus status;
    fs::path destination;
    std::string want_output;
    bool want_copy;
  };
  const std::string refused = "Error: Failed to copy messages to ";
  // When the destination's language folder is, or lies inside, the folder retrieved into, the copy
  // is refused. The refusal is printed before the success line, and the exit code stays 0.
  const Case kCases[] = {
      {"success: the language folder's content", false, CMsgStatus(), destination, kSuccess,
       true},
      {"preloaded", true, CMsgStatus(), destination, kSuccess, true},
      {"failure: nothing copied", false, CMsgStatus(5), destination,
       std::string(kFailure) + "Error extracting messages\n", false},
      {"destination's language folder is the one retrieved into", false, CMsgStatus(),
       language_.parent_path(), refused + language_.string() + "\n" + kSuccess, false},
      {"destination inside the language folder", false, CMsgStatus(), language_ / "MessageCache2",
       refused + (language_ / "MessageCache2/en").string() + "\n" + kSuccess, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(destination);
    // A stale file in the destination shows whether the copy replaces the language folder or
    // merges into it.
    WriteFolder(destination / "en", {{"stale.txt", "from an earlier copy"}});
    const FolderSnapshot destination_before = SnapshotFolder(destination);
    const fs::path folder = row.preloaded ? preloaded_language_ : language_;
    fs::remove_all(folder);
    WriteFolder(folder, kOldMessages);
    RetrieveInto(folder, row.status);
    bool copied_before_shutdown = true;
    system_.on_shutdown = [&] {
      copied_before_shutdown = !fs::exists(destination / "en/stale.txt");
    };

    EXPECT_EQ(Run(row.preloaded, row.destination), row.want_output);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_FALSE(copied_before_shutdown);
    if (row.want_copy) {
      // The destination copy equals the retrieved folder, so stale.txt has been removed rather
      // than kept beside the new messages.
      EXPECT_EQ(SnapshotFolder(destination / "en"), SnapshotFolder(folder));
      EXPECT_EQ(SnapshotFolder(folder), written_);
    } else if (row.destination == destination) {
      // After a failed retrieval the destination is left exactly as it was.
      EXPECT_EQ(SnapshotFolder(destination), destination_before);
    } else {
      // In the refused rows the retrieved folder still holds what was written; the refusal does
      // not disturb it.
      EXPECT_EQ(SnapshotFolder(folder), written_);
    }
  }
}

TEST(MessageFolderPaths, WithoutLastTwoComponents) {
  struct Case {
    const char* name;
    WStringEx folder;
    WStringEx want;
  };
  // A trailing slash does not count as a component. When only the root or nothing is left, the
  // result is empty rather than "/".
  const Case kCases[] = {
      {"cache's Messages folder", L"/r/user/Mirat/Messages/1_2/en/MessageCache2/Messages",
       L"/r/user/Mirat/Messages/1_2/en"},
      {"trailing slash", L"/r/en/MessageCache1/Messages/", L"/r/en"},
      {"nothing left but the root", L"/a/b", L""},
      {"relative, two components", L"a/b", L""},
      {"empty", L"", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WithoutLastTwoComponents(row.folder), row.want);
  }
}

TEST(MessageFolderPaths, DestinationLanguageFolder) {
  EXPECT_EQ(DestinationLanguageFolder(L"/out", L"en"), L"/out/en");
  // Trailing separators on the destination collapse to one, but the root alone still gives "//en".
  EXPECT_EQ(DestinationLanguageFolder(L"/out//", L"en"), L"/out/en");
  EXPECT_EQ(DestinationLanguageFolder(L"/", L"en"), L"//en");
}

class DestinationCopyTest : public TempRootTest {};

TEST_F(DestinationCopyTest, RefusedWithoutTouchingAnything) {
  const fs::path folder = root_.path() / "cache/en";
  WriteFolder(folder, kOldMessages);
  WriteFolder(root_.path() / "out", {{"keep.txt", "mine"}});
  struct Case {
    const char* name;
    fs::path destination;
    WStringEx language;
  };
  // Each row must fail with a reason. Two rows reach the source folder through a symbolic link:
  // "link" points at cache, and "above/en" points at cache, which contains en.
  const Case kCases[] = {
      {"no language: the destination itself", root_.path() / "out", L""},
      {"language ..", root_.path() / "out/x", L".."},
      {"language with a slash", root_.path() / "out", L"a/b"},
      {"target is the folder, by a link", root_.path() / "link", L"en"},
      {"target holds the folder, by a link", root_.path() / "above", L"en"},
      {"folder missing", root_.path() / "out", L"de"},
  };
  fs::create_directory_symlink(root_.path() / "cache", root_.path() / "link");
  fs::create_directories(root_.path() / "above");
  fs::create_directory_symlink(root_.path() / "cache", root_.path() / "above/en");
  // The snapshot covers the whole root, links included, so any write, removal or link change in
  // any row shows.
  const FolderSnapshot before = SnapshotFolder(root_.path());
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Only the "de" row uses a source folder that does not exist.
    const fs::path source = row.language == L"de" ? root_.path() / "cache/de" : folder;
    const platform::Status copied =
        CopyToDestination(source.wstring(), row.destination.wstring(), row.language);
    EXPECT_FALSE(copied.ok());
    EXPECT_FALSE(copied.message().empty()) << "says why";
    EXPECT_EQ(SnapshotFolder(root_.path()), before);
  }
}

}  // namespace
}  // namespace MRTTAV
