/*
 * Turns a run's log text into lines for standard error: the log path, then each entry after the
 * last "New Log" header that AsReason accepts, or a fallback line when none does. Each line is
 * split at '\n', loses a trailing '\r' and its time stamp, then is judged by AsReason.
 * Connectivity failures gain the meaning of a number found in kKnownErrors. PrintFailureDiagnosis
 * reads the file and prints what FailureDiagnosis returns.
 */
#include "app/failure_diagnosis.h"

#include <charconv>

#include "tav/platform/files.h"
#include "tav/platform/text.h"

namespace MRTTAV {
namespace {

constexpr std::string_view kPrefix = "Inboxer: ";
constexpr std::string_view kNewLogMarker = "***************** New Log";
// "12/13/26 13:31:07   " before each entry's text.
constexpr size_t kTimeStampLength = 17;
// A line counts as time-stamped only when these three blanks follow the first 17 characters;
// otherwise it is judged whole.
constexpr std::string_view kEntrySeparator = "   ";

constexpr std::string_view kConnectivityEntry = "In IsInternetConnected - ";
constexpr std::string_view kConnectivityFailed = "Return=false";
constexpr std::string_view kConnectivityError = "Error:";
constexpr std::string_view kTransferFailure = " URL: ";
constexpr std::string_view kErrorEntry = "Error";
constexpr std::string_view kInboxerEntry = "Inboxer ";
// Logged on every first run: the cache it would read has not been written yet.
constexpr std::string_view kMissingMessagesFile = "Error, file could not be found: ";

// The error numbers the connectivity check logs, in words, with what to check.
struct KnownError {
  int number;
  const char* meaning;
};
constexpr KnownError kKnownErrors[] = {
    {111, "connection refused: nothing listens at that address; start the message server "
          "(tavserver) or check the URL"},
    {110, "timed out: the server did not answer; check the URL and the network"},
    {113, "no route to the host, or its name does not resolve; check the URL"},
};

// Example: a line whose characters 17 to 19 are three blanks loses its first 20; a line shorter
// than 20 or with another separator is returned unchanged.
std::string_view WithoutTimeStamp(std::string_view line) {
  if (line.size() >= kTimeStampLength + kEntrySeparator.size() &&
      line.substr(kTimeStampLength, kEntrySeparator.size()) == kEntrySeparator) {
    return line.substr(kTimeStampLength + kEntrySeparator.size());
  }
  return line;
}

// " (connection refused: ...)" for a connectivity entry whose error number is known.
std::string ConnectivityMeaning(std::string_view entry) {
  // The number must follow "Error:" at once, because from_chars skips no blanks: "Return=false
  // Error:111" gives the connection-refused meaning, "Error: 111" gives none.
  const size_t at = entry.find(kConnectivityError);
  if (at == std::string_view::npos) return {};
  const char* begin = entry.data() + at + kConnectivityError.size();
  int number = 0;
  if (std::from_chars(begin, entry.data() + entry.size(), number).ec != std::errc()) return {};
  for (const KnownError& known : kKnownErrors) {
    if (known.number == number) return std::string(" (") + known.meaning + ")";
  }
  return {};
}

// The entry as a reason for the failure, or empty when it tells none.
std::string AsReason(std::string_view entry) {
  // A connectivity entry counts only when it holds "Return=false"; one without it never reaches
  // the tests below, even if it holds "Error".
  if (entry.starts_with(kConnectivityEntry)) {
    if (entry.find(kConnectivityFailed) == std::string_view::npos) return {};
    return std::string(entry) + ConnectivityMeaning(entry);
  }
  // The missing-file text also starts with "Error", so it is excluded explicitly; " URL: " may
  // appear anywhere in the entry.
  const bool reason = entry.find(kTransferFailure) != std::string_view::npos ||
                      entry.starts_with(kInboxerEntry) ||
                      (entry.starts_with(kErrorEntry) && !entry.starts_with(kMissingMessagesFile));
  return reason ? std::string(entry) : std::string();
}

}  // namespace

std::vector<std::string> FailureDiagnosis(const WStringEx& log_path, std::string_view log_text) {
  if (log_path.empty()) {
    return {std::string(kPrefix) +
            "no log was written for this run (the log is off when DisableLog is 1 under "
            "HKLM\\Software\\Mirat\\TAV)"};
  }
  std::vector<std::string> lines = {std::string(kPrefix) + "the log of this run is " +
                                    platform::WideToNarrow(log_path)};
  // rfind takes the last header, so earlier runs in the same log are skipped; with no header the
  // whole text is searched.
  const size_t run_start = log_text.rfind(kNewLogMarker);
  std::string_view run = run_start == std::string_view::npos ? log_text : log_text.substr(run_start);
  // The size after the path line, so an unchanged size at the end means no entry qualified.
  const size_t count_before = lines.size();
  while (!run.empty()) {
    const size_t end = run.find('\n');
    std::string_view line = run.substr(0, end);
    // A last piece without '\n' is taken whole and ends the loop.
    run = end == std::string_view::npos ? std::string_view() : run.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::string reason = AsReason(WithoutTimeStamp(line)); !reason.empty()) {
      lines.push_back(std::string(kPrefix) + "the log recorded: " + reason);
    }
  }
  if (lines.size() == count_before) {
    lines.push_back(std::string(kPrefix) +
                    "the log recorded no reason; with LoggingLevel=4 in tavlog.configure beside "
                    "Inboxer it also records what the server answered");
  }
  return lines;
}

void PrintFailureDiagnosis(std::ostream& err, const WStringEx& log_path) {
  std::string log_text;
  // No read for an empty path: FailureDiagnosis then reports that no log was written and needs no
  // text.
  if (!log_path.empty()) {
    // An unreadable log reads as one without reasons; the path is still worth having.
    (void)platform::ReadWholeFile(log_path, &log_text);
  }
  // FailureDiagnosis returns lines without line ends, so each gets its '\n' here.
  for (const std::string& line : FailureDiagnosis(log_path, log_text)) err << line << '\n';
  err.flush();
}

}  // namespace MRTTAV
