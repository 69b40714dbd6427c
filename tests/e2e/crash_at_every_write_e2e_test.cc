// A crash at every write, and a full disk at every write: one Inboxer run against
// a changed catalog is ended (or has the call fail) at each point where it changes
// the disk, in turn, from the first point to the last. After each, what is on disk
// must still be usable and the next run must mend everything: every stored XML
// document loads, both registry databases pass SQLite's integrity check, and an
// undisturbed run then succeeds and leaves exactly the cache of a run that was never
// disturbed. A disturbed run that reports success must itself have left that cache
// (but for a listed download, whose failure the retrieval ignores). The points are
// counted by a first run (crash_worker.cc).
#include <sqlite3.h>

#include <filesystem>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/store/xml_helpers.h"
#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSuccess[] = "Successfully retrieved messages.";
constexpr int kKilledExit = 86;
// The one file of the cache that the run downloads (a listed download).
constexpr char kListedDownload[] = "en/MessageCache2/Messages/new/body.html";
// What a run changes: the caches, the registry and the temporary folder.
const char* const kState[] = {"user", "common", "registry", "tmp"};

// The disturbed runs and the runs after them are mostly waiting (for the server,
// for flushes to disk), so several lanes go at once, each with its own TAV_ROOT
// that starts from the saved state.
constexpr int kLanes = 4;

class CrashAtEveryWriteTest : public InboxerServerTest {
 protected:
  CrashAtEveryWriteTest() : worker_(program_.parent_path() / "crash_worker") {
    fs::copy_file(CRASH_WORKER_BINARY, worker_);
  }

  ProgramResult Run(const fs::path& root, const std::string& mode, long at = 0) {
    return RunProgram(worker_, InboxerArguments(),
                      {{"TAV_ROOT", root.string()},
                       {"TAV_FAULT_MODE", mode},
                       {"TAV_FAULT_AT", std::to_string(at)}});
  }

  void Save() {
    fs::create_directories(saved_);
    for (const char* part : kState) {
      if (fs::exists(root_.path() / part)) {
        fs::copy(root_.path() / part, saved_ / part, fs::copy_options::recursive);
      }
    }
  }
  void Restore(const fs::path& root) const {
    for (const char* part : kState) {
      fs::remove_all(root / part);
      if (fs::exists(saved_ / part)) {
        fs::create_directories(root);
        fs::copy(saved_ / part, root / part, fs::copy_options::recursive);
      }
    }
  }

