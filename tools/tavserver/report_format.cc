/*
 * Turns the report tables into one of three text forms, chosen by FormatReport from the enum that
 * ParseReportFormat fills from a command-line word. Text prints each message day as a heading line
 * followed by an aligned table. Csv flattens every level into rows of one ten-column table, told
 * apart by a kind column. JsonReport nests the version lines inside their message day. All three
 * walk the same order: message days, then each day's totals over all versions, then each version
 * with its own actions, then feature days.
 */
#include "tools/tavserver/report_format.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/common/json.h"

namespace MRTTAV::tavserver {
namespace {

using tools::Json;

// Rows of cells printed with each column as wide as its widest cell.
std::string Columns(const std::vector<std::vector<std::string>>& rows) {
  // Widths are the maximum over all rows, so rows of differing length still line up, and a column
  // only some rows have is as wide as its widest occurrence.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each cell but the last is padded to its column width plus two spaces: "  all" under a
      // width of 9 gets 6 spaces. The last cell gets no padding, so lines carry no trailing
      // blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string Text(const TrackingReportTables& tables) {
  std::string out = "Messages\n";
  // The Messages heading is always printed; this note stands in for an empty section, and the loop
  // below then runs zero times.
  if (tables.messages.empty()) out += "  (no message tracking reported)\n";
  for (const MessageDay& day : tables.messages) {
    out += "\n" + day.day + "  " + day.product + "  " + day.message_id + ": " +
           std::to_string(day.installs) + " installs, do not display " +
           Share(day.do_not_display, day.installs) + "\n";
    std::vector<std::vector<std::string>> rows = {
        {"  version", "source", "action", "count", "installs", "do not display"}};
    for (const ActionTotal& action : day.actions) {
      rows.push_back({"  all", action.source, action.action, std::to_string(action.count), "", ""});
    }
    for (const MessageVersionLine& line : day.versions) {
      // An empty version string would leave a blank cell that reads like a continuation row, so it
      // is shown as "(none)".
      const std::string version = line.version.empty() ? "(none)" : line.version;
      // The version's own line carries installs and the share, while its action lines below leave
      // those columns blank, as the "all" rows do.
      rows.push_back({"  " + version, "", "", "", std::to_string(line.installs),
                      Share(line.do_not_display, line.installs)});
      for (const ActionTotal& action : line.actions) {
        rows.push_back({"  " + version, action.source, action.action,
                        std::to_string(action.count), "", ""});
      }
    }
    out += Columns(rows);
  }
  out += "\nFeature usage\n";
  if (tables.features.empty()) {
    out += "  (no feature usage reported)\n";
    // Returning here skips the feature table, which would otherwise be only its header row.
    return out;
  }
  std::vector<std::vector<std::string>> rows = {{"  day", "product", "feature", "uses", "installs"}};
  for (const FeatureDay& feature : tables.features) {
    rows.push_back({"  " + feature.day, feature.product, feature.feature_id,
                    std::to_string(feature.uses), std::to_string(feature.installs)});
  }
  return out + Columns(rows);
}

std::string CsvCell(const std::string& text) {
  // A cell is quoted only when it holds a comma, quote, CR or LF, and embedded quotes are doubled
  // inside the quotes: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Csv(const TrackingReportTables& tables) {
  // Every row has these ten cells in this order, and the kind column says which of them a row
  // fills.
  std::string out = "kind,day,product,item,version,source,action,count,installs,do_not_display\n";
  // Takes the cells by value so braced lists of temporaries bind to it; each cell is quoted as
  // needed and the cells are joined with commas.
  auto row = [&](std::vector<std::string> cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      out += (i ? "," : "") + CsvCell(cells[i]);
    }
    out += "\n";
  };
  // The version column is empty on the lines for all versions together.
  for (const MessageDay& day : tables.messages) {
    // The day's own row holds installs and the raw count of do-not-display installs, not the
    // percentage the text form prints.
    row({"message", day.day, day.product, day.message_id, "", "", "", "",
         std::to_string(day.installs), std::to_string(day.do_not_display)});
    for (const ActionTotal& action : day.actions) {
      row({"message_action", day.day, day.product, day.message_id, "", action.source,
           action.action, std::to_string(action.count), "", ""});
    }
    for (const MessageVersionLine& line : day.versions) {
      row({"message_version", day.day, day.product, day.message_id, line.version, "", "", "",
           std::to_string(line.installs), std::to_string(line.do_not_display)});
      for (const ActionTotal& action : line.actions) {
        row({"message_version_action", day.day, day.product, day.message_id, line.version,
             action.source, action.action, std::to_string(action.count), "", ""});
      }
    }
  }
  for (const FeatureDay& feature : tables.features) {
    // Feature rows put uses in the count column and leave do_not_display empty.
    row({"feature", feature.day, feature.product, feature.feature_id, "", "", "",
         std::to_string(feature.uses), std::to_string(feature.installs), ""});
  }
  return out;
}

// Used for both the day totals and each version line, so both carry the same source/action/count
// objects.
Json Actions(const std::vector<ActionTotal>& actions) {
  Json list = Json::array();
  for (const ActionTotal& action : actions) {
    list.push_back({{"source", action.source}, {"action", action.action}, {"count", action.count}});
  }
  return list;
}

std::string JsonReport(const TrackingReportTables& tables) {
  Json messages = Json::array();
  for (const MessageDay& day : tables.messages) {
    Json versions = Json::array();
    for (const MessageVersionLine& line : day.versions) {
      versions.push_back({{"version", line.version},
                          {"installs", line.installs},
                          {"do_not_display", line.do_not_display},
                          {"actions", Actions(line.actions)}});
    }
    messages.push_back({{"day", day.day},
                        {"product", day.product},
                        {"message", day.message_id},
                        {"installs", day.installs},
                        {"do_not_display", day.do_not_display},
                        {"actions", Actions(day.actions)},
                        {"versions", versions}});
  }
  Json features = Json::array();
  for (const FeatureDay& feature : tables.features) {
    features.push_back({{"day", feature.day},
                        {"product", feature.product},
                        {"feature", feature.feature_id},
                        {"uses", feature.uses},
                        {"installs", feature.installs}});
  }
  // The two arrays sit under fixed keys, messages and features, and tools::JsonDocument turns the
  // whole object into text.
  Json document;
  document["messages"] = messages;
  document["features"] = features;
  return tools::JsonDocument(document);
}

}  // namespace

// On an unknown name *format is left as it was, so a caller can preset the default before parsing.
bool ParseReportFormat(std::string_view name, ReportFormat* format) {
  if (name == "text") *format = ReportFormat::kText;
  else if (name == "csv") *format = ReportFormat::kCsv;
  else if (name == "json") *format = ReportFormat::kJson;
  else return false;
  return true;
}

std::string Share(int64_t part, int64_t whole) {
  // A zero or negative whole yields "-" rather than a division by zero.
  if (whole <= 0) return "-";
  char text[32];
  // Gives one decimal of the percentage: 1 of 3 gives "33.3%", and 0 of 4 gives "0.0%".
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) /
                                                 static_cast<double>(whole));
  return text;
}

std::string FormatReport(const TrackingReportTables& tables, ReportFormat format) {
  switch (format) {
    case ReportFormat::kCsv: return Csv(tables);
    case ReportFormat::kJson: return JsonReport(tables);
    // Handles kText as well as any value outside the enum.
    default: return Text(tables);
  }
}

}  // namespace MRTTAV::tavserver
