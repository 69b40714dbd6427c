#include "framework/retrieval/guarded_call.h"

#include "tav/logger.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

void LogStoppedException(const char* what) {
  try {
    CTAVLogger::Log(L"Operation failed: " + WStringEx::FromUtf8(what), 0);
  } catch (const std::exception&) {
    // Memory ran out again: the line is lost, as a line that cannot be written.
  }
}

}  // namespace MRTTAV
