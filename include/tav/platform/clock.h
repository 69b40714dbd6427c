// The time of day, and its texts.
//
// Texts are made with explicit strftime formats in the "C" locale, whatever locale
// the process runs in, so that they read the same everywhere (English day and
// month names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MRTTAV::platform {

// The wall clock: seconds since 1970-01-01 UTC, and the milliseconds past them.
struct TimeWithMilliseconds {
  int64_t seconds = 0;
  uint16_t milliseconds = 0;
};

int64_t NowSeconds();
TimeWithMilliseconds NowWithMilliseconds();

// Month/day/two-digit year and the 24-hour time, as "12/08/25 09:05:01".
inline constexpr char kLogTimeFormat[] = "%m/%d/%y %H:%M:%S";
// Weekday, day, month, year and time, as "Tue, 05 Mar 2013 14:03:07".
inline constexpr char kHttpDateFormat[] = "%a, %d %b %Y %H:%M:%S";

// `seconds` as local time (the TZ of the process) or as UTC, formatted with a
// strftime `format` into at most 127 characters; empty when the time cannot be
// converted or the text would be longer.
std::wstring FormatLocalTime(int64_t seconds, const char* format);
std::wstring FormatUtcTime(int64_t seconds, const char* format);
// Reads a text made by FormatLocalTime with the same `format` back into seconds
// since 1970. False when the whole text does not match the format.
bool ParseLocalTime(std::wstring_view text, const char* format, int64_t* seconds);

}  // namespace MRTTAV::platform
