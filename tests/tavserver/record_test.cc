// --record: every request numbered, its body and tracking parts kept as files,
// and a log line per request, written before the answer leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/platform/file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_root.h"
#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"
#include "tools/tavserver/request_recorder.h"

namespace MRTTAV::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RecordTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer(/*record=*/true);
  }
};

TEST_F(RecordTest, RequestsAreNumberedInTheOrderTheyArrive) {
  std::string full = RequestDocument({}, MessagesRequest(3) + MessageTrackingRequest("m1") +
                                             FeatureUsageRequest("print", 2) +
                                             FileTrackingRequest() + PolicyRequest());
  httplib::Result first = Post(full);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("X-Tavserver-Request"), "0001");
  ASSERT_TRUE(Get("/content/m2.html"));
  ASSERT_TRUE(Post("not xml"));
  ASSERT_TRUE(Get("/nowhere"));
  std::string preload = RequestDocument({}, PreloadRequest(3) + PolicyRequest());
  ASSERT_TRUE(Post(preload));

  EXPECT_EQ(FileNames(RecordPath()),
            (std::vector<std::string>{"0001-feature_usage_track.xml", "0001-ft.xml",
                                      "0001-message_tracking.xml", "0001-post.xml",
                                      "0003-post.xml", "0005-post.xml", "requests.log"}));
  EXPECT_EQ(ReadFileBytes(RecordPath() / "0001-post.xml"), full);
  EXPECT_EQ(ReadFileBytes(RecordPath() / "0003-post.xml"), "not xml");
  EXPECT_EQ(ReadFileBytes(RecordPath() / "0005-post.xml"), preload);
  EXPECT_EQ(ReadFileBytes(RecordPath() / "0001-feature_usage_track.xml"),
            "<request version=\"1\" type=\"feature_usage_track\"><feature_usage_list>"
            "<feature_usage id=\"print\" usagecount=\"2\"/></feature_usage_list></request>");
  platform::xml::Document tracking =
      ParseXml(ReadFileBytes(RecordPath() / "0001-message_tracking.xml"));
  EXPECT_EQ(Text(tracking, "/request/messagetracking/trackingdatalist/trackingdata/@id"), "m1");
  EXPECT_EQ(Text(tracking, "//trackingactivity"), " m1-3; ");
  EXPECT_EQ(Lines(ReadFileBytes(RecordPath() / "requests.log")),
            (std::vector<std::string>{
                "0001 POST /servlet/MessageCenterServer 200 " + std::to_string(full.size()),
                "0002 GET /content/m2.html 200 0",
                "0003 POST /servlet/MessageCenterServer 400 7",
                "0004 GET /nowhere 404 0",
                "0005 POST /servlet/MessageCenterServer 200 " + std::to_string(preload.size()),
            }));
}

TEST_F(RecordTest, ARecordFolderIsCreatedAndAnUnusableOneRefused) {
  EXPECT_TRUE(std::filesystem::is_directory(RecordPath()));

  WriteFileBytes(root_.path() / "a-file", "x");
  tavserver::ServerOptions options;
  options.port = 0;
  options.record = root_.path() / "a-file" / "record";
  tavserver::MessageServer server(options);
  std::string error;
  EXPECT_FALSE(server.Start(&error));
  EXPECT_EQ(error, "cannot create the record folder " + options.record.string());
}

class RecorderFaultTest : public TempRootTest {};

TEST_F(RecorderFaultTest, AFileThatCannotBeWrittenIsReportedWithItsReason) {
  tavserver::RequestRecorder recorder(root_.path() / "record");
  std::string error;
  ASSERT_TRUE(recorder.Open(&error)) << error;
  FaultyFileSystem faulty;
  faulty.Fail(platform::FileOp::kWrite, "No space left on device", 1, "0001-post.xml");
  ::testing::internal::CaptureStderr();
  {
    platform::ScopedFileSystem use(faulty);
    EXPECT_EQ(recorder.RecordRequest("POST", "<request/>"), 1);
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const std::string target = (root_.path() / "record" / "0001-post.xml").string();
  const std::string temp_start = (root_.path() / "record" / ".0001-post.xml.").string();
  EXPECT_EQ(printed.rfind("tavserver: cannot write " + target + ": write " + temp_start, 0), 0u)
      << printed;
  EXPECT_TRUE(printed.ends_with(".tmp: No space left on device\n")) << printed;
  EXPECT_EQ(faulty.failures(), 1);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace MRTTAV::testing
