/*
 * Formats a UTC second count as an HTTP date with fixed English names, whatever the process
 * locale, and wraps it into the If-Modified-Since template.
 */
#include "framework/transport/http_date.h"

#include <chrono>

#include "framework/names/request_templates.h"

namespace MRTTAV {
namespace {

constexpr const wchar_t* kWeekdays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

}  // namespace

WStringEx FormatHttpDate(int64_t utc_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{utc_seconds}};
  // floor, unlike truncation, keeps times before 1970 on the right day: -1 gives day 1969-12-31
  // and time 23:59:59.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  // c_encoding counts Sunday as 0, matching kWeekdays; months run 1 to 12, hence the minus one.
  return WStringEx::Format(L"%s, %02u %s %04d %02d:%02d:%02d",
                           kWeekdays[weekday{day}.c_encoding()],
                           static_cast<unsigned>(date.day()),
                           kMonths[static_cast<unsigned>(date.month()) - 1],
                           static_cast<int>(date.year()), time.hours().count(),
                           time.minutes().count(), static_cast<int64_t>(time.seconds().count()));
}

WStringEx IfModifiedSinceLine(int64_t utc_seconds) {
  return WStringEx::Format(kIfModifiedSinceHeader, FormatHttpDate(utc_seconds));
}

}  // namespace MRTTAV
