// Where a tavreg run reads answers and writes its output, and the reporting
// shared by the commands.
#pragma once

#include <iosfwd>
#include <string>

#include "tav/platform/registry_store.h"

namespace MRTTAV::tavreg {

class Console {
 public:
  Console(std::istream& in, std::ostream& out, std::ostream& err) : in_(in), out_(out), err_(err) {}

  // Text in the locale's narrow encoding, written as given (no line end added).
  void Out(const std::wstring& text);
  void Err(const std::wstring& text);
  // A line of narrow text that is already in the console's encoding (file names).
  void ErrRaw(const std::string& line);

  // Asks `question` on standard output and reads lines from standard input until
  // one answers: "y"/"yes" is true, "n"/"no" false, in any letter case; any other
  // line asks again. The end of input answers no, so a script without /f never
  // blocks and never changes anything it was not told to.
  bool Confirm(const std::wstring& question);

 private:
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
};

// Prints the error line for a status other than kOk and returns the exit code 1:
// kNotFound the "unable to find" message, kInvalidArgument the refusal, any other
// code the database that cannot be used (with its file).
int ReportStatus(Console& console, const platform::Status& status, platform::Hive hive);

// Prints the success line and returns 0.
int ReportSuccess(Console& console);

// Prints the cancellation line (the answer was no) and returns 1.
int ReportCanceled(Console& console);

}  // namespace MRTTAV::tavreg
