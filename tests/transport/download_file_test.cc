// DownloadFile against real servers on 127.0.0.1: the conditional request, what
// each answer does to the local file, redirects, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tav/platform/files.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

using Wrapper = CTAVWebServiceWrapper;

constexpr int64_t kTuesdayMarch5th2013 = 1362492187;  // Tue, 05 Mar 2013 14:03:07 UTC

class DownloadFileTest : public TransportTest {
 protected:
  // One server serves the whole test. Tests and rows swap its handler, and its request log keeps
  // growing across rows.
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_TRUE(server_.Start());
    local_ = WorkPath("content.html");
  }

  // Writes the local file and sets its modification time.
  void PutLocal(const std::string& bytes, int64_t modified = kTuesdayMarch5th2013) {
    WriteFileBytes(local_, bytes);
    // ASSERT in a void helper returns only from the helper. The calling test goes on, but gtest
    // still marks it failed.
    ASSERT_TRUE(platform::SetModificationTime(local_.wstring(), modified).ok());
  }

  int64_t LocalTime() const {
    int64_t seconds = 0;
    // EXPECT rather than ASSERT because the function returns a value. On failure it returns 0.
    EXPECT_TRUE(platform::GetModificationTime(local_.wstring(), &seconds));
    return seconds;
  }

  // Files in the local file's folder: nothing may be left beside it.
  size_t FilesBeside() const {
    size_t count = 0;
    // Counts every entry, the local file included. So 1 means the file stands alone and 0 means
    // the folder is empty.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(local_.parent_path())) ++count;
    return count;
  }

  TestHttpServer server_;
  std::filesystem::path local_;
};

