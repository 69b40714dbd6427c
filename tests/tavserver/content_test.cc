// Content files over GET: the bytes, Last-Modified, the conditional GET that a
// client sends for a file it already has, and paths that must not reach outside
// the content folder.
#include <gtest/gtest.h>

#include "tav/platform/clock.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/tavserver/tavserver_fixture.h"
#include "tools/tavserver/http_time.h"

namespace MRTTAV::testing {
namespace {

using platform::Utf8ToWide;

class ContentTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The content file's modification time is set before the server starts, so Last-Modified and
    // the conditional GETs below have a known value.
    SetModified(CatalogPath("content/m2.html"), kFileTime);
    StartServer();
  }

  static void SetModified(const std::filesystem::path& path, int64_t seconds) {
    // An ASSERT here only returns from this helper; the failure is still recorded for the test.
    ASSERT_TRUE(platform::SetModificationTime(path.wstring(), seconds).ok());
  }

  static constexpr int64_t kFileTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
};

TEST_F(ContentTest, AFileComesWithItsTypeAndModificationTime) {
  httplib::Result result = Get("/content/m2.html");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, kM2Content);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // This is kFileTime formatted as an HTTP date.
  EXPECT_EQ(result->get_header_value("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST_F(ContentTest, IfModifiedSinceAnswers304UntilTheFileIsNewer) {
  const struct {
    const char* name;
    std::string since;
    int status;
  } kCases[] = {
      {"the file's own time", "Tue, 14 Nov 2023 22:13:20 GMT", 304},
      {"with the client's trailing blank", "Tue, 14 Nov 2023 22:13:20 GMT ", 304},
      {"a later time", "Wed, 15 Nov 2023 00:00:00 GMT", 304},
      {"a second earlier", "Tue, 14 Nov 2023 22:13:19 GMT", 200},
      {"a date that does not parse", "yesterday", 200},
  };
  // The table follows one rule: 304 with an empty body when the file is not newer than the given
  // time, otherwise 200 with the whole file. A trailing blank is tolerated, and a time that does
  // not parse counts as no condition.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    httplib::Result result = Get("/content/m2.html", {{"If-Modified-Since", row.since}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, row.status);
    EXPECT_EQ(result->body, row.status == 304 ? "" : kM2Content);
  }
  // A newer file is sent again to a client that has the old one.
  SetModified(CatalogPath("content/m2.html"), kFileTime + 60);
  // With the file moved a minute later, the time that got 304 before now gets the file.
  httplib::Result result =
      Get("/content/m2.html", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT "}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(ContentTest, TheClientsConditionalDownloadLeavesItsCurrentFileAlone) {
  std::filesystem::path local = root_.path() / "local.html";
  WriteFileBytes(local, "the copy the client has");
  SetModified(local, kFileTime);
  // Called with false, this is the conditional download the test names. The local copy has the
  // server file's own time, so its text stays.
  ASSERT_TRUE(CTAVWebServiceWrapper::DownloadFile(Utf8ToWide(Url("/content/m2.html")),
                                                  local.wstring(), false));
  EXPECT_EQ(ReadFileBytes(local), "the copy the client has");

  // With the server's file one second newer than the local copy, the download replaces it.
  SetModified(CatalogPath("content/m2.html"), kFileTime + 1);
  ASSERT_TRUE(CTAVWebServiceWrapper::DownloadFile(Utf8ToWide(Url("/content/m2.html")),
                                                  local.wstring(), false));
  EXPECT_EQ(ReadFileBytes(local), kM2Content);
}

TEST_F(ContentTest, LargeFilesArriveWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The size is odd and the byte pattern repeats every 251 bytes. A lost, doubled or misplaced
  // block of a power-of-two buffer therefore shows as a mismatch.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  WriteCatalogFile("content/sub/big.bin", big);
  httplib::Result result = Get("/content/sub/big.bin");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes; only the received size
  // is shown.
  EXPECT_TRUE(result->body == big) << "got " << result->body.size() << " bytes";
}

TEST_F(ContentTest, PathsOutsideTheContentFolderAreNotFound) {
  // secret.txt lies in the catalog root, beside content/ rather than inside it, so any path that
  // escapes would reveal its text.
  WriteCatalogFile("secret.txt", "catalog settings");
  const struct {
    const char* name;
    std::string path;
  } kCases[] = {
      {"a missing file", "/content/none.html"},
      {"parent parts", "/content/../secret.txt"},
      {"encoded parent parts", "/content/%2e%2e/secret.txt"},
      {"an encoded slash", "/content/..%2fsecret.txt"},
      {"a current-folder part", "/content/./m2.html"},
      {"an empty part", "/content//m2.html"},
      {"a folder", "/content/"},
      {"a backslash", "/content/..%5csecret.txt"},
  };
  // Every path must give 404, and no body may contain the secret's text. This holds whether the
  // escape is written plainly or percent-encoded: %2e is a dot, %2f a slash, %5c a backslash.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    httplib::Result result = Get(row.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->body.find("catalog settings"), std::string::npos);
  }
}

TEST(HttpTimeTest, DatesAreReadLeniently) {
  const struct {
    const char* name;
    const char* text;
    std::optional<int64_t> seconds;
  } kCases[] = {
      {"preferred form", "Tue, 14 Nov 2023 22:13:20 GMT", 1700000000},
      {"trailing blank", "Tue, 14 Nov 2023 22:13:20 GMT ", 1700000000},
      {"no zone", "Tue, 14 Nov 2023 22:13:20", 1700000000},
      {"lower case", "tue, 14 nov 2023 22:13:20 gmt", 1700000000},
      {"RFC 850 form", "Tuesday, 14-Nov-23 22:13:20 GMT", 1700000000},
      {"asctime form", "Tue Nov 14 22:13:20 2023", 1700000000},
      {"one-digit day", "Wed, 1 Mar 2000 00:00:00 GMT", 951868800},
      {"leap day", "Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"the epoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"UTC zone", "Tue, 14 Nov 2023 22:13:20 UTC", 1700000000},
      {"no leap day", "Tue, 29 Feb 2023 12:00:00 GMT", std::nullopt},
      {"another zone", "Tue, 14 Nov 2023 22:13:20 PST", std::nullopt},
      {"no time", "Tue, 14 Nov 2023", std::nullopt},
      {"hour 24", "Tue, 14 Nov 2023 24:00:00 GMT", std::nullopt},
      {"unknown month", "Tue, 14 Nox 2023 22:13:20 GMT", std::nullopt},
      {"before 1970", "Mon, 01 Jan 1968 00:00:00 GMT", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // ParseHttpDate accepts the three HTTP date forms in any case, with GMT, UTC or no zone, and
  // gives seconds since 1970. In the RFC 850 form the year 23 reads as 2023. Other zones,
  // impossible dates such as 29 Feb 2023 or hour 24, dates before 1970 and text without a time all
  // give nullopt.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tavserver::ParseHttpDate(row.text), row.seconds);
  }
  EXPECT_EQ(tavserver::FormatHttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
  // Formatting and parsing round-trip for the leap-day time, which is half a day (43200 s) before
  // the one-digit-day row.
  EXPECT_EQ(tavserver::ParseHttpDate(tavserver::FormatHttpDate(951825600)), 951825600);
}

}  // namespace
}  // namespace MRTTAV::testing
