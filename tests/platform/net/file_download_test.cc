// Fetching a file for the download manager: the partial file is never reached
// through a symbolic link, and no more than the announced size is written.
#include "tav/platform/file_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/temp_root.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;
using platform::DownloadToFile;
using platform::FileDownloadResult;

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
  FileDownloadResult Fetch(const fs::path& path, uint64_t max_bytes) {
    return DownloadToFile(server_.Url("/f"), path.wstring(), max_bytes);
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
    const FileDownloadResult result = Fetch(partial, 1000);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("symbolic link"), std::string::npos) << result.error;
    EXPECT_TRUE(fs::is_symlink(partial));
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(ReadFileBytes(existing), "keep");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(FileDownloadTest, NoMoreThanTheBoundIsWritten) {
  const fs::path file = root_.path() / "t.part";
  FileDownloadResult result;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "sent without a length" : "announced with its length");
    chunked_ = chunked;
    fs::remove(file);
    result = Fetch(file, 56);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.too_large);
    EXPECT_LE(SizeOf(file), 56u);
    EXPECT_NE(result.error.find("more than the 56 bytes announced"), std::string::npos)
        << result.error;
  }
  chunked_ = false;
  // Exactly the bound fits; a partial file longer than the bound starts again.
  WriteFileBytes(file, std::string(2000, 'y'));
  result = Fetch(file, 1000);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadFileBytes(file), body_);
  EXPECT_EQ(server_.Requests().back().Header("Range"), "") << "not resumed from 2000";
}

}  // namespace
}  // namespace MRTTAV::testing
