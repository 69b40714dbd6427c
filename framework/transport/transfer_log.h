// How the transport writes to the log.
#pragma once

#include <string>
#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// "<error> URL: <url>" at level 0; `error` is the HTTP client's text (ASCII).
void LogTransferFailure(std::string_view error, const WStringEx& url);

// Collects the body of an unexpected answer and writes it to the log at level 4,
// in pieces of at most 10239 bytes, each read in the locale's encoding. Does
// nothing when the logging level is below 4, so the text is not even built then.
class ResponseBodyLog {
 public:
  ResponseBodyLog();
  ~ResponseBodyLog();
  ResponseBodyLog(const ResponseBodyLog&) = delete;
  ResponseBodyLog& operator=(const ResponseBodyLog&) = delete;

  void Add(std::string_view bytes);
  // Writes what is pending; also done on destruction.
  void Flush();

 private:
  bool enabled_;
  std::string pending_;
};

}  // namespace MRTTAV
