// The bounds every exchange keeps to, whatever the server does: the size of a
// response or a downloaded file, the time of the whole exchange, the schemes a post
// is redirected to; and the product's registry values that set the bounds.
#include "framework/transport/exchange_limits.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/transport/download_file.h"
#include "framework/transport/post_request.h"
#include "tav/registry.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/hostile_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kLimit = 64 * 1024;
const std::string kOk = "HTTP/1.1 200 OK\r\n";

class ExchangeLimitsTest : public TransportTest {
 protected:
  ExchangeLimitsTest() : limits_({kLimit, 1500ms}) {}
  ScopedExchangeLimits limits_;
};

// A row: what the server does, what the post and the download then give, and the
// log text that must say why.
struct Case {
  const char* name;
  HostileHttpServer::Answer answer;
  bool want_ok;
  const char* want_log;  // empty: nothing particular
};

TEST_F(ExchangeLimitsTest, PostsAndDownloadsStayWithinTheirBounds) {
  const std::string at_limit(kLimit, 'a');
  const Case kCases[] = {
      {"a body of exactly the limit",
       [&](const std::string&, HostileConnection& c) {
         c.Send(AnswerHead("200 OK", {"Content-Length: " + std::to_string(kLimit)}) + at_limit);
       },
       true, ""},
      {"a body announced larger than the limit",
       [](const std::string&, HostileConnection& c) {
         c.Send(AnswerHead("200 OK", {"Content-Length: 10000000000"}));
         c.SendFiller(kLimit * 4);
       },
       false, "Response larger than 65536 bytes abandoned URL: "},
      {"an unannounced body that grows past the limit",
       [](const std::string&, HostileConnection& c) {
         c.Send(AnswerHead("200 OK", {"Connection: close"}));
         c.SendFiller(kLimit * 16);
       },
       false, "Response larger than 65536 bytes abandoned URL: "},
      {"a body that trickles past the deadline",
       [](const std::string&, HostileConnection& c) {
         c.Send(AnswerHead("200 OK", {"Content-Length: 1000"}));
         c.Trickle(std::string(1000, 'b'), 200ms);
       },
       false, "Operation timed out after "},
      {"an error answer that floods its body into the log",
       [](const std::string&, HostileConnection& c) {
         c.Send(AnswerHead("500 Oops", {"Connection: close"}));
         c.SendFiller(kLimit * 16);
       },
       false, "Response larger than 65536 bytes abandoned URL: "},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    HostileHttpServer server(row.answer);
    ASSERT_TRUE(server.Start());
    const std::filesystem::path response = WorkPath("response.xml");
    const std::filesystem::path download = WorkPath("download.bin");
    WriteFileBytes(download, "the previous file");
    const size_t log_before = LogText().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PostRequestToFile(Wide(server.Url("/post")), L"", L"<r/>", response.wstring()),
              row.want_ok);
    EXPECT_EQ(DownloadIfModified(Wide(server.Url("/file")), download.wstring(), true), row.want_ok);
    // Both exchanges end by themselves: neither waits out a server that never stops.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    const std::string log = LogText().substr(log_before);
    if (*row.want_log != '\0') {
      EXPECT_EQ(CountOf(log, row.want_log), 2u) << log;
    }
    if (row.want_ok) {
      EXPECT_EQ(ReadFileBytes(download), at_limit);
      EXPECT_EQ(ReadFileBytes(response), at_limit);
    } else {
      EXPECT_EQ(ReadFileBytes(download), "the previous file");
    }
  }
}

TEST_F(ExchangeLimitsTest, ADownloadTakesNoMoreThanItsAnnouncedLength) {
  HostileHttpServer server([](const std::string&, HostileConnection& c) {
    // A server that says 10 bytes and goes on sending.
    c.Send(AnswerHead("200 OK", {"Content-Length: 10"}) + "0123456789");
    c.SendFiller(kLimit * 4);
  });
  ASSERT_TRUE(server.Start());
  const std::filesystem::path download = WorkPath("download.bin");
  EXPECT_TRUE(DownloadIfModified(Wide(server.Url("/file")), download.wstring(), true));
  EXPECT_EQ(ReadFileBytes(download), "0123456789");
}

