// How Inboxer talks to its user: lines of narrow text on standard output, in the
// encoding of the environment's locale, each ended with "\n" and flushed at once (a
// caller that reads the output line by line, or a log that captures it, sees every
// line as soon as it is written). Also the banner and the usage text.
#pragma once

#include <ostream>
#include <string_view>

namespace MRTTAV {

class ConsoleText {
 public:
  // Writes to `out`, which must outlive this object (std::cout in the program).
  explicit ConsoleText(std::ostream& out) : out_(out) {}

  // Writes `text` converted to the locale's narrow encoding (a character it cannot
  // encode becomes '?'), then "\n", then flushes.
  void WriteLine(std::wstring_view text = {});
  // Writes bytes as they are, then flushes: for the one message that brings its own
  // line end.
  void WriteRaw(std::string_view bytes);

 private:
  std::ostream& out_;
};

// "Mirat Inboxer", the version line and an empty line.
void PrintBanner(ConsoleText& console);
// The twelve lines of usage; the examples name the Production server's URL.
void PrintUsage(ConsoleText& console);

}  // namespace MRTTAV
