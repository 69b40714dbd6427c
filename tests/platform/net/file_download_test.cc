// Fetching a file for the download manager: the partial file is never reached
// through a symbolic link, and no more than the announced size is written.
#include "tav/platform/file_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/hostile_http_server.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using platform::DownloadResumable;
using platform::ResumableDownload;
using platform::StatusCode;
using platform::StatusOr;

class FileDownloadTest : public TempRootTest {
 protected:
  void SetUp() override {
    server_.SetHandler([this](const httplib::Request&, httplib::Response& response) {
      if (!chunked_) {
        response.set_content(body_, "application/octet-stream");
        return;
      }
      // No length announced: the bound must stop the body itself.
      response.set_chunked_content_provider(
          "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset < body_.size()) {
              sink.write(body_.data() + offset, std::min<size_t>(100, body_.size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    });
    ASSERT_TRUE(server_.Start());
  }
  StatusOr<ResumableDownload> Fetch(const fs::path& path, uint64_t max_bytes) {
    return DownloadResumable(server_.Url("/f"), path.wstring(), max_bytes);
  }

  static uint64_t SizeOf(const fs::path& path) {
    return fs::exists(path) ? fs::file_size(path) : 0;
  }

  std::string body_ = std::string(1000, 'x');
  bool chunked_ = false;
  TestHttpServer server_;
};

TEST_F(FileDownloadTest, ALinkAtThePartialFileIsNeitherFollowedNorMeasured) {
  const fs::path outside = root_.path() / "outside.bin";
  const fs::path existing = root_.path() / "existing.bin";
  WriteFileBytes(existing, "keep");
  for (const fs::path& target : {outside, existing}) {
    SCOPED_TRACE(target.string());
    const fs::path partial = root_.path() / "t.part";
    fs::remove(partial);
    fs::create_symlink(target, partial);
    const StatusOr<ResumableDownload> result = Fetch(partial, 1000);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), StatusCode::kPermission);
    EXPECT_NE(result.status().message().find("symbolic link"), std::string::npos) << result.status();
    EXPECT_TRUE(fs::is_symlink(partial));
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(ReadFileBytes(existing), "keep");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(FileDownloadTest, NoMoreThanTheBoundIsWritten) {
  const fs::path file = root_.path() / "t.part";
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "sent without a length" : "announced with its length");
    chunked_ = chunked;
    fs::remove(file);
    const StatusOr<ResumableDownload> result = Fetch(file, 56);
    EXPECT_FALSE(result.ok());
    // The bound's own kind: not a full disk, which may be freed for a retry.
    EXPECT_EQ(result.status().code(), StatusCode::kInvalidArgument);
    EXPECT_LE(SizeOf(file), 56u);
    EXPECT_NE(result.status().message().find("more than the 56 bytes announced"), std::string::npos)
        << result.status();
  }
  chunked_ = false;
  // Exactly the bound fits; a partial file longer than the bound starts again.
  WriteFileBytes(file, std::string(2000, 'y'));
  const StatusOr<ResumableDownload> result = Fetch(file, 1000);
  EXPECT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(ReadFileBytes(file), body_);
  EXPECT_EQ(server_.Requests().back().Header("Range"), "") << "not resumed from 2000";
}

// A partial file that is whole already: the server has nothing left to send, and
// the page it sends with that is not the file's.
TEST_F(FileDownloadTest, NothingLeftToSendLeavesTheFileAsItIs) {
  HostileHttpServer whole([](const std::string&, HostileConnection& connection) {
    const std::string page = "<html>nothing left</html>";
    connection.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: " +
                    std::to_string(page.size()) + "\r\n\r\n" + page);
  });
  ASSERT_TRUE(whole.Start());
  const fs::path file = root_.path() / "t.part";
  WriteFileBytes(file, body_);
  const StatusOr<ResumableDownload> result = DownloadResumable(whole.Url("/f"), file.wstring(), 1000);
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->size, 1000);
  EXPECT_FALSE(result->resumed);
  EXPECT_EQ(ReadFileBytes(file), body_);
}

// What the server answers instead of the file, by the kind of refusal.
TEST_F(FileDownloadTest, ARefusalSaysWhatKind) {
  struct Case {
    int status;
    StatusCode code;
  };
  const Case kCases[] = {{404, StatusCode::kNotFound},
                         {403, StatusCode::kPermission},
                         {503, StatusCode::kUnavailable},
                         {400, StatusCode::kInvalidArgument}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.status);
    server_.SetHandler([&row](const httplib::Request&, httplib::Response& response) {
      response.status = row.status;
      response.set_content("no", "text/plain");
    });
    const fs::path file = root_.path() / "t.part";
    const StatusOr<ResumableDownload> result = Fetch(file, 1000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), row.code);
    EXPECT_EQ(result.status().message(), "the server answered " + std::to_string(row.status));
    EXPECT_FALSE(fs::exists(file)) << "nothing of the refusal is written";
  }
}

}  // namespace
}  // namespace MRTTAV::testing
