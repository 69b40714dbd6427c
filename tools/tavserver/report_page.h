// The tracking report as a page the server serves (GET /report, behind a token):
// the tables of "tavserver report" and a plot of views and clicks per day, an SVG
// the server draws. The page loads nothing from elsewhere and runs no script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

// Views and clicks (actions named View and Click, in any case) of one day, over
// every message the tables hold.
struct DayTotals {
  std::string day;
  int64_t views = 0;
  int64_t clicks = 0;
};
std::vector<DayTotals> ViewsAndClicksByDay(const TrackingReportTables& tables);

// The plot: one line for views and one for clicks over the days, with the days
// and the largest count labelled. A day without reports is not a point.
std::string ViewsAndClicksSvg(const std::vector<DayTotals>& days);

// The whole page, every reported text escaped.
std::string ReportPageHtml(const TrackingReportTables& tables, const ReportFilter& filter);

// `text` escaped for HTML text and attribute values.
std::string HtmlEscaped(std::string_view text);

// Whether `given` is `token`, in a time that does not depend on where they differ.
bool TokenMatches(std::string_view given, std::string_view token);

}  // namespace MRTTAV::tavserver
