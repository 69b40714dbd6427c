// The log's settings file, "tavlog.configure" beside the executable, and the
// reader of ini files it is read with (the rules of Windows' private-profile
// functions).
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr wchar_t kLogSettingsSection[] = L"logging setting";
inline constexpr wchar_t kPerformanceLogKey[] = L"PerformanceLog";
inline constexpr wchar_t kLoggingLevelKey[] = L"LoggingLevel";

struct LogSettings {
  bool performance_log = true;  // "PerformanceLog" other than 0
  int logging_level = 0;        // "LoggingLevel"
};

// The settings of the file in `folder`; the defaults for what the file (or the
// folder) does not say.
LogSettings ReadLogSettings(const WStringEx& folder);

// An integer of an ini file, as GetPrivateProfileInt reads it: `section` and `key`
// match without regard to case; the value is the leading decimal number of the
// text after "=" (blanks skipped, an optional sign, quotes around it removed), 0
// when it does not start with one. `default_value` when the file, the section or
// the key is missing or the value is empty. The file is UTF-8 (with or without a
// byte-order mark), UTF-16LE with its byte-order mark, or plain ASCII.
int GetPrivateProfileInt(const WStringEx& section, const WStringEx& key, int default_value,
                         const WStringEx& file);

}  // namespace MRTTAV
