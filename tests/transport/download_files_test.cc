// Many downloads at once: the same results, files, times and log lines as one
// after the other, a bound on the connections, a file named twice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/transport/download_file.h"
#include "framework/transport/exchange_limits.h"
#include "tav/platform/files.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kTuesdayMarch5th2013 = 1362492187;  // Tue, 05 Mar 2013 14:03:07 UTC
constexpr char kTuesdayText[] = "Tue, 05 Mar 2013 14:03:07 GMT";
constexpr int64_t kOldLocalTime = 1300000000;

// The threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The thread count once it is at most `most`, or as it is when a bound passes: a
// thread that has been joined can still be listed for a moment while the kernel
// ends it.
size_t ThreadCountFallingTo(size_t most) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  size_t count = ThreadCount();
  while (count > most && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    count = ThreadCount();
  }
  return count;
}

class DownloadFilesTest : public TransportTest {
 protected:
  int64_t TimeOf(const fs::path& path) const {
    int64_t seconds = -1;
    EXPECT_TRUE(platform::GetModificationTime(path.wstring(), &seconds)) << path;
    return seconds;
  }
};

// Each row is one file of the list; the whole list runs one after the other and
// in parallel, each into a folder of its own holding the same old files.
TEST_F(DownloadFilesTest, ParallelEndsAsOneAfterTheOther) {
  struct Case {
    const char* name;    // also the URL path and the local file's name
    bool local_exists;   // an old file stands there before
    bool result;
    std::string after;   // "" : no file; "(old)": the old file, its time included
    int64_t time_after;  // for a new file: its modification time, -1 for "now"
  };
  const Case kCases[] = {
      {"dated", false, true, "dated body", kTuesdayMarch5th2013},
      {"undated", false, true, "undated body", -1},
      {"replaced", true, true, "replaced body", kTuesdayMarch5th2013},
      {"unchanged", true, true, "(old)", 0},
      {"missing", true, false, "(old)", 0},
      {"too-large", true, false, "(old)", 0},
      {"server-error", false, false, "", 0},
  };
  TestHttpServer server;
  server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.path.substr(1);
    if (name == "unchanged") {
      res.status = 304;
    } else if (name == "missing") {
      res.status = 404;
      res.set_content("not here", "text/plain");
    } else if (name == "server-error") {
      res.status = 500;
    } else if (name == "too-large") {
      res.set_content(std::string(4096, 'x'), "text/plain");
    } else {
      if (name != "undated") res.set_header("Last-Modified", kTuesdayText);
      res.set_content(name + " body", "text/plain");
    }
  });
  ASSERT_TRUE(server.Start());
  ExchangeLimits limits;
  limits.max_response_bytes = 1024;
  ScopedExchangeLimits scope(limits);

  for (int parallel : {1, 4}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    const fs::path folder = WorkPath("p" + std::to_string(parallel));
    fs::create_directories(folder);
    std::vector<FileDownload> files;
    for (const Case& row : kCases) {
      if (row.local_exists) {
        WriteFileBytes(folder / row.name, "old");
        ASSERT_TRUE(platform::SetModificationTime((folder / row.name).wstring(), kOldLocalTime).ok());
      }
      files.push_back({Wide(server.Url(std::string("/") + row.name)), (folder / row.name).wstring(), false});
    }
    // A URL that cannot be parsed fails without a request or a log line.
    files.push_back({L"not a url", (folder / "unparsed").wstring(), false});
    const size_t requests_before = server.RequestCount();
    const auto started = std::chrono::system_clock::now();
    StartLog(4);

    const std::vector<bool> results = DownloadFiles(files, parallel);

    ASSERT_EQ(results.size(), files.size());
    EXPECT_EQ(server.RequestCount() - requests_before, std::size(kCases));
    EXPECT_FALSE(results.back());
    EXPECT_FALSE(fs::exists(folder / "unparsed"));
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const Case& row = kCases[i];
      SCOPED_TRACE(row.name);
      EXPECT_EQ(results[i], row.result);
      const fs::path path = folder / row.name;
      if (row.after.empty()) {
        EXPECT_FALSE(fs::exists(path));
      } else if (row.after == "(old)") {
        EXPECT_EQ(ReadFileBytes(path), "old");
        EXPECT_EQ(TimeOf(path), kOldLocalTime);
      } else {
        EXPECT_EQ(ReadFileBytes(path), row.after);
        if (row.time_after >= 0) {
          EXPECT_EQ(TimeOf(path), row.time_after);
        } else {
          EXPECT_GE(TimeOf(path), std::chrono::system_clock::to_time_t(started) - 1);
        }
      }
    }
    // Nothing left beside the files: no temporary file of an abandoned download.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 6u);
    const std::string log = LogText();
    EXPECT_NE(log.find("Response larger than 1024 bytes abandoned URL: " + server.Url("/too-large") + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("URL: " + server.Url("/missing")), std::string::npos) << log;
  }
}

