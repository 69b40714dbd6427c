// "tavserver report": the tracking report read from the store a server writes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace MRTTAV::tavserver {

inline constexpr char kReportUsage[] =
    "usage: tavserver report [--catalog DIR | --database DB] [--format text|csv|json]\n"
    "                        [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--product LICENSE_SOURCE]\n"
    "\n"
    "Per message and day: the actions reported by source (View, Click, ...), the\n"
    "installs that reported, the share of them that reported the action DoNotDisplay,\n"
    "and the same per product version; per feature and day: uses and installs.\n"
    "\n"
    "  --catalog DIR   read DIR/data/tracking.db, where tavserver --catalog DIR keeps it\n"
    "  --database DB   read a SQLite file or postgresql://USER@HOST:PORT/NAME\n"
    "  --format F      text (default), csv or json\n"
    "  --from, --to    the first and last day (UTC) to include\n"
    "  --product P     only the product P, as its catalog folder is named\n"
    "  --help          print this text\n"
    "\n"
    "Example: tavserver report --catalog examples/catalog --format csv\n";

// Runs the report with the arguments after "report": the report on standard
// output and 0; a wrong command line or a store that cannot be read prints why on
// standard error and returns 1.
int ReportMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace MRTTAV::tavserver
