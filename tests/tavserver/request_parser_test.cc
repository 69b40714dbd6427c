// What the server reads from a request document.
#include <gtest/gtest.h>

#include "tests/tavserver/request_documents.h"
#include "tools/tavserver/request_parser.h"

namespace MRTTAV::testing {
namespace {

using tavserver::ParsedRequest;
using tavserver::ParseServerRequest;

TEST(RequestParserTest, AFullRequestIsReadCompletely) {
  LicenseInfo product;
  product.license = "1111";
  product.source = "2222";
  product.language = "fr";
  product.cookies = {{"session", "s-1"}};
  ParsedRequest parsed = ParseServerRequest(RequestDocument(
      product, MessagesRequest(2, true, "1234") + MessageTrackingRequest("m1") +
                   FeatureUsageRequest("f", 1) + FileTrackingRequest() + PolicyRequest() +
                   "<request version=\"1\" type=\"unknown_kind\" />\n"));
  ASSERT_TRUE(parsed.ok) << parsed.reason;
  const tavserver::ServerRequest& request = parsed.request;
  EXPECT_EQ(request.license, L"1111");
  EXPECT_EQ(request.source, L"2222");
  EXPECT_EQ(request.language, L"fr");
  ASSERT_TRUE(request.messages);
  EXPECT_EQ(request.messages->version, 2);
  EXPECT_TRUE(request.messages->update_only);
  EXPECT_EQ(request.messages->changed_after, 1234);
  EXPECT_FALSE(request.preload_version);
  EXPECT_TRUE(request.message_tracking);
  EXPECT_TRUE(request.feature_usage);
  EXPECT_TRUE(request.file_tracking);
  EXPECT_TRUE(request.message_policy);
  ASSERT_EQ(request.tracking_parts.size(), 3u);
  EXPECT_EQ(request.tracking_parts[0].first, "message_tracking");
  EXPECT_EQ(request.tracking_parts[1].first, "feature_usage_track");
  EXPECT_EQ(request.tracking_parts[2].first, "ft");
  EXPECT_EQ(request.tracking_parts[2].second.rfind("<request version=\"1\" type=\"ft\"><pbags>", 0),
            0u);
}

TEST(RequestParserTest, FiltersAndVersionsAreReadAsSent) {
  const struct {
    const char* name;
    std::string request_list;
    std::optional<int> messages_version;
    bool update_only;
    int64_t changed_after;
    std::optional<int> preload_version;
  } kCases[] = {
      {"plain version 3", MessagesRequest(3), 3, false, 0, std::nullopt},
      {"a zero timestamp filters nothing", MessagesRequest(1, false, "0"), 1, false, 0,
       std::nullopt},
      {"a timestamp that is no number filters nothing", MessagesRequest(3, false, "soon"), 3,
       false, 0, std::nullopt},
      {"another message type is no update filter",
       "<request version=\"3\" type=\"messages\">\n<filter type=\"msgtype\" value=\"Info\" />\n"
       "</request>\n",
       3, false, 0, std::nullopt},
      {"no version counts as 1", "<request type=\"messages\"></request>", 1, false, 0,
       std::nullopt},
      {"preload only", PreloadRequest(3), std::nullopt, false, 0, 3},
      {"the first of two messages requests", MessagesRequest(2) + MessagesRequest(3, true), 2,
       false, 0, std::nullopt},
      {"an override is accepted",
       "<request version=\"3\" type=\"messages\">\n<filter type=\"timestamp\" value=\"0\" />\n"
       "<override type=\"countrycode\" value=\"DE\" />\n</request>\n",
       3, false, 0, std::nullopt},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedRequest parsed = ParseServerRequest(RequestDocument({}, row.request_list));
    ASSERT_TRUE(parsed.ok) << parsed.reason;
    ASSERT_EQ(parsed.request.messages.has_value(), row.messages_version.has_value());
    if (row.messages_version) {
      EXPECT_EQ(parsed.request.messages->version, *row.messages_version);
      EXPECT_EQ(parsed.request.messages->update_only, row.update_only);
      EXPECT_EQ(parsed.request.messages->changed_after, row.changed_after);
    }
    EXPECT_EQ(parsed.request.preload_version, row.preload_version);
  }
}

TEST(RequestParserTest, TheFirstProductOfTheManifestIsTheOneAnswered) {
  std::string document = RequestDocument({}, MessagesRequest(3));
  std::string second =
      "<licenseinfo licenseid=\"5555\" sourceid=\"6666\" language=\"de\">\n\t\t<servercookies>\n"
      "\t\t</servercookies>\n  </licenseinfo>\n";
  document.insert(document.find("  </licenseinfolist>"), second);
  ParsedRequest parsed = ParseServerRequest(document);
  ASSERT_TRUE(parsed.ok) << parsed.reason;
  EXPECT_EQ(parsed.request.license, L"1111");
  EXPECT_EQ(parsed.request.language, L"en");
}

}  // namespace
}  // namespace MRTTAV::testing
