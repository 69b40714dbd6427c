// The tracking parts of a post as the server reads them: what counts, and what a
// malformed entry leaves out without losing the rest of the part.
#include <gtest/gtest.h>

#include <string>

#include "tools/tavserver/request_parser.h"
#include "tools/tavserver/tracking_parts.h"
#include "tests/tavserver/request_documents.h"

namespace MRTTAV::testing {
namespace {

using tavserver::ParseServerRequest;
using tavserver::TrackingReport;

TrackingReport Read(const std::string& parts, const LicenseInfo& product = {}) {
  auto parsed = ParseServerRequest(RequestDocument(product, parts));
  EXPECT_TRUE(parsed.ok) << parsed.reason;
  return parsed.request.tracking;
}

std::string Activity(const std::string& source, const std::string& type, const std::string& list) {
  return "<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
         "<trackingactivitylist><trackingactivity source=\"" + source + "\" type=\"" + type +
         "\" ><![CDATA[ " + list + " ]]></trackingactivity></trackingactivitylist>"
         "</messagetracking>\n</request>\n";
}

TEST(TrackingPartsTest, ActivityListsCountEachWellFormedEntry) {
  const struct {
    const char* name;
    std::string list;
    std::string expected;  // "id=count;" per entry read
  } kCases[] = {
      {"two messages", "m1-3;m2-1;", "m1=3;m2=1;"},
      {"an id with dashes", "spring-sale-2-7;", "spring-sale-2=7;"},
      {"blanks around entries", " m1-3 ; m2-4 ;", "m1=3;m2=4;"},
      {"zero, text and overflow are left out", "a-0;c-x;d-99999999999;e-2;", "e=2;"},
      // The count follows the last dash, so "b--1" is b- once, not b minus one.
      {"an id that ends in a dash", "b--1;", "b-=1;"},
      {"an entry without a count or an id", "m1;-5;m2-1", "m2=1;"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    TrackingReport report = Read(Activity("Center", "View", row.list));
    EXPECT_TRUE(report.message_tracking);
    std::string read;
    for (const auto& action : report.actions) {
      EXPECT_EQ(action.source, "Center");
      EXPECT_EQ(action.action, "View");
      read += action.message_id + "=" + std::to_string(action.count) + ";";
    }
    EXPECT_EQ(read, row.expected);
  }
}

TEST(TrackingPartsTest, CustomDataFeaturesFilesAndCookiesAreRead) {
  LicenseInfo product;
  product.cookies = {{"tavinstall", std::string(32, 'a')}, {"tavsequence", "7"}};
  TrackingReport report = Read(MessageTrackingRequest("m1") + FeatureUsageRequest("print", 70000) +
                                   FileTrackingRequest(),
                               product);
  ASSERT_EQ(report.custom_data.size(), 1u);
  EXPECT_EQ(report.custom_data[0].name, "a");
  EXPECT_EQ(report.custom_data[0].value, "b");
  ASSERT_EQ(report.features.size(), 1u);
  EXPECT_EQ(report.features[0].count, 70000);  // above 65535, as the client sends it
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_FALSE(report.files[0].file_name.empty());
  EXPECT_EQ(report.install_id, std::string(32, 'a'));
  EXPECT_EQ(report.sequence, 7);
  EXPECT_EQ(report.license, "1111");

  // Cookies the server did not hand out are no install.
  product.cookies = {{"tavinstall", "../../etc"}, {"tavsequence", "-3"}};
  report = Read(MessageTrackingRequest("m1"), product);
  EXPECT_EQ(report.install_id, "");
  EXPECT_EQ(report.sequence, 0);
}

TEST(TrackingPartsTest, UnscrambleUndoesTheClientsKey) {
  EXPECT_EQ(tavserver::Unscramble("46494C454E414D45", 0), "FILENAME");
  // "ÄB" in UTF-8 (C3 84 42), each byte XOR 0x2A.
  EXPECT_EQ(tavserver::Unscramble("E9AE68", 0x2A), "\xC3\x84" "B");
  EXPECT_EQ(tavserver::Unscramble("4", 0), "");
  EXPECT_EQ(tavserver::Unscramble("ZZ", 0), "");
}

}  // namespace
}  // namespace MRTTAV::testing
