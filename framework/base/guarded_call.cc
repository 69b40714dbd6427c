#include "framework/base/guarded_call.h"

#include "tav/logger.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kStoppedLog[] = L": stopped by an exception: ";
constexpr char kUnknownException[] = "unknown exception";

void LogStopped(std::wstring_view operation, const char* what) {
  try {
    CTAVLogger::Log(WStringEx(operation) + kStoppedLog + WStringEx::FromUtf8(what), 0);
  } catch (const std::exception&) {
    // Memory ran out again: the line is lost, as a line that cannot be written.
  }
}

}  // namespace

void LogStoppedException(std::wstring_view operation, const std::exception& failure) {
  LogStopped(operation, failure.what());
}

void LogStoppedException(std::wstring_view operation) { LogStopped(operation, kUnknownException); }

}  // namespace MRTTAV
