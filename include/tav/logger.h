// The diagnostic log: one rotating plain-text log per process in the temporary
// folder (TAVLog0.txt to TAVLog3.txt), switched off machine-wide by "DisableLog"
// and tuned by "tavlog.configure" beside the executable. Logging never fails the
// caller: a problem loses a line or turns logging off, silently. Nothing here throws.
//
// Levels: 0 errors and main results, 1 condition trace, 2 window traces and
// warnings, 4 raw server text. A line is written when its level is not greater
// than the configured logging level (0 by default). Build a costly text only when
// GetLoggingLevel() says it will be written.
//
// Threads: any thread may Log. There is no lock: every entry opens the file with
// no sharing, appends and closes it, so an entry that meets another writer (a
// thread or a process) is dropped rather than interleaved. Initialize runs before
// the framework starts other threads.
#pragma once

#include <cstdint>
#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The number of log files the log rotates through (its names: file_names.h of
// the framework; its switch: registry_names.h).
inline constexpr int kLogSlotCount = 4;

class CTAVLogger {
 public:
  virtual ~CTAVLogger() = default;

  // Sets the log up once per process; returns true after the first call whatever
  // happened. Later calls return at once.
  static bool Initialize();
  // Writes one entry "<time stamp>   <text>\r\n" (the text up to a NUL, in the
  // locale's narrow encoding) when initialized, enabled and level <= the logging
  // level. A call before Initialize writes nothing, now or later.
  static void Log(std::wstring_view text, int level);
  // The same for a zero-terminated text; a null text writes nothing.
  static void Log(const wchar_t* text, int level);
  static int GetLoggingLevel();
  static bool IsPerformanceLogOn();
  // The file this run writes to; empty before initialization and when logging is off.
  static WStringEx GetLogFilePath();

  // For tests only. Forgets everything, the test settings below included, as if
  // the process had just started.
  static void ResetForTesting();
  // Reads "tavlog.configure" from `folder` instead of the executable's folder.
  static void SetSettingsFolderForTesting(const WStringEx& folder);
};

// A moment as the performance timers take it: seconds since 1970 and milliseconds.
struct LogClockTime {
  int64_t seconds = 0;
  uint16_t milliseconds = 0;
};
// For tests only: the clock the performance timers read (nullptr: the wall
// clock). Also cleared by CTAVLogger::ResetForTesting.
void SetPerformanceClockForTesting(LogClockTime (*now)());

// Longest performance line, in characters, its terminator included.
inline constexpr size_t kPerformanceLineCapacity = 150;
// "<label> elapsed time: N.NNN seconds" for the time from `start` to `end`. A line
// that would not fit in kPerformanceLineCapacity - 1 characters keeps its time and
// loses the end of its label; the label is text, never a format.
WStringEx FormatElapsedTimeText(std::wstring_view label, LogClockTime start, LogClockTime end);

// Scoped timer: on destruction writes FormatElapsedTimeText at level 0 when
// performance logging is on.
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
