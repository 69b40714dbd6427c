/*
 * Runs the report subcommand. It parses the options into a ReportFilter and a format, rejects bad
 * combinations with the usage text, then finds the tracking database the same way the server
 * would. It opens that database only when it already exists, then prints the report tables in the
 * chosen format. It returns 0 on success and 1 on any failure, writing a message to `err`.
 */
#include "tools/tavserver/report_command.h"

#include <filesystem>
#include <ostream>

#include "database/sql.h"
#include "tools/common/command_line.h"
#include "tools/tavserver/message_server.h"
#include "tools/tavserver/report_format.h"
#include "tools/tavserver/tracking_store_sql.h"

namespace MRTTAV::tavserver {
namespace {

// Only the shape is checked: ten characters, dashes at 4 and 7, digits elsewhere.
bool IsDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

int ReportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool help = false;
  std::string catalog, database, format_name = "text";
  ReportFilter filter;
  CLI::App app;
  tools::PrepareApp(app, &help);
  app.add_option("--catalog", catalog);
  app.add_option("--database", database);
  app.add_option("--format", format_name);
  app.add_option("--from", filter.first_day);
  app.add_option("--to", filter.last_day);
  app.add_option("--product", filter.product);
  std::vector<std::string> left;
  std::string error;
  if (!tools::ParseArguments(app, args, &left, &error)) {
    err << "tavserver report: " << error << "\n" << kReportUsage;
    return 1;
  }
  if (help) {
    out << kReportUsage;
    return 0;
  }
  ReportFormat format = ReportFormat::kText;
  // Only the first problem found is reported; the checks run in this order.
  if (!left.empty()) {
    error = "unknown argument \"" + left.front() + "\"";
  } else if (catalog.empty() == database.empty()) {
    error = "name the store with --catalog DIR or --database DB (one of them)";
  } else if (!ParseReportFormat(format_name, &format)) {
    error = "--format is text, csv or json, not \"" + format_name + "\"";
  } else if ((!filter.first_day.empty() && !IsDay(filter.first_day)) ||
             (!filter.last_day.empty() && !IsDay(filter.last_day))) {
    error = "--from and --to take a day as YYYY-MM-DD";
  }
  if (!error.empty()) {
    err << "tavserver report: " << error << "\n" << kReportUsage;
    return 1;
  }
  ServerOptions options;
  options.catalog = catalog;
  options.database = database;
  // The database location is derived from a ServerOptions that holds only the store options, so
  // the report reads where a server with those flags records.
  const std::string location = TrackingDatabaseOf(options);
  // Reading must not make an empty database where none was: a wrong path would
  // then look like a store without reports.
  std::error_code code;
  // A PostgreSQL URI names no file, so the existence test applies only to paths.
  if (!platform::sql::IsPostgresqlUri(location) && !std::filesystem::exists(location, code)) {
    err << "tavserver report: there is no tracking database at " << location
        << "; a server keeps one there once a client reports (check --catalog or --database)\n";
    return 1;
  }
  platform::StatusOr<std::unique_ptr<SqlTrackingStore>> store = SqlTrackingStore::Open(location);
  if (!store.ok()) {
    err << "tavserver report: cannot open the tracking database: " << store.status().message()
        << "\n";
    return 1;
  }
  platform::StatusOr<TrackingReportTables> tables = (*store)->Read(filter);
  if (!tables.ok()) {
    err << "tavserver report: " << tables.status().message() << "\n";
    return 1;
  }
  // The formatted report goes to `out` only after the read has succeeded, so a failure prints
  // nothing there.
  out << FormatReport(*tables, format);
  return 0;
}

}  // namespace MRTTAV::tavserver
