/*
 * Writes and reads HTTP dates. FormatHttpDate uses the platform's UTC formatter and appends GMT.
 * ParseHttpDate splits the text at blanks, commas and dashes and classifies each token as a time,
 * a number, a month or an ignorable word. It rejects repeats and unknown words, then converts the
 * checked civil date to seconds since 1970 with DaysFromCivil.
 */
#include "tools/tavserver/http_time.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "tav/platform/clock.h"
#include "tav/platform/text.h"

namespace MRTTAV::tavserver {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Words that may stand in a date besides the month: weekdays and the zone.
constexpr std::array<std::string_view, 18> kOtherWords = {
    "mon",    "tue",     "wed",       "thu",      "fri",    "sat",      "sun",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
    "gmt",    "utc",     "ut",        "z"};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts years from March, so the leap day falls at the end of a year. For example, 2013-03-05
  // yields 15769.
  year -= month <= 2;
  // Eras are 400-year cycles of 146097 days; subtracting 399 makes the division round down for
  // negative years.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  // Day of the year counted from March 1: month 3 gives 0, and month 1 gives (153*10+2)/5 = 306
  // plus day - 1.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // The constant shifts the March-based count so 1970-01-01 returns 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = std::string_view::npos;
  // Runs one past the end so a token reaching the end of the text is still closed.
  for (size_t i = 0; i <= text.size(); ++i) {
    bool separator = i == text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == ',' ||
                     text[i] == '-' || text[i] == '\r' || text[i] == '\n';
    if (separator && start != std::string_view::npos) {
      tokens.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!separator && start == std::string_view::npos) {
      start = i;
    }
  }
  return tokens;
}

bool ReadNumber(std::string_view text, int* value) {
  // At most four digits, so no field can overflow int.
  if (text.empty() || text.size() > 4) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadTime(std::string_view text, int* hour, int* minute, int* second) {
  // Only the fixed HH:MM:SS shape is read. A second of 60 passes, for a leap second.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  return ReadNumber(text.substr(0, 2), hour) && ReadNumber(text.substr(3, 2), minute) &&
         ReadNumber(text.substr(6, 2), second) && *hour < 24 && *minute < 60 && *second < 61;
}

std::string Lower(std::string_view text) {
  std::string lower;
  for (unsigned char c : text) lower += static_cast<char>(std::tolower(c));
  return lower;
}

}  // namespace

std::string FormatHttpDate(int64_t utc_seconds) {
  return platform::WideToUtf8(platform::FormatUtcTime(utc_seconds, platform::kHttpDateFormat)) +
         " GMT";
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  for (std::string_view token : Tokens(text)) {
    if (token.find(':') != std::string_view::npos) {
      // A second time token rejects the date.
      if (hour >= 0 || !ReadTime(token, &hour, &minute, &second)) return std::nullopt;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(token.front()))) {
      int number = 0;
      if (!ReadNumber(token, &number)) return std::nullopt;
      // The first short number is the day and the first four-digit number the year. In 05-Mar-13
      // the 13 is then read as a two-digit year, giving 2013.
      if (token.size() <= 2 && day < 0) {
        day = number;
      } else if (year < 0 && token.size() == 4) {
        year = number;
      } else if (year < 0 && token.size() == 2) {
        // Two-digit years of the RFC 850 form: 70 to 99 are 1900s, the rest 2000s.
        year = number >= 70 ? 1900 + number : 2000 + number;
      } else {
        return std::nullopt;
      }
      continue;
    }
    // A zero numeric offset is accepted. Any other offset such as +0100 fails below as an unknown
    // word.
    if (token == "+0000") continue;
    std::string word = Lower(token);
    bool known = false;
    for (size_t i = 0; i < kMonths.size(); ++i) {
      if (word == kMonths[i]) {
        if (month > 0) return std::nullopt;
        month = static_cast<int>(i) + 1;
        known = true;
      }
    }
    // Weekday names are not checked against the date; another zone would shift it.
    for (std::string_view other : kOtherWords) known = known || word == other;
    if (!known) return std::nullopt;
  }
  // Day, month, year and time are all required, and dates before 1970 are refused.
  if (day < 1 || month < 1 || year < 1970 || hour < 0) return std::nullopt;
  if (static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // For example, Tue, 05 Mar 2013 14:03:07 GMT gives 15769*86400 + 50587 = 1362492187.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace MRTTAV::tavserver
