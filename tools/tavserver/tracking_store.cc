/*
 * Turns a time point into the "YYYY-MM-DD" UTC day string that each stored tracking report is
 * counted under.
 */
#include "tools/tavserver/tracking_store.h"

#include <cstdio>

namespace MRTTAV::tavserver {

std::string UtcDay(std::chrono::system_clock::time_point time) {
  // Flooring to whole days keeps an instant before midnight on the earlier day.
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(time));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace MRTTAV::tavserver
