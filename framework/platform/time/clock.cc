/*
 * Reads the wall clock and converts epoch seconds to and from text with strftime and strptime
 * formats. Formatting and parsing use a "C" locale object, so names of months and days do not
 * follow the process locale. When that object cannot be made, the plain calls are used instead.
 */
#include "tav/platform/clock.h"

#include <locale.h>
#include <time.h>

#include "tav/platform/text.h"

namespace MRTTAV::platform {
namespace {

// strftime returns 0 when the result and its terminator do not fit in the buffer. Format turns
// that, and any empty result, into an empty string.
constexpr size_t kMaxTimeText = 127;

locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

std::wstring Format(const struct tm& parts, const char* format) {
  char buffer[kMaxTimeText + 1];
  locale_t locale = CLocale();
  size_t length = locale != static_cast<locale_t>(0)
                      ? strftime_l(buffer, sizeof buffer, format, &parts, locale)
                      : strftime(buffer, sizeof buffer, format, &parts);
  return length == 0 ? std::wstring() : Utf8ToWide(std::string_view(buffer, length));
}

}  // namespace

int64_t NowSeconds() { return NowWithMilliseconds().seconds; }

TimeWithMilliseconds NowWithMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Milliseconds are truncated: 999,999,999 ns gives 999.
  return {static_cast<int64_t>(now.tv_sec), static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

std::wstring FormatLocalTime(int64_t seconds, const char* format) {
  // localtime_r need not look at TZ again; tzset does, cheaply when it is unchanged.
  tzset();
  const time_t time = static_cast<time_t>(seconds);
  struct tm parts;
  // A time that localtime_r cannot break down gives empty text.
  if (localtime_r(&time, &parts) == nullptr) return {};
  return Format(parts, format);
}

std::wstring FormatUtcTime(int64_t seconds, const char* format) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm parts;
  if (gmtime_r(&time, &parts) == nullptr) return {};
  return Format(parts, format);
}

bool ParseLocalTime(std::wstring_view text, const char* format, int64_t* seconds) {
  const std::string native = WideToUtf8(text);
  struct tm parts = {};
  locale_t locale = CLocale();
  const char* end = locale != static_cast<locale_t>(0)
                        ? strptime_l(native.c_str(), format, &parts, locale)
                        : strptime(native.c_str(), format, &parts);
  // Partial matches fail: any text left after the format makes the parse false.
  if (end == nullptr || *end != '\0') return false;
  parts.tm_isdst = -1;  // let the zone say whether summer time applies then
  tzset();
  // mktime reads the parts in the local zone. A result of -1 is taken as failure.
  const time_t time = mktime(&parts);
  if (time == static_cast<time_t>(-1)) return false;
  *seconds = static_cast<int64_t>(time);
  return true;
}

}  // namespace MRTTAV::platform
