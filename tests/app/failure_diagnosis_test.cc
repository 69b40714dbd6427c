/*
 * Tests FailureDiagnosis, which turns a log path and the log's text into the lines shown after a
 * failed run. It gives a line naming the log, then one line per recorded reason from the last run
 * in that log, or a line on raising the logging level when none was recorded. With no path it
 * gives only a line saying where logging is switched off, and PrintFailureDiagnosis writes those
 * lines to a stream.
 */
#include "app/failure_diagnosis.h"

#include <gtest/gtest.h>

#include <sstream>

namespace MRTTAV {
namespace {

using Lines = std::vector<std::string>;

constexpr char kLogPath[] = "/root/tmp/TAVLog1.txt";
// A run's header; entries after the last header belong to the run being diagnosed, and lines end
// in CR LF as the log writes them.
constexpr char kHeader[] =
    "12/13/26 13:30:38   \r\n\r\n***************** New Log **************************\r\n\r\n"
    "Start time: 12/13/26 13:30:38\r\n\r\nModule: /bin/Inboxer\r\n";
const std::string kPathLine = std::string("Inboxer: the log of this run is ") + kLogPath;
const std::string kRecorded = "Inboxer: the log recorded: ";
const std::string kNothing =
    "Inboxer: the log recorded no reason; with LoggingLevel=4 in tavlog.configure beside Inboxer "
    "it also records what the server answered";

// Prefixes a time stamp and appends CR LF; the expected reason lines hold the text without the
// stamp.
std::string Entry(const std::string& text) { return "12/13/26 13:30:39   " + text + "\r\n"; }

TEST(FailureDiagnosis, NamesTheLogAndTheReasonsOfThisRun) {
  const std::string refused =
      "In IsInternetConnected - strURL=http://localhost:8080/servlet/MessageCenterServer, "
      "Return=false, Reason=5, Error:111, WSAError=111";
  const std::string missing_cache =
      "Error, file could not be found: /u/Mirat/Messages/1111_2222/en/MessageCache1/Messages/Messages.xml";
  const std::string slow =
      "Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds URL: http://h/s";
  struct Case {
    const char* name;
    std::string log;
    Lines want;  // after the path line
  };
  // The rows show that a failed connection check with error 111 gets an explanation appended,
  // while an unrecognised number (99) is shown plain. A successful check, timing lines and the
  // missing cache file are not reasons. Error lines and the program's own lines are.
  const Case kCases[] = {
      {"connection refused, explained; the first run's missing cache is left out",
       kHeader + Entry(refused) + Entry("MS::CP elapsed time: 0.051 seconds") + Entry(missing_cache),
       {kRecorded + refused +
        " (connection refused: nothing listens at that address; start the message server "
        "(tavserver) or check the URL)"}},
      {"a reachable server is no reason; a transfer failure is",
       kHeader + Entry("In IsInternetConnected - strURL=http://h/s, Return=true, Reason=2, Error:0, WSAError=0") +
           Entry(slow),
       {kRecorded + slow}},
      {"an unknown error number is shown as it is",
       kHeader + Entry("In IsInternetConnected - strURL=u, Return=false, Reason=5, Error:99, WSAError=99"),
       {kRecorded + "In IsInternetConnected - strURL=u, Return=false, Reason=5, Error:99, WSAError=99"}},
      {"errors and Inboxer's own entries count",
       kHeader + Entry("Error, invalid XML file: /t/srv1.tmp") + Entry("Inboxer did not retrieve: another retrieval is running"),
       {kRecorded + "Error, invalid XML file: /t/srv1.tmp", kRecorded + "Inboxer did not retrieve: another retrieval is running"}},
      {"only the last run of a file that holds several",
       kHeader + Entry("Error, invalid XML file: /t/old.tmp") + kHeader + Entry(slow),
       {kRecorded + slow}},
      {"nothing recorded", kHeader + Entry(missing_cache), {kNothing}},
      {"an unreadable or empty log", "", {kNothing}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Every result starts with the path line, which echoes the path passed in.
    Lines want = {kPathLine};
    want.insert(want.end(), row.want.begin(), row.want.end());
    EXPECT_EQ(FailureDiagnosis(WStringEx(L"/root/tmp/TAVLog1.txt"), row.log), want);
  }
}

TEST(FailureDiagnosis, WithoutALogSaysWhereItIsSwitchedOff) {
  // The log text is ignored when there is no path, even text that would otherwise count as a
  // reason.
  EXPECT_EQ(FailureDiagnosis(WStringEx(), "Error, ignored"),
            Lines{"Inboxer: no log was written for this run (the log is off when DisableLog is 1 "
                  "under HKLM\\Software\\Mirat\\TAV)"});
  std::ostringstream err;
  PrintFailureDiagnosis(err, WStringEx());
  // PrintFailureDiagnosis writes the same line with a newline.
  EXPECT_EQ(err.str(), FailureDiagnosis(WStringEx(), "")[0] + "\n");
}

}  // namespace
}  // namespace MRTTAV
