// GuardedCall: the rule that no operation of the message-data object or the
// inspector throws, in one place: the operation's answer, or `nothing` when it
// threw (memory running out), with what it threw in the log.
#pragma once

#include <exception>

namespace MRTTAV {

// The log line of an exception an operation stopped: "Operation failed: <what>".
void LogStoppedException(const char* what);

template <typename Result, typename Query>
Result GuardedCall(Result nothing, Query query) {
  try {
    return query();
  } catch (const std::exception& error) {
    LogStoppedException(error.what());
    return nothing;
  } catch (...) {
    LogStoppedException("unknown exception");
    return nothing;
  }
}

}  // namespace MRTTAV
