/*
 * Checks how RunDownloadManager starts the program DLX.exe found in a given folder. It covers how
 * a Windows-style command line is split into arguments, which exit code comes back with and
 * without waiting, and what the started process inherits. Each fixture copies the probe program
 * into a folder under that name, and the probe writes what it saw into dlx_args.txt beside itself.
 * The tests read that record back, polling with WaitUntil whenever the start does not wait.
 * NoChildren checks at the end that no child process, running or exited, is left to this one.
 */
#include "framework/base/process_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <thread>

#include "tests/platform/probe/probe_client.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WaitUntil;

// A folder holding the probe under the name "DLX.exe"; the probe records its
// arguments into "dlx_args.txt" beside itself.
class RunDownloadManagerTest : public testing::TempRootTest {
 protected:
  // The folder name contains a space, so the program path must reach the start as one piece.
  // Copying the probe means the permission change in NothingToStartGivesZero touches only this
  // copy.
  void SetUp() override {
    folder_ = root_.path() / "dlx folder";
    fs::create_directory(folder_);
    fs::copy_file(TAV_PROBE_PATH, folder_ / "DLX.exe");
  }
  std::string Recorded() const { return ReadFileBytes(folder_ / "dlx_args.txt"); }
  // Returns false while the probe has not yet written its record, so WaitUntil can poll it; on
  // true, text holds the record.
  bool Recorded(std::string* text) const {
    if (!fs::exists(folder_ / "dlx_args.txt")) return false;
    *text = Recorded();
    return true;
  }

  fs::path folder_;
};

// WNOWAIT leaves any exited child still waitable, so the check itself reaps nothing; -1 with
// ECHILD means this process has no child left at all.
bool NoChildren() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST_F(RunDownloadManagerTest, WaitingGivesTheExitCode) {
  const WStringEx folder = folder_.wstring() + L"/";
  // Split Windows-style: the quoted part keeps its space, its doubled backslash before the closing
  // quote leaves one backslash, and x\"y becomes x"y. That gives the arguments /job, C:\Jobs\a b\,
  // x"y, --exit, 7.
  const int code = RunDownloadManager(folder, L"/job \"C:\\Jobs\\a b\\\\\" x\\\"y --exit 7", true);
  EXPECT_EQ(code, 7);
  // The record holds the program name line, one line per argument, then the working directory,
  // which the started program shares with the test.
  EXPECT_EQ(Recorded(), "MiratDownloadMgr\n/job\nC:\\Jobs\\a b\\\nx\"y\n--exit\n7\n" +
                            fs::current_path().string() + "\n");
}

TEST_F(RunDownloadManagerTest, AFolderWithoutTrailingSlash) {
  EXPECT_EQ(RunDownloadManager(folder_.wstring(), L"--exit 9", true), 9);
  // An empty command line passes no arguments, and each run rewrites the record, so it holds only
  // this second call.
  EXPECT_EQ(RunDownloadManager(folder_.wstring(), L"", true), 0);
  EXPECT_EQ(Recorded(), "MiratDownloadMgr\n" + fs::current_path().string() + "\n");
}

TEST_F(RunDownloadManagerTest, WithoutWaitingItReturnsZeroAtOnce) {
  const std::string gate = root_.str() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // Should the call wait after all, the gate opens late, and the time shows it.
  struct LateOpener {
    std::promise<void> finished;
    std::thread thread;
    // Setting the promise before the join wakes the thread at once, so it never outlives the test
    // or opens the gate late.
    ~LateOpener() {
      finished.set_value();
      thread.join();
    }
  } late_opener;
  late_opener.thread = std::thread([&gate, done = late_opener.finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    // O_NONBLOCK keeps this open from hanging when no reader holds the FIFO.
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  const int code = RunDownloadManager(folder_.wstring(), WStringEx(L"--gate \"") +
                                                            fs::path(gate).wstring() + L"\" --exit 7",
                                      false);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 0);
  // A start that waited would be held at the gate until the opener thread's five seconds ran out,
  // so anything under four seconds shows it returned at once.
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_FALSE(fs::exists(folder_ / "dlx_args.txt")) << "still at the gate";
  int fd = -1;
  // A non-blocking write-only open of a FIFO fails until a reader has it open. This retries until
  // the probe sits at the gate, and the open then lets it through.
  ASSERT_TRUE(WaitUntil([&] { return (fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  close(fd);
  std::string text;
  EXPECT_TRUE(WaitUntil([&] { return Recorded(&text); }));
  EXPECT_EQ(text.substr(0, 17), "MiratDownloadMgr\n");
  EXPECT_TRUE(WaitUntil(NoChildren)) << "reaped, no zombie";
}

// The download manager may run for hours after its caller ended: it must hold
// none of the caller's console, or whoever reads the caller's output waits for it.
TEST_F(RunDownloadManagerTest, ItHoldsNothingOfTheCallersConsole) {
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "waited for" : "not waited for");
    // Removed first so the poll below sees this round's record, not the previous round's.
    fs::remove(folder_ / "dlx_args.txt");
    RunDownloadManager(folder_.wstring(), L"--streams", wait);
    std::string text;
    ASSERT_TRUE(WaitUntil([&] { return Recorded(&text); }));
    // All three standard streams are /dev/null and the probe runs in a session of its own, whether
    // or not the caller waited.
    EXPECT_EQ(text, "MiratDownloadMgr\n--streams\n" + fs::current_path().string() +
                        "\n/dev/null\n/dev/null\n/dev/null\nown session\n");
  }
  EXPECT_TRUE(WaitUntil(NoChildren));
}

// A folder without DLX.exe, and a DLX.exe without execute permission, both give 0 even when waited
// for.
TEST_F(RunDownloadManagerTest, NothingToStartGivesZero) {
  EXPECT_EQ(RunDownloadManager(root_.wstr() + L"/empty/", L"--exit 7", true), 0);
  fs::permissions(folder_ / "DLX.exe", fs::perms(0644));
  EXPECT_EQ(RunDownloadManager(folder_.wstring(), L"--exit 7", true), 0) << "not executable";
}

}  // namespace
}  // namespace MRTTAV