// The next run asks with the date the server gave, which a server that wants the
// exact date answers with 304.
TEST_F(DownloadFilesTest, NextRequestCarriesTheServersOwnDate) {
  TestHttpServer server;
  server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("If-Modified-Since") == kTuesdayText) {
      res.status = 304;
      return;
    }
    res.set_header("Last-Modified", kTuesdayText);
    res.set_content("content", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  const fs::path local = WorkPath("file");
  const std::vector<FileDownload> files = {{Wide(server.Url("/file")), local.wstring(), false}};
  EXPECT_EQ(DownloadFiles(files, 4), std::vector<bool>{true});
  EXPECT_EQ(DownloadFiles(files, 4), std::vector<bool>{true});
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("If-Modified-Since"), "");
  EXPECT_EQ(requests[1].Header("If-Modified-Since"), kTuesdayText);
  EXPECT_EQ(ReadFileBytes(local), "content");
}

// A server that holds the requests in groups, each until the group's `kParallel`
// have all arrived (or a bound passes), shows how many the client runs side by
// side: fewer never fill a group, more show as more in flight.
TEST_F(DownloadFilesTest, AtMostTheGivenNumberAtOnceOverKeptConnections) {
  constexpr int kParallel = 3;
  platform::Mutex mutex;
  platform::CondVar changed;
  int arrived = 0;
  int in_flight = 0;
  int most_in_flight = 0;
  TestHttpServer server;
  server.SetHandler([&](const httplib::Request&, httplib::Response& res) {
    platform::MutexLock lock(mutex);
    const int group_end = (arrived / kParallel + 1) * kParallel;
    ++arrived;
    ++in_flight;
    most_in_flight = std::max(most_in_flight, in_flight);
    changed.SignalAll();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (arrived < group_end) {
      if (!changed.WaitUntil(mutex, deadline)) break;
    }
    res.set_content("x", "text/plain");
    --in_flight;
  });
  ASSERT_TRUE(server.Start());
  std::vector<FileDownload> files;
  for (int i = 0; i < 4 * kParallel; ++i) {
    const std::string name = "f" + std::to_string(i);
    files.push_back({Wide(server.Url("/" + name)), WorkPath(name).wstring(), false});
  }
  const std::vector<bool> results = DownloadFiles(files, kParallel);
  EXPECT_EQ(results, std::vector<bool>(files.size(), true));
  std::set<int> ports;
  for (const RecordedRequest& request : server.Requests()) ports.insert(request.remote_port);
  // The transfers run on the calling thread: once the server has its threads
  // for the connections, more batches leave no thread behind. (The count may
  // still hold the first batch's writer as it ends; a thread left by each batch
  // would show all the same.)
  const size_t threads_before = ThreadCount();
  for (int batch = 0; batch < 3; ++batch) {
    EXPECT_EQ(DownloadFiles(files, kParallel), std::vector<bool>(files.size(), true));
  }
  EXPECT_LE(ThreadCountFallingTo(threads_before), threads_before);
  platform::MutexLock lock(mutex);
  EXPECT_EQ(most_in_flight, kParallel);
  EXPECT_LE(ports.size(), static_cast<size_t>(kParallel));
}

