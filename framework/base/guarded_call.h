// Where an operation stops an exception rather than let it reach its caller (the
// facade's and the engine's operations, a thread's entry, a call from the host):
// the rule in one place, and the log line that says which operation and why.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace MRTTAV {

// Logs "<operation>: stopped by an exception: <what>" at level 0.
void LogStoppedException(std::wstring_view operation, const std::exception& failure);
// The same for an exception that is no std::exception ("unknown exception").
void LogStoppedException(std::wstring_view operation);

// The answer of `query`, or `nothing` when it threw (memory running out), with what
// it threw in the log under `operation`.
template <typename Result, typename Query>
Result GuardedCall(std::wstring_view operation, Result nothing, Query query) {
  try {
    return query();
  } catch (const std::exception& failure) {
    LogStoppedException(operation, failure);
  } catch (...) {
    LogStoppedException(operation);
  }
  return nothing;
}

// The same for the engine's own operations, logged as "Operation".
template <typename Result, typename Query>
Result GuardedCall(Result nothing, Query query) {
  return GuardedCall(L"Operation", std::move(nothing), std::move(query));
}

}  // namespace MRTTAV
