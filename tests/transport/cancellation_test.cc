// A transfer watched by a cancelled token ends early, whichever operation runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "framework/platform/net/transfer_cancellation.h"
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
  StallingServer() {
    server_.SetHandler([this](const httplib::Request&, httplib::Response& res) {
      platform::MutexLock lock(mutex_);
      ++arrived_;
      changed_.SignalAll();
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!released_) {
        if (!changed_.WaitUntil(mutex_, deadline)) break;
      }
      res.set_content("late", "text/plain");
    });
  }
  ~StallingServer() { Release(); }

  bool Start() { return server_.Start(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  size_t RequestCount() const { return server_.RequestCount(); }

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
  struct Case {
    const char* name;
    bool post;
  };
  const Case kCases[] = {{"post", true}, {"download", false}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    StallingServer server;
    ASSERT_TRUE(server.Start());
    platform::TransferCancellation token;
    const std::string url = server.Url("/slow");
    const std::wstring file = WorkPath("out").wstring();
    auto transfer = std::async(std::launch::async, [&] {
      platform::ScopedTransferCancellation watch(token);
      return row.post ? Wrapper::PostRequest(Wide(url), L"", L"<r/>", file)
                      : Wrapper::DownloadFile(Wide(url), file, true);
    });
    ASSERT_TRUE(server.WaitForRequest());
    auto cancelled_at = std::chrono::steady_clock::now();
    token.Cancel();
    ASSERT_EQ(transfer.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 3s);
    EXPECT_FALSE(transfer.get());
    EXPECT_NE(LogText().find("Transfer cancelled URL: " + url + "\r\n"), std::string::npos)
        << LogText();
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
