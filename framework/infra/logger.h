// The diagnostic log: one rotating plain-text log per process in the temporary
// folder (TAVLog0.txt to TAVLog3.txt), switched off machine-wide by "DisableLog"
// and tuned by "tavlog.configure" beside the executable. Logging never fails the
// caller: a problem loses a line or turns logging off, silently.
//
// Levels: 0 errors and main results, 1 condition trace, 2 window traces and
// warnings, 4 raw server text. A line is written when its level is not greater
// than the configured logging level (0 by default).
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

class CTAVLogger {
 public:
  virtual ~CTAVLogger() = default;

  // Sets the log up once per process; returns true after the first call whatever
  // happened. Later calls return at once.
  static bool Initialize();
  // Writes one entry when initialized, enabled and level <= the logging level.
  static void Log(const WStringEx& text, int level);
  static int GetLoggingLevel();
  static bool IsPerformanceLogOn();

  // Forgets everything, as if the process had just started. For tests only.
  static void ResetForTesting();
};

// Scoped timer: on destruction writes "<label> elapsed time: N.NNN seconds" at
// level 0 when performance logging is on.
class CTAVPerformanceLogger {
 public:
  explicit CTAVPerformanceLogger(const wchar_t* label);
  virtual ~CTAVPerformanceLogger();
  CTAVPerformanceLogger(const CTAVPerformanceLogger&) = delete;
  CTAVPerformanceLogger& operator=(const CTAVPerformanceLogger&) = delete;

 private:
  WStringEx label_;
  int64_t start_seconds_;
  uint16_t start_milliseconds_;
};

}  // namespace MRTTAV
