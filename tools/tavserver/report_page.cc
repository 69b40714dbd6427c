/*
 * Builds the HTML report page, with its style inline and its chart drawn as inline SVG.
 * ReportPageHtml prints the filter scope, then the chart, then the same message and feature rows
 * the text report has, as two tables. The chart data comes from ViewsAndClicksByDay, which sums
 * View and Click actions per day over all messages. ViewsAndClicksSvg scales both series to the
 * largest count and draws each one with Polyline inside fixed plot margins. Every reported string
 * goes through HtmlEscaped, and TokenMatches compares a given token with the expected one for the
 * caller.
 */
#include "tools/tavserver/report_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "tools/tavserver/report_format.h"

namespace MRTTAV::tavserver {
namespace {

// Compares ASCII text without regard to case: the lengths must match first, then each pair of
// characters is compared after tolower. The unsigned char cast keeps tolower defined for bytes
// above 127.
bool NamedAs(std::string_view action, std::string_view name) {
  return action.size() == name.size() &&
         std::equal(action.begin(), action.end(), name.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Coordinates are written with one decimal, enough for a 640-pixel picture.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Picture size and margins in pixels. The plot area is 640-48-16 = 576 wide and 240-16-40 = 184
// high.
constexpr int kWidth = 640, kHeight = 240, kLeft = 48, kRight = 16, kTop = 16, kBottom = 40;

std::string Polyline(const std::vector<DayTotals>& days, int64_t top, bool views,
                     const char* colour) {
  const double width = kWidth - kLeft - kRight, height = kHeight - kTop - kBottom;
  std::string points;
  for (size_t i = 0; i < days.size(); ++i) {
    // Days are spaced evenly across the plot area by their index, not their date, so a day with no
    // reports leaves no gap. With 3 days the middle one sits at x = 48 + 576*1/2 = 336, and a
    // single day is centred at 336.
    const double x = kLeft + (days.size() == 1 ? width / 2 : width * i / (days.size() - 1));
    const int64_t value = views ? days[i].views : days[i].clicks;
    // SVG y grows downward, so the scaled value is subtracted from the plot bottom: 50 of a top of
    // 100 gives 16 + 184 - 92 = 108. With top 0, every point lies on the axis.
    const double y = kTop + height - (top > 0 ? height * value / top : 0);
    points += (i ? " " : "") + Number(x) + "," + Number(y);
  }
  std::string svg = "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
                    "\" stroke-width=\"2\" points=\"" + points + "\"/>";
  // A single day is a point, which a line alone would not show.
  if (days.size() == 1) {
    // Here the point list is a single "x,y", so splitting it at the comma gives the circle's
    // centre.
    svg += "<circle r=\"3\" fill=\"" + std::string(colour) + "\" cx=\"" +
           points.substr(0, points.find(',')) + "\" cy=\"" + points.substr(points.find(',') + 1) +
           "\"/>";
  }
  return svg;
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool TokenMatches(std::string_view given, std::string_view token) {
  // Starts at 1 when the lengths differ, so a prefix of the token never matches. The loop runs
  // over the whole token whatever `given` holds, reading 0 past its end, and ORs every byte
  // difference instead of stopping at the first one.
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(token[i]));
  }
  // An empty token matches nothing, not even an empty given.
  return difference == 0 && !token.empty();
}

std::vector<DayTotals> ViewsAndClicksByDay(const TrackingReportTables& tables) {
  // Keyed by the day text, so the list comes out sorted by that text with one entry per day.
  std::map<std::string, DayTotals> days;
  for (const MessageDay& message : tables.messages) {
    DayTotals& totals = days[message.day];
    totals.day = message.day;
    // Only the day's totals over all versions are summed, since the per-version actions would
    // count the same reports again.
    for (const ActionTotal& action : message.actions) {
      if (NamedAs(action.action, "View")) totals.views += action.count;
      if (NamedAs(action.action, "Click")) totals.clicks += action.count;
    }
  }
  std::vector<DayTotals> list;
  for (auto& [day, totals] : days) list.push_back(totals);
  return list;
}

std::string ViewsAndClicksSvg(const std::vector<DayTotals>& days) {
  int64_t top = 0;
  // Both series use one scale: top is the largest view or click count of any day, so the two lines
  // can be compared.
  for (const DayTotals& day : days) top = std::max({top, day.views, day.clicks});
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) +
                    "\" role=\"img\" aria-label=\"views and clicks per day\">";
  const int bottom = kHeight - kBottom;
  // Draws the horizontal axis along the plot bottom, then the vertical axis at the left margin.
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(bottom) + "\" x2=\"" +
         std::to_string(kWidth - kRight) + "\" y2=\"" + std::to_string(bottom) +
         "\" stroke=\"#888\"/>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
         std::to_string(kLeft) + "\" y2=\"" + std::to_string(bottom) + "\" stroke=\"#888\"/>";
  // The y axis is labelled only at its ends: top at the upper edge and 0 at the axis.
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(kTop + 4) +
         "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(top) + "</text>";
  svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + std::to_string(bottom) +
         "\" text-anchor=\"end\" font-size=\"11\">0</text>";
  // With no days, the axes and a note are drawn and the svg is closed here, because Polyline needs
  // at least one day.
  if (days.empty()) {
    svg += "<text x=\"" + std::to_string(kWidth / 2) + "\" y=\"" + std::to_string(kHeight / 2) +
           "\" text-anchor=\"middle\" font-size=\"13\">no views or clicks reported</text></svg>";
    return svg;
  }
  // Views are drawn in blue and clicks in red, and the legend below uses the same colours.
  svg += Polyline(days, top, true, "#1f77b4") + Polyline(days, top, false, "#d62728");
  // The first and the last day under the axis (a label per day would overlap).
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(bottom + 16) +
         "\" font-size=\"11\">" + HtmlEscaped(days.front().day) + "</text>";
  if (days.size() > 1) {
    svg += "<text x=\"" + std::to_string(kWidth - kRight) + "\" y=\"" +
           std::to_string(bottom + 16) + "\" text-anchor=\"end\" font-size=\"11\">" +
           HtmlEscaped(days.back().day) + "</text>";
  }
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kHeight - 6) +
         "\" font-size=\"11\" fill=\"#1f77b4\">views</text>";
  svg += "<text x=\"" + std::to_string(kLeft + 50) + "\" y=\"" + std::to_string(kHeight - 6) +
         "\" font-size=\"11\" fill=\"#d62728\">clicks</text>";
  return svg + "</svg>";
}

std::string ReportPageHtml(const TrackingReportTables& tables, const ReportFilter& filter) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tavserver report</title>"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:2px 8px;text-align:left}"
      "td.n{text-align:right}</style></head><body>\n<h1>Tracking report</h1>\n";
  // An open end of the day range is shown as an ellipsis: a filter with only a last day D gives
  // "all products, … to D".
  std::string scope = filter.product.empty() ? "all products" : filter.product;
  if (!filter.first_day.empty() || !filter.last_day.empty()) {
    scope += ", " + (filter.first_day.empty() ? std::string("…") : filter.first_day) + " to " +
             (filter.last_day.empty() ? std::string("…") : filter.last_day);
  }
  html += "<p>" + HtmlEscaped(scope) + "</p>\n<h2>Views and clicks per day</h2>\n" +
          ViewsAndClicksSvg(ViewsAndClicksByDay(tables)) + "\n<h2>Messages</h2>\n";
  html += "<table><tr><th>day</th><th>product</th><th>message</th><th>version</th>"
          "<th>source</th><th>action</th><th>count</th><th>installs</th>"
          "<th>do not display</th></tr>\n";
  // Text cells are escaped; number cells are right-aligned through the n class and need no
  // escaping.
  auto cell = [](const std::string& text) { return "<td>" + HtmlEscaped(text) + "</td>"; };
  auto number = [](int64_t value) { return "<td class=\"n\">" + std::to_string(value) + "</td>"; };
  for (const MessageDay& day : tables.messages) {
    // Each row repeats the day, product and message, so every row names its message without
    // relying on the rows above it.
    const std::string head = cell(day.day) + cell(day.product) + cell(day.message_id);
    // The "all" row holds the day's installs and do-not-display share across all versions, with
    // source, action and count left blank.
    html += "<tr>" + head + cell("all") + "<td></td><td></td><td></td>" + number(day.installs) +
            cell(Share(day.do_not_display, day.installs)) + "</tr>\n";
    for (const ActionTotal& action : day.actions) {
      html += "<tr>" + head + cell("all") + cell(action.source) + cell(action.action) +
              number(action.count) + "<td></td><td></td></tr>\n";
    }
    for (const MessageVersionLine& line : day.versions) {
      html += "<tr>" + head + cell(line.version) + "<td></td><td></td><td></td>" +
              number(line.installs) + cell(Share(line.do_not_display, line.installs)) + "</tr>\n";
      for (const ActionTotal& action : line.actions) {
        html += "<tr>" + head + cell(line.version) + cell(action.source) + cell(action.action) +
                number(action.count) + "<td></td><td></td></tr>\n";
      }
    }
  }
  html += "</table>\n<h2>Feature usage</h2>\n<table><tr><th>day</th><th>product</th>"
          "<th>feature</th><th>uses</th><th>installs</th></tr>\n";
  for (const FeatureDay& feature : tables.features) {
    html += "<tr>" + cell(feature.day) + cell(feature.product) + cell(feature.feature_id) +
            number(feature.uses) + number(feature.installs) + "</tr>\n";
  }
  return html + "</table>\n</body></html>\n";
}

}  // namespace MRTTAV::tavserver