  // What is wrong with the disk below `root` after a disturbed run; empty when
  // nothing.
  static std::string Damage(const fs::path& root) {
    std::string damage;
    for (const char* data : {"user", "common"}) {
      if (!fs::exists(root / data)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root / data)) {
        const std::string name = entry.path().filename().string();
        // Hidden files are the temporary halves of replacements, never read.
        if (!entry.is_regular_file() || entry.path().extension() != ".xml" || name[0] == '.') {
          continue;
        }
        XmlDocument document;
        if (!LoadXmlFile(document, entry.path().wstring()).IsSuccess()) {
          damage += " " + entry.path().string() + " does not load;";
        }
      }
    }
    for (const char* hive : {"HKLM.db", "HKCU.db"}) {
      const std::string result = IntegrityCheck(root / "registry" / hive);
      if (result != "ok") damage += std::string(" ") + hive + ": " + result + ";";
    }
    return damage;
  }

  static std::string IntegrityCheck(const fs::path& database) {
    if (!fs::exists(database)) return "ok";
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* check = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
          sqlite3_step(check) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      }
      sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return result;
  }

  // The product folder (both caches of the language) below `root`.
  fs::path ProductFolder(const fs::path& root) const {
    return root / fs::relative(LanguageFolder().parent_path(), root_.path());
  }

  // The entries of the language folder's caches in a snapshot of the product folder.
  FolderSnapshot LanguageCache(const FolderSnapshot& product) const {
    const std::string prefix = LanguageFolder().filename().string() + "/";
    FolderSnapshot cache;
    for (const auto& [path, bytes] : product) {
      if (path.rfind(prefix, 0) == 0) cache.emplace(path, bytes);
    }
    return cache;
  }

  // The paths where what a run left differs from what was expected, the first few.
  static std::string Difference(const FolderSnapshot& left, const FolderSnapshot& right) {
    std::string paths;
    int shown = 0;
    for (const FolderSnapshot* side : {&left, &right}) {
      const FolderSnapshot& other = side == &left ? right : left;
      for (const auto& [path, bytes] : *side) {
        const auto found = other.find(path);
        if (found != other.end() && (side == &right || found->second == bytes)) continue;
        if (shown++ == 4) return paths + " ...";
        paths += " " + path +
                 (found == other.end() ? (side == &left ? " (not expected)" : " (missing)")
                                       : " (differs)");
      }
    }
    return paths;
  }

  // One point of one mode on the lane at `root`: what went wrong, or empty.
  std::string TryPoint(const fs::path& root, const std::string& mode, long point,
                       const FolderSnapshot& undisturbed) {
    const std::string where = mode + " at " + std::to_string(point) + ":";
    Restore(root);
    const ProgramResult disturbed = Run(root, mode, point);
    if (mode == "kill" && disturbed.exit_code != kKilledExit) {
      return where + " the run did not reach the point";
    }
    // A run whose server selection cannot be stored refuses to run (exit 1, and it
    // says so); every other failed write still ends the run with exit code 0.
    const bool selection_refused =
        disturbed.exit_code == 1 &&
        (disturbed.out + disturbed.err).find("Error: Unable to select the message server") !=
            std::string::npos;
    if (mode == "fail" && disturbed.exit_code != 0 && !selection_refused) {
      return where + " exit code " + std::to_string(disturbed.exit_code);
    }
    if (const std::string damage = Damage(root); !damage.empty()) return where + damage;
    // A run that reports success after a failed write must have left what an
    // undisturbed run leaves. A listed download that could not be stored is no
    // failure of the run (the next run fetches it again), and the siblings of the
    // language folder are the console's to clear up; the rest must be all there.
    if (mode == "fail" && LastLine(disturbed.out) == kSuccess) {
      const FolderSnapshot left = LanguageCache(SnapshotFolder(ProductFolder(root)));
      FolderSnapshot expected = LanguageCache(undisturbed);
      if (left.count(kListedDownload) == 0) expected.erase(kListedDownload);
      if (left != expected) {
        return where + " the run reported success and left another cache:" +
               Difference(left, expected);
      }
    }
    const ProgramResult next = Run(root, "count");
    if (LastLine(next.out) != kSuccess) return where + " the next run printed " + LastLine(next.out);
    if (SnapshotFolder(ProductFolder(root)) != undisturbed) {
      return where + " the next run left another cache";
    }
    return {};
  }

  const fs::path worker_;
  const fs::path saved_ = root_.path() / "saved";
};

TEST_F(CrashAtEveryWriteTest, EveryKillAndEveryFailedWriteLeavesWhatTheNextRunMends) {
  WriteMessages(MessagesDocument({InlineMessage("keep", 10, "kept"),
                                  InlineMessage("update", 10, "first version"),
                                  DownloadMessage("drop", 10, "drop.html")}));
  WriteContent("drop.html", "<p>soon gone</p>");
  WriteContent("new.html", "<p>new</p>");
  ASSERT_TRUE(StartServer());
  ASSERT_EQ(LastLine(Run(root_.path(), "count").out), kSuccess);
  Save();

  // The run under test meets a cache to replace: one message stays, one changes,
  // one goes, one comes with a download.
  WriteMessages(MessagesDocument({InlineMessage("keep", 10, "kept"),
                                  InlineMessage("update", 20, "second version"),
                                  DownloadMessage("new", 20, "new.html")}));
  const ProgramResult counted = Run(root_.path(), "count");
  ASSERT_EQ(LastLine(counted.out), kSuccess);
  const long points = std::stol(counted.err.substr(counted.err.rfind("points: ") + 8));
  const FolderSnapshot undisturbed = SnapshotFolder(ProductFolder(root_.path()));
  ASSERT_EQ(undisturbed.count(kListedDownload), 1u);
  ASSERT_GT(points, 10);

  // Work items 0 .. 2 * points - 1: the kill points, then the failure points.
  std::atomic<long> next_item{0};
  std::mutex mutex;
  std::vector<std::string> faults;
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&, lane] {
      const fs::path root = root_.path() / ("lane" + std::to_string(lane));
      for (long item = next_item++; item < 2 * points; item = next_item++) {
        const std::string fault = TryPoint(root, item < points ? "kill" : "fail",
                                           item % points + 1, undisturbed);
        if (fault.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex);
        faults.push_back(fault);
      }
    });
  }
  for (std::thread& lane : lanes) lane.join();
  std::string list;
  for (const std::string& fault : faults) list += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << 2 * points << " points:" << list;
  std::cout << "crash at every write: " << points << " kill points and " << points
            << " failure points tried\n";
}

}  // namespace
}  // namespace MRTTAV::testing