TEST_F(DownloadFileTest, ConditionalRequestCarriesTheFilesUtcTimeOnTheWire) {
  RawHttpServer raw;
  // The raw server keeps the request bytes exactly as sent, so header spelling and spacing can be
  // checked. A 304 keeps the result true.
  raw.SetResponse("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(raw.Start());
  PutLocal("cached content");
  ASSERT_TRUE(Wrapper::DownloadFile(Wide(raw.Url("/content/a.html")), local_.wstring(), false));
  raw.Stop();
  auto requests = raw.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /content/a.html HTTP/1.1\r\n")) << requests[0];
  // The expected bytes include a space after GMT before the CRLF, so that exact formatting is
  // pinned.
  EXPECT_EQ(CountOf(requests[0], "\r\nIf-Modified-Since: Tue, 05 Mar 2013 14:03:07 GMT \r\n"), 1u)
      << requests[0];
  EXPECT_EQ(CountOf(requests[0], "\r\nUser-Agent: TAV\r\n"), 1u) << requests[0];
}

TEST_F(DownloadFileTest, ConditionHeaderOnlyForAnExistingFileAndAConditionalCall) {
  struct Case {
    const char* name;
    bool file_exists;
    bool unconditional;
    std::string header;
  };
  const Case kCases[] = {
      {"existing file, conditional", true, false, "Tue, 05 Mar 2013 14:03:07 GMT"},
      {"existing file, unconditional", true, true, ""},
      {"missing file, conditional", false, false, ""},
      {"missing file, unconditional", false, true, ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Removing a missing file is not an error, so every row can start this way.
    std::filesystem::remove(local_);
    if (row.file_exists) PutLocal("old");
    // Only the request added by this row is checked.
    size_t before = server_.RequestCount();
    ASSERT_TRUE(Wrapper::DownloadFile(Wide(server_.Url("/x")), local_.wstring(), row.unconditional));
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "GET");
    // Rows that should send no condition expect Header to return an empty string.
    EXPECT_EQ(requests.back().Header("If-Modified-Since"), row.header);
    EXPECT_EQ(requests.back().Header("User-Agent"), "TAV");
  }
}

TEST_F(DownloadFileTest, EachAnswerAndWhatItDoesToTheLocalFile) {
  struct Case {
    const char* name;
    int status;
    bool file_exists;
    bool read_only;
    bool result;
    std::string content_after;  // empty: the file must not exist; "(old)": as before
    bool untouched;             // the old file, its time included
  };
  const Case kCases[] = {
      {"200 creates", 200, false, false, true, "new content", false},
      {"200 replaces", 200, true, false, true, "new content", false},
      {"200 replaces a read-only file", 200, true, true, true, "new content", false},
      {"304 leaves the file byte for byte", 304, true, false, true, "(old)", true},
      {"404 fails and leaves the file", 404, true, false, false, "(old)", true},
      {"500 fails and leaves the file", 500, true, false, false, "(old)", true},
      {"500 creates nothing", 500, false, false, false, "", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(local_);
    // The explicit length of 14 keeps the embedded NUL and the final x. Without it the string
    // would stop at the NUL, after 12 bytes.
    const std::string old_content("old\r\ncontent\0x", 14);
    if (row.file_exists) PutLocal(old_content);
    if (row.read_only) {
      // Set after PutLocal, which writes the file.
      ASSERT_TRUE(platform::SetReadOnly(local_.wstring()).ok());
    }
    server_.SetHandler([&row](const httplib::Request&, httplib::Response& res) {
      res.status = row.status;
      // A 304 goes out without a body. The 404 and 500 carry an error page that must never reach
      // the local file.
      if (row.status != 304) res.set_content(row.status == 200 ? "new content" : "error page", "text/html");
    });
    EXPECT_EQ(Wrapper::DownloadFile(Wide(server_.Url("/x")), local_.wstring(), false), row.result);
    // An empty content_after means no file may exist, and then FilesBeside must be 0. Otherwise it
    // must be 1, so no temporary file is left.
    if (row.content_after.empty()) {
      EXPECT_FALSE(std::filesystem::exists(local_));
    } else if (row.untouched) {
      EXPECT_EQ(ReadFileBytes(local_), old_content);
      EXPECT_EQ(LocalTime(), kTuesdayMarch5th2013);
    } else {
      EXPECT_EQ(ReadFileBytes(local_), row.content_after);
      platform::FileInfo info;
      ASSERT_TRUE(platform::GetFileInfo(local_.wstring(), &info));
      // Even when it replaces a read-only file, the new file is not read-only.
      EXPECT_FALSE(info.read_only);
    }
    EXPECT_EQ(FilesBeside(), row.content_after.empty() ? 0u : 1u);
  }
}

TEST_F(DownloadFileTest, FollowsRedirectsUpToTen) {
  server_.SetHandler([](const httplib::Request& req, httplib::Response& res) {
    // The path "/N" gives step N. From /0, steps 0 to 9 each redirect to the next step, and /10
    // answers, so ten redirects are followed. From /100 up every step redirects, so no final
    // answer comes.
    int step = std::stoi(req.path.substr(1));
    if (step < 10 || step >= 100) {
      res.status = 302;
      res.set_header("Location", "/" + std::to_string(step + 1));
      res.set_content("a redirect's own body", "text/plain");
    } else {
      res.set_content("arrived after " + std::to_string(step), "text/plain");
    }
  });
  ASSERT_TRUE(Wrapper::DownloadFile(Wide(server_.Url("/0")), local_.wstring(), true));
  EXPECT_EQ(ReadFileBytes(local_), "arrived after 10");

  const std::string endless = server_.Url("/100");
  EXPECT_FALSE(Wrapper::DownloadFile(Wide(endless), local_.wstring(), true));
  // The failed call leaves the file from the first call as it was.
  EXPECT_EQ(ReadFileBytes(local_), "arrived after 10");
  EXPECT_NE(LogText().find("Maximum (10) redirects followed URL: " + endless + "\r\n"),
            std::string::npos)
      << LogText();
}

TEST_F(DownloadFileTest, BrokenTransferLeavesTheOldFile) {
  RawHttpServer raw;
  // The header announces 100 bytes but only 10 follow before the close, so the body arrives short.
  raw.SetResponse("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
  ASSERT_TRUE(raw.Start());
  PutLocal("the complete old content");
  EXPECT_FALSE(Wrapper::DownloadFile(Wide(raw.Url("/cut")), local_.wstring(), true));
  EXPECT_EQ(ReadFileBytes(local_), "the complete old content");
  EXPECT_EQ(FilesBeside(), 1u);
  EXPECT_NE(LogText().find(" URL: " + raw.Url("/cut") + "\r\n"), std::string::npos) << LogText();
}

TEST_F(DownloadFileTest, FailuresWithoutNetworkOrFile) {
  const std::string before = LogText();
  // A URL with no scheme fails before any request and writes no log line.
  EXPECT_FALSE(Wrapper::DownloadFile(L"content/a.html", local_.wstring(), false));
  EXPECT_EQ(LogText(), before);
  EXPECT_EQ(server_.RequestCount(), 0u);

  // The destination's folder must exist; a missing one fails without a log line.
  std::filesystem::path nowhere = root_.path() / "missing" / "a.html";
  // The missing folder is not created, and no request is logged.
  EXPECT_FALSE(Wrapper::DownloadFile(Wide(server_.Url("/a")), nowhere.wstring(), false));
  EXPECT_EQ(LogText(), before);
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
}

}  // namespace
}  // namespace MRTTAV::testing
