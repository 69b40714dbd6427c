// Where an operation stops an exception rather than let it reach its caller (the
// facade's and the engine's operations, a thread's entry, a call from the host),
// the log says which operation and why.
#pragma once

#include <exception>
#include <string_view>

namespace MRTTAV {

// Logs "<operation>: stopped by an exception: <what>" at level 0.
void LogStoppedException(std::wstring_view operation, const std::exception& failure);
// The same for an exception that is no std::exception ("unknown exception").
void LogStoppedException(std::wstring_view operation);

}  // namespace MRTTAV
