// A transfer watched by a cancelled token ends early, whichever operation runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "framework/platform/net/transfer_cancellation.h"
#include "framework/transport/download_file.h"
#include "framework/transport/web_service_wrapper.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

using Wrapper = CTAVWebServiceWrapper;
using namespace std::chrono_literals;

// A server whose answers hang until the test lets them go.
class StallingServer {
 public:
  // Each request is counted and announced, then held until Release or a 20 second deadline before
  // it answers "late", so a transfer that ends sooner can only have been stopped by cancellation.
  StallingServer() {
    server_.SetHandler([this](const httplib::Request&, httplib::Response& res) {
      platform::MutexLock lock(mutex_);
      ++arrived_;
      changed_.SignalAll();
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!released_) {
        // The deadline keeps a handler from blocking the server forever if nothing releases it.
        if (!changed_.WaitUntil(mutex_, deadline)) break;
      }
      res.set_content("late", "text/plain");
    });
  }
  // Lets handlers that are still waiting return before the members are destroyed.
  ~StallingServer() { Release(); }

  bool Start() { return server_.Start(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  size_t RequestCount() const { return server_.RequestCount(); }

  // Waits up to 10 seconds for the first request and reports whether any arrived.
  bool WaitForRequest() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrived_ == 0) {
      if (!changed_.WaitUntil(mutex_, deadline)) break;
    }
    return arrived_ > 0;
  }
  void Release() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    released_ = true;
    changed_.SignalAll();
  }

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_;
  int arrived_ GUARDED_BY(mutex_) = 0;
  bool released_ GUARDED_BY(mutex_) = false;
  TestHttpServer server_;  // last: stopped before the state its handler uses goes
};

class CancellationTest : public TransportTest {};

TEST_F(CancellationTest, CancelStopsARunningExchange) {
  enum class Kind { kPost, kDownload, kParallelDownloads };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case kCases[] = {{"post", Kind::kPost},
                         {"download", Kind::kDownload},
                         {"parallel downloads, running and waiting", Kind::kParallelDownloads}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    StallingServer server;
    ASSERT_TRUE(server.Start());
    platform::TransferCancellation token;
    std::vector<FileDownload> files;
    // Six files with a limit of 2 passed to DownloadFiles, so some are still waiting when the
    // cancel comes.
    for (int i = 0; i < 6; ++i) {
      const std::string name = "file" + std::to_string(i);
      files.push_back({Wide(server.Url("/slow/" + name)), WorkPath(name).wstring(), true});
    }
    // The watch is installed on the transfer's own thread, since it covers only the thread that
    // creates it.
    auto transfer = std::async(std::launch::async, [&] {
      platform::ScopedTransferCancellation watch(token);
      switch (row.kind) {
        case Kind::kPost:
          return Wrapper::PostRequest(files[0].url, L"", L"<r/>", files[0].local_path);
        case Kind::kDownload:
          return Wrapper::DownloadFile(files[0].url, files[0].local_path, true);
        case Kind::kParallelDownloads:
          break;
      }
      std::vector<bool> results = DownloadFiles(files, 2);
      return std::find(results.begin(), results.end(), true) != results.end();
    });
    // Cancelling only once a request has reached the server makes the cancel hit an exchange that
    // is already running.
    ASSERT_TRUE(server.WaitForRequest());
    auto cancelled_at = std::chrono::steady_clock::now();
    token.Cancel();
    ASSERT_EQ(transfer.wait_for(10s), std::future_status::ready);
    // Finishing within 3 seconds shows the cancel ended the transfer, not the handler's 20 second
    // deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 3s);
    EXPECT_FALSE(transfer.get());
    // Every file of a batch fails with its own line, the ones never started too.
    const size_t logged = row.kind == Kind::kParallelDownloads ? files.size() : 1;
    for (size_t i = 0; i < logged; ++i) {
      EXPECT_NE(LogText().find("Transfer cancelled URL: " + files[i].url.ToUtf8() + "\r\n"),
                std::string::npos)
          << LogText();
    }
    if (row.kind == Kind::kParallelDownloads) {
      // At most the 2 running requests reached the server, so the waiting files never started and
      // still logged a line each.
      EXPECT_LE(server.RequestCount(), 2u);
    }
    server.Release();
  }
}

TEST_F(CancellationTest, CancelledTokenStopsLaterExchangesBeforeTheyStart) {
  TestHttpServer server;
  ASSERT_TRUE(server.Start());
  platform::TransferCancellation token;
  token.Cancel();
  const std::wstring file = WorkPath("out").wstring();
  {
    platform::ScopedTransferCancellation watch(token);
    // The token was cancelled before either call, so neither sends anything, as the request count
    // of 0 then confirms.
    EXPECT_FALSE(Wrapper::PostRequest(Wide(server.Url("/a")), L"", L"", file));
    EXPECT_FALSE(Wrapper::DownloadFile(Wide(server.Url("/b")), file, true));
  }
  EXPECT_EQ(server.RequestCount(), 0u);
  // Outside the scope the thread is not watched; after Reset the token lets go.
  EXPECT_TRUE(Wrapper::PostRequest(Wide(server.Url("/c")), L"", L"", file));
  token.Reset();
  platform::ScopedTransferCancellation watch(token);
  EXPECT_TRUE(Wrapper::DownloadFile(Wide(server.Url("/d")), file, true));
  EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace MRTTAV::testing
