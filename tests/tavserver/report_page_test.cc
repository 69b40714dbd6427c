// The report page: only for the token, every reported text escaped, and the plot
// drawn from what was counted.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>

#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"
#include "tools/tavserver/report_page.h"

namespace MRTTAV::testing {
namespace {

constexpr char kToken[] = "0123456789abcdef-report";

class ReportPageTest : public ServerTest {
 protected:
  // Posts views and clicks of two messages for one install: its first contact, then
  // the counted post.
  void Report() {
    const std::string parts =
        "<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
        "<trackingactivitylist><trackingactivity source=\"Center\" type=\"View\" >"
        "<![CDATA[ <b>x</b>-4;m1-2; ]]></trackingactivity><trackingactivity source=\"Center\" "
        "type=\"Click\" ><![CDATA[ m1-1; ]]></trackingactivity></trackingactivitylist>"
        "</messagetracking>\n</request>\n";
    LicenseInfo install;
    install.cookies = {{"tavinstall", std::string(32, 'd')}, {"tavsequence", "1"}};
    httplib::Result posted = Post(RequestDocument(install, parts));
    ASSERT_TRUE(posted);
    ASSERT_NE(posted->body.find("status=\"ok\""), std::string::npos) << posted->body;
  }

  httplib::Result Page(const httplib::Headers& headers, const std::string& query = "") {
    return Get("/report" + query, headers);
  }
};

TEST_F(ReportPageTest, OnlyTheTokenOpensThePage) {
  report_token_ = kToken;
  StartServer();
  Report();
  const struct {
    const char* name;
    httplib::Headers headers;
    int status;
  } kCases[] = {
      {"no token", {}, 401},
      {"a wrong password", {{"Authorization", "Basic dXNlcjp3cm9uZw=="}}, 401},  // user:wrong
      {"a token one character short",
       {{"Authorization", "Bearer " + std::string(kToken).substr(1)}}, 401},
      {"the token as a Bearer", {{"Authorization", std::string("Bearer ") + kToken}}, 200},
      // "anyone:0123456789abcdef-report"
      {"the token as Basic's password",
       {{"Authorization", "Basic YW55b25lOjAxMjM0NTY3ODlhYmNkZWYtcmVwb3J0"}}, 200},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    httplib::Result page = Page(row.headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, row.status);
    if (row.status == 401) {
      EXPECT_NE(page->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
      EXPECT_EQ(page->body.find("m1"), std::string::npos);
    }
  }
}

TEST_F(ReportPageTest, ThePageShowsTheCountsEscapedWithAPlot) {
  report_token_ = kToken;
  StartServer();
  Report();
  httplib::Result page = Page({{"Authorization", std::string("Bearer ") + kToken}});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
            "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_NE(page->body.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(page->body.find("<b>x"), std::string::npos);
  EXPECT_NE(page->body.find("<svg"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  // The day's views (4 + 2) top the plot.
  EXPECT_NE(page->body.find(">6</text>"), std::string::npos);

  httplib::Result bad = Page({{"Authorization", std::string("Bearer ") + kToken}}, "?from=March");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(ReportPageTest, WithoutATokenThePageIsOff) {
  StartServer();
  httplib::Result page = Page({{"Authorization", "Bearer "}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);
}

TEST(ReportPlotTest, ViewsAndClicksArePlottedPerDay) {
  tavserver::TrackingReportTables tables;
  tables.messages.push_back({"2026-03-01", "1111_2222", "m1", 1, 0,
                             {{"Center", "view", 4}, {"Center", "Click", 1}, {"page", "Other", 9}},
                             {}});
  tables.messages.push_back({"2026-03-01", "1111_2222", "m2", 1, 0, {{"popup", "View", 2}}, {}});
  tables.messages.push_back({"2026-03-03", "1111_2222", "m1", 1, 0, {{"Center", "CLICK", 3}}, {}});
  const auto days = tavserver::ViewsAndClicksByDay(tables);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].views, 6);
  EXPECT_EQ(days[0].clicks, 1);
  EXPECT_EQ(days[1].views, 0);
  EXPECT_EQ(days[1].clicks, 3);
  const std::string svg = tavserver::ViewsAndClicksSvg(days);
  // Views: the first day at the top (y 16), the last at the axis (y 200); the
  // clicks' line from 1/6 of the height to half of it.
  EXPECT_NE(svg.find("points=\"48.0,16.0 624.0,200.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("points=\"48.0,169.3 624.0,108.0\""), std::string::npos) << svg;
  EXPECT_NE(tavserver::ViewsAndClicksSvg({}).find("no views or clicks reported"), std::string::npos);
}

}  // namespace
}  // namespace MRTTAV::testing