// A file named twice: the second download asks with the first one's date and the
// later answer stands, whichever way the list runs.
TEST_F(DownloadFilesTest, FileNamedTwiceEndsAsInItsOrder) {
  TestHttpServer server;
  server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/first") {
      res.set_header("Last-Modified", kTuesdayText);
      res.set_content("first", "text/plain");
    } else {
      res.set_content("second, asked with " + req.get_header_value("If-Modified-Since"), "text/plain");
    }
  });
  ASSERT_TRUE(server.Start());
  for (int parallel : {1, 4}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    const fs::path local = WorkPath("twice" + std::to_string(parallel));
    const std::vector<FileDownload> files = {{Wide(server.Url("/first")), local.wstring(), false},
                                             {Wide(server.Url("/second")), local.wstring(), false}};
    EXPECT_EQ(DownloadFiles(files, parallel), std::vector<bool>({true, true}));
    EXPECT_EQ(ReadFileBytes(local), std::string("second, asked with ") + kTuesdayText);
  }
}

// Bodies small enough to wait in memory for the writer and one that is not, and a
// file whose folder is gone: the same results and files either way, and the
// failure costs only its own file, without a log line.
TEST_F(DownloadFilesTest, LargeBodiesAndUnwritableFoldersEndAsOneAfterTheOther) {
  const std::string large(600 * 1024 + 7, 'L');
  TestHttpServer server;
  server.SetHandler([&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Last-Modified", kTuesdayText);
    res.set_content(req.path == "/large" ? large : req.path.substr(1) + " body", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  for (int parallel : {1, 4}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    const fs::path folder = WorkPath("p" + std::to_string(parallel));
    fs::create_directories(folder);
    std::vector<FileDownload> files;
    for (const char* name : {"a", "large", "b", "gone/c", "d"}) {
      files.push_back({Wide(server.Url(std::string("/") + name)), (folder / name).wstring(), false});
    }
    StartLog(4);
    EXPECT_EQ(DownloadFiles(files, parallel), std::vector<bool>({true, true, true, false, true}));
    for (const char* name : {"a", "b", "d"}) {
      EXPECT_EQ(ReadFileBytes(folder / name), std::string(name) + " body");
      EXPECT_EQ(TimeOf(folder / name), kTuesdayMarch5th2013);
    }
    EXPECT_EQ(ReadFileBytes(folder / "large"), large);
    EXPECT_EQ(TimeOf(folder / "large"), kTuesdayMarch5th2013);
    EXPECT_FALSE(fs::exists(folder / "gone"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 4u);
    EXPECT_EQ(LogText().find("URL: "), std::string::npos) << LogText();
  }
}

// A file asked to make its folder makes it only when there is a file to write.
TEST_F(DownloadFilesTest, MissingFolderIsMadeForAFileWritten) {
  const std::string large(600 * 1024 + 7, 'L');
  TestHttpServer server;
  server.SetHandler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/missing") {
      res.status = 404;
      return;
    }
    res.set_content(req.path == "/large" ? large : "small", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  const struct {
    const char* url_path;
    const char* local;  // below the folder of the run
    bool make_folder;
    bool result;
  } kCases[] = {
      {"/small", "new/deeper/small", true, true},
      {"/large", "big/large", true, true},  // written as it arrives
      {"/small", "there/small", true, true},
      {"/missing", "none/missing", true, false},
      {"/small", "kept/small", false, false},
  };
  for (int parallel : {1, 4}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    const fs::path folder = WorkPath("m" + std::to_string(parallel));
    fs::create_directories(folder / "there");
    std::vector<FileDownload> files;
    std::vector<bool> expected;
    for (const auto& row : kCases) {
      files.push_back({Wide(server.Url(row.url_path)), (folder / row.local).wstring(), false,
                       row.make_folder});
      expected.push_back(row.result);
    }
    EXPECT_EQ(DownloadFiles(files, parallel), expected);
    EXPECT_EQ(ReadFileBytes(folder / "new" / "deeper" / "small"), "small");
    EXPECT_EQ(ReadFileBytes(folder / "big" / "large"), large);
    EXPECT_EQ(ReadFileBytes(folder / "there" / "small"), "small");
    EXPECT_FALSE(fs::exists(folder / "none"));
    EXPECT_FALSE(fs::exists(folder / "kept"));
  }
}

}  // namespace
}  // namespace MRTTAV::testing
