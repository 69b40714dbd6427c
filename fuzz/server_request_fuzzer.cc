// tavserver's reading of a posted request document: any body, well-formed or
// not, is answered with a request or a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/tavserver/request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MRTTAV::tavserver::ParsedRequest parsed =
      MRTTAV::tavserver::ParseServerRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.ok != parsed.reason.empty()) __builtin_trap();  // the parser's own promise
  return 0;
}
