// A crash at every write, and a full disk at every write: one Inboxer run against
// a changed catalog is ended (or has the call fail) at each point where it changes
// the disk, in turn, from the first point to the last. After each, what is on disk
// must still be usable and the next run must mend everything: every stored XML
// document loads, both registry databases pass SQLite's integrity check, and an
// undisturbed run then succeeds and leaves exactly the cache of a run that was never
// disturbed. A disturbed run that reports success must itself have left that cache
// (but for a listed download, whose failure the retrieval ignores). The points are
// counted by a first run (crash_worker.cc). The download manager gets the same
// treatment with a job of its own.
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/cache/xml_helpers.h"
#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSuccess[] = "Successfully retrieved messages.";
constexpr int kKilledExit = 86;
// The registry key of the download manager's job.
constexpr char kDlxKey[] = "Software\\Acme\\CrashTest";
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

  // Every kill point, then every failure point, from 1 to `points`, on kLanes lanes
  // at once, each with its own TAV_ROOT; `try_point` says what went wrong at one,
  // or nothing. What went wrong, one point a line; empty when nothing did.
  std::string TryEveryPoint(
      long points,
      const std::function<std::string(const fs::path& root, const std::string& mode, long point)>&
          try_point) {
    std::atomic<long> next_item{0};
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
      lanes.emplace_back([&, lane] {
        const fs::path root = root_.path() / ("lane" + std::to_string(lane));
        for (long item = next_item++; item < 2 * points; item = next_item++) {
          const std::string fault = try_point(root, item < points ? "kill" : "fail", item % points + 1);
          if (fault.empty()) continue;
          std::lock_guard<std::mutex> lock(mutex);
          faults.push_back(fault);
        }
      });
    }
    for (std::thread& lane : lanes) lane.join();
    if (faults.empty()) return {};
    std::string list = std::to_string(faults.size()) + " of " + std::to_string(2 * points) + " points:";
    for (const std::string& fault : faults) list += "\n  " + fault;
    return list;
  }

  // The download manager's job below `root`: two files of the catalog into the
  // job's folder, which only this user may change (the manager refuses others).
  static fs::path JobFolder(const fs::path& root) { return root / "downloads" / "job"; }

  // Runs the download manager on the job below `root`, written first when missing.
  ProgramResult RunDlx(const fs::path& root, const std::string& mode, long at = 0) {
    const fs::path folder = JobFolder(root);
    const fs::path job = folder / "dlx_params.xml";
    if (!fs::exists(job)) {
      WriteFileBytes(job, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<dlx_params base_regkey=\"" + std::string(kDlxKey) +
                          "\" id=\"job\" title=\"Job\" download_url=\"" + server_.base_url() +
                          "/content\" download_dir=\"" + folder.string() +
                          "\"><downloads silent=\"1\"><download url=\"a.bin\" size=\"3000\"/>"
                          "<download url=\"b.txt\" size=\"5\"/></downloads></dlx_params>");
      fs::permissions(folder, static_cast<fs::perms>(0755));
      fs::permissions(job, static_cast<fs::perms>(0644));
    }
    return RunProgram(worker_, {"-file=" + job.string(), "-launch=1"},
                      {{"TAV_ROOT", root.string()},
                       {"TAV_FAULT_PROGRAM", "tavdlx"},
                       {"TAV_FAULT_MODE", mode},
                       {"TAV_FAULT_AT", std::to_string(at)}});
  }

  // What the job's folder below `root` holds but the parameter file (which names
  // the folder, and so differs from lane to lane).
  static FolderSnapshot JobFiles(const fs::path& root) {
    FolderSnapshot files = SnapshotFolder(JobFolder(root));
    files.erase("dlx_params.xml");
    return files;
  }

  // Whether the download log below `root` ends with the job done.
  static bool JobDone(const fs::path& root) {
    return LastLine(ReadFileBytes(root / "tmp" / "DLXLog.txt")) ==
           "DLX: job job downloaded; it has nothing to install";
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

  const std::string faults = TryEveryPoint(points, [&](const fs::path& root, const std::string& mode,
                                                        long point) {
    return TryPoint(root, mode, point, undisturbed);
  });
  EXPECT_TRUE(faults.empty()) << faults;
  std::cout << "crash at every write: " << points << " kill points and " << points
            << " failure points tried\n";
}

// The same for the download manager: a job of two files, run from nothing. After a
// kill or a failed write at any point the registry is sound, and the next run
// finishes the job: both files whole in the job's folder, no partial file left,
// and the job done. A disturbed run that reports success must itself have left
// the folder so.
TEST_F(CrashAtEveryWriteTest, EveryKillAndEveryFailedWriteOfTheDownloadManagerIsMendedByItsNextRun) {
  WriteContent("a.bin", std::string(3000, 'a'));
  WriteContent("b.txt", "hello");
  ASSERT_TRUE(StartServer());
  const fs::path counted_root = root_.path() / "counted";
  const ProgramResult counted = RunDlx(counted_root, "count");
  ASSERT_EQ(counted.exit_code, 0) << counted.err;
  const long points = std::stol(counted.err.substr(counted.err.rfind("points: ") + 8));
  const FolderSnapshot undisturbed = JobFiles(counted_root);
  ASSERT_EQ(undisturbed.count("a.bin"), 1u);
  ASSERT_EQ(undisturbed.count("b.txt"), 1u);
  ASSERT_EQ(undisturbed.size(), 2u) << "the two files, nothing else";
  ASSERT_TRUE(JobDone(counted_root));
  ASSERT_GT(points, 10);

  const std::string faults = TryEveryPoint(points, [&](const fs::path& root, const std::string& mode,
                                                        long point) -> std::string {
    const std::string where = mode + " at " + std::to_string(point) + ":";
    fs::remove_all(root);
    const ProgramResult disturbed = RunDlx(root, mode, point);
    if (mode == "kill" && disturbed.exit_code != kKilledExit) {
      return where + " the run did not reach the point";
    }
    if (mode == "fail" && disturbed.exit_code != 0 && disturbed.exit_code != 1) {
      return where + " exit code " + std::to_string(disturbed.exit_code);
    }
    if (const std::string damage = Damage(root); !damage.empty()) return where + damage;
    if (mode == "fail" && disturbed.exit_code == 0 &&
        JobFiles(root) != undisturbed) {
      return where + " the run reported success and left another folder:" +
             Difference(JobFiles(root), undisturbed);
    }
    const ProgramResult next = RunDlx(root, "count");
    if (next.exit_code != 0) {
      return where + " the next run ended with " + std::to_string(next.exit_code) + ": " +
             LastLine(ReadFileBytes(root / "tmp" / "DLXLog.txt"));
    }
    if (JobFiles(root) != undisturbed) {
      return where + " the next run left another folder:" +
             Difference(JobFiles(root), undisturbed);
    }
    if (!JobDone(root)) return where + " the next run did not end the job";
    return {};
  });
  EXPECT_TRUE(faults.empty()) << faults;
  std::cout << "crash at every write of the download manager: " << points
            << " kill points and " << points << " failure points tried\n";
}

}  // namespace
}  // namespace MRTTAV::testing
