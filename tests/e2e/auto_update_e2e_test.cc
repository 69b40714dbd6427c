// Inboxer retrieving "Update" messages from tavserver: their download jobs start
// in the real download manager (DLX.exe beside Inboxer) and end installed; the
// console's report does not change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <string>

#include "tav/download_jobs.h"
#include "tests/e2e/inboxer_server_fixture.h"
#include "tools/tavdlx/sha256.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\Inboxer";

// The download manager runs on after Inboxer ended: wait for what it leaves.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class AutoUpdateTest : public InboxerServerTest {
 protected:
  AutoUpdateTest() { fs::copy_file(TAVDLX_BINARY, program_.parent_path() / "DLX.exe"); }

  // An "Update" message whose detail page carries the job's block.
  std::string UpdateMessage(const std::string& id, const std::string& inner) const {
    return "<message id=\"" + id + "\" type=\"Update\" modified-timestamp=\"1\" title=\"" + id +
           "\"><contents><content type=\"detail\" localpath=\"" + id +
           "/detail.html\"><![CDATA[<html><body>Update<dlx_params base_regkey=\"\" id=\"" + id +
           "\" title=\"" + id + "\" download_url=\"" + server_.base_url() +
           "/content\" download_dir=\"\">" + inner + "</dlx_params></body></html>]]></content>"
           "</contents></message>\n";
  }
  // The framework's and the download manager's logs, to tell why a job did not run.
  std::string Logs() const {
    return ReadFileBytes(root_.path() / "tmp" / "TAVLog0.txt") +
           ReadFileBytes(root_.path() / "tmp" / "DLXLog.txt");
  }
  static int State(const wchar_t* id) { return GetDownloadJobStatus(kProductKey, id); }
  fs::path JobFolder(const std::string& id) const {
    return root_.path() / "common" / "Mirat" / "Downloads" / "1111_2222" / id;
  }
};

TEST_F(AutoUpdateTest, UpdateMessagesStartTheirJobs) {
  ASSERT_TRUE(StartServer());
  const std::string script = "echo done > installed\n";
  tavdlx::Sha256 hash;
  hash.Update(script);
  WriteContent("setup.sh", script);
  WriteContent("addon.bin", "addon");
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"u3").SetCanceled(true));
  WriteMessages(MessagesDocument(
      {UpdateMessage("u1", "<DOWNLOADS><DOWNLOAD url=\"setup.sh\" size=\"" +
                               std::to_string(script.size()) + "\" sha256=\"" + hash.HexDigest() +
                               "\"/></DOWNLOADS><RUNCOMMANDS run_option=\"wait\" "
                               "install_ui_path=\"i.htm\"><RUNCOMMAND name=\"sh\" "
                               "param=\"setup.sh\"/></RUNCOMMANDS>"),
       UpdateMessage("u2", "<DOWNLOADS><DOWNLOAD url=\"addon.bin\" size=\"5\"/></DOWNLOADS>"),
       UpdateMessage("u3", "<DOWNLOADS><DOWNLOAD url=\"addon.bin\" size=\"5\"/></DOWNLOADS>"),
       UpdateMessage("u4", "")}));
  const ProgramResult result = RunInboxer();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(LastLine(result.out), "Successfully retrieved messages.") << result.out;
  // An explicit request of a silent job installs on its own trigger, which the
  // launch code 2 never is: the first job waits with its files at state 2.
  EXPECT_TRUE(WaitUntil([&] { return State(L"u1") == 2 && State(L"u2") == 3; }))
      << State(L"u1") << " " << State(L"u2") << "\n" << Logs();
  EXPECT_EQ(ReadFileBytes(JobFolder("u1") / "setup.sh"), script);
  EXPECT_FALSE(fs::exists(JobFolder("u1") / "installed"));
  EXPECT_EQ(ReadFileBytes(JobFolder("u2") / "addon.bin"), "addon");
  EXPECT_EQ(State(L"u3"), -1) << "cancelled: nothing started";
  EXPECT_FALSE(fs::exists(JobFolder("u3")));
  EXPECT_EQ(State(L"u4"), -1) << "a block without downloads is no job";
}

// Inboxer's output ends when Inboxer ends, although the download manager it
// started runs on: a script's $(Inboxer ...) or a service's journal pipe does not
// wait for a download that may take hours.
TEST_F(AutoUpdateTest, InboxersOutputEndsWithInboxerWhileTheDownloadRunsOn) {
  ASSERT_TRUE(StartServer());
  // A download manager that stays until the test opens its gate.
  const fs::path gate = root_.path() / "gate";
  const fs::path ended = root_.path() / "dlx-ended";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const fs::path manager = program_.parent_path() / "DLX.exe";
  fs::remove(manager);
  WriteFileBytes(manager, "#!/bin/sh\ncat '" + gate.string() + "' >/dev/null\ntouch '" +
                              ended.string() + "'\n");
  fs::permissions(manager, fs::perms(0755));
  WriteContent("addon.bin", "addon");
  WriteMessages(MessagesDocument(
      {UpdateMessage("u1", "<DOWNLOADS><DOWNLOAD url=\"addon.bin\" size=\"5\"/></DOWNLOADS>")}));
  auto open_gate = [&gate] {
    const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the reader came
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  // Should Inboxer's output stay open after all, the gate opens late, so that the
  // test ends, and says so.
  std::atomic<bool> opened_late{false};
  std::promise<void> finished;
  std::thread late_opener([&, done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
    opened_late = WaitUntil(open_gate);
  });

  const ProgramResult result = RunInboxer();
  const bool late = opened_late;
  finished.set_value();
  late_opener.join();
  EXPECT_FALSE(late) << "Inboxer's output stayed open until the download manager ended";
  EXPECT_EQ(LastLine(result.out), "Successfully retrieved messages.") << result.out;
  EXPECT_FALSE(fs::exists(ended)) << "the download manager ended before Inboxer's output did";
  EXPECT_TRUE(late || WaitUntil(open_gate)) << "the download manager was started\n" << Logs();
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(ended); }));
}

}  // namespace
}  // namespace MRTTAV::testing
