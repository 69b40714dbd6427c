// What a person needs after a failed retrieval run: the log file of the run and
// the reason the log recorded. The console's last line is fixed and scripts parse
// standard output, so this goes to standard error, after that line.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The lines to print, each without its line end, in the locale's narrow encoding:
//   "Inboxer: the log of this run is <log_path>", then one line
//   "Inboxer: the log recorded: <entry>" per entry of this run (the text after the
//   log's last "New Log" header) that tells why a retrieval failed: a connectivity
//   check that answered false (with the meaning of its error number when known), a
//   transfer failure ("... URL: <url>"), an "Error, ..." entry other than the
//   missing message document of a cache not written yet, and Inboxer's own
//   entries ("Inboxer did not retrieve: ...");
//   or, when it has none, a line that says so and how to record more.
// An empty `log_path` (logging off, or no temporary folder) gives one line that
// says no log was written and where logging is switched.
std::vector<std::string> FailureDiagnosis(const WStringEx& log_path, std::string_view log_text);

// Reads the log at `log_path` and writes FailureDiagnosis to `err`, flushed.
void PrintFailureDiagnosis(std::ostream& err, const WStringEx& log_path);

}  // namespace MRTTAV