TEST_F(ExchangeLimitsTest, APostIsRedirectedOnlyToHttpAndHttps) {
  // The target is an HTTP server: a post sent there as HTTP would land.
  HostileHttpServer target([](const std::string&, HostileConnection& c) {
    c.Send(AnswerHead("200 OK", {"Content-Length: 2"}) + "ok");
  });
  ASSERT_TRUE(target.Start());
  const std::string authority = "127.0.0.1:" + std::to_string(target.port());
  struct Case {
    const char* name;
    std::string location;
  };
  // A scheme the transport does not know must not be read as a relative path
  // either, which would post to the redirecting server again and again.
  const Case kCases[] = {
      {"ftp", "ftp://" + authority + "/x"},
      {"file", "file:///etc/passwd"},
      {"gopher", "gopher://" + authority + "/x"},
      {"a scheme in capitals", "GOPHER://" + authority + "/x"},
      {"a scheme without slashes", "mailto:someone@example.com"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    HostileHttpServer redirector([&](const std::string&, HostileConnection& c) {
      c.Send(AnswerHead("302 Found", {"Location: " + row.location, "Content-Length: 0"}));
    });
    ASSERT_TRUE(redirector.Start());
    const std::filesystem::path response = WorkPath("response.xml");
    EXPECT_FALSE(
        PostRequestToFile(Wide(redirector.Url("/start")), L"", L"<r/>", response.wstring()));
    EXPECT_EQ(redirector.requests(), 1);
    EXPECT_EQ(target.requests(), 0);
    EXPECT_NE(LogText().find("Redirect to a scheme other than http or https refused URL: " +
                             row.location),
              std::string::npos)
        << LogText();
    // A download is not led to another scheme either.
    EXPECT_FALSE(DownloadIfModified(Wide(redirector.Url("/file")), response.wstring(), true));
    EXPECT_EQ(target.requests(), 0);
  }
}

TEST_F(ExchangeLimitsTest, AResponseFileThatCannotBeWrittenSaysWhy) {
  HostileHttpServer server([](const std::string&, HostileConnection& c) {
    c.Send(AnswerHead("200 OK", {"Content-Length: 6"}) + "answer");
  });
  ASSERT_TRUE(server.Start());
  FaultyFileSystem disk;
  disk.Fail(platform::FileOp::kWrite, "No space left on device", 1, "response.xml");
  platform::ScopedFileSystem use(disk);
  WStringEx reason;
  EXPECT_FALSE(PostRequestToFile(Wide(server.Url("/post")), L"", L"<r/>",
                                 WorkPath("response.xml").wstring(), &reason));
  EXPECT_TRUE(reason.ToUtf8().ends_with("response.xml: No space left on device")) << reason.ToUtf8();
}

TEST_F(ExchangeLimitsTest, TheProductKeySetsTheBounds) {
  constexpr wchar_t kKey[] = L"Software\\Mirat\\Product";
  ExchangeLimits defaults = ReadExchangeLimits(kKey);
  EXPECT_EQ(defaults.max_response_bytes, 64u * 1024 * 1024);
  EXPECT_EQ(defaults.deadline, std::chrono::minutes(10));
  EXPECT_EQ(defaults.max_host_connections, 4);
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"MaxResponseSize", 200u * 1024 * 1024));
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"ExchangeDeadline", 30));
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"MaxHostConnections", 1));
  ExchangeLimits configured = ReadExchangeLimits(kKey);
  EXPECT_EQ(configured.max_response_bytes, 200u * 1024 * 1024);
  EXPECT_EQ(configured.deadline, std::chrono::seconds(30));
  EXPECT_EQ(configured.max_host_connections, 1);
  // More connections than any server should bear are cut to 64.
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"MaxHostConnections", 1000));
  EXPECT_EQ(ReadExchangeLimits(kKey).max_host_connections, 64);
  // 0 is no bound anyone meant: the default stays.
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"ExchangeDeadline", 0));
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"MaxHostConnections", 0));
  EXPECT_EQ(ReadExchangeLimits(kKey).deadline, std::chrono::minutes(10));
  EXPECT_EQ(ReadExchangeLimits(kKey).max_host_connections, 4);
  // The limits a scope installs are the thread's until it ends.
  {
    ScopedExchangeLimits scoped(configured);
    EXPECT_EQ(CurrentExchangeLimits().deadline, std::chrono::seconds(30));
  }
  EXPECT_EQ(CurrentExchangeLimits().max_response_bytes, kLimit);
}

}  // namespace
}  // namespace MRTTAV::testing
