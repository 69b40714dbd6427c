#include "tav/platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace MRTTAV::platform {
namespace {

// Sets TZ for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

constexpr int64_t kTuesday = 1362492187;  // 2013-03-05 14:03:07 UTC

TEST(Clock, TextsOfTheExplicitFormats) {
  ScopedTimeZone zone("EST5");
  struct Case {
    const char* name;
    std::wstring text;
    const wchar_t* expected;
  };
  const Case kCases[] = {
      {"HTTP date in UTC", FormatUtcTime(kTuesday, kHttpDateFormat), L"Tue, 05 Mar 2013 14:03:07"},
      {"log stamp in UTC", FormatUtcTime(kTuesday, kLogTimeFormat), L"03/05/13 14:03:07"},
      {"log stamp in local time", FormatLocalTime(kTuesday, kLogTimeFormat), L"03/05/13 09:03:07"},
      {"single-digit day", FormatUtcTime(1765184701, kHttpDateFormat), L"Mon, 08 Dec 2025 09:05:01"},
      {"too long for 127 characters", FormatUtcTime(kTuesday, std::string(128, 'x').c_str()), L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

TEST(Clock, TextsIgnoreTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  bool switched = false;
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, locale) != nullptr) {
      switched = true;
      break;
    }
  }
  EXPECT_EQ(FormatUtcTime(kTuesday, kHttpDateFormat), L"Tue, 05 Mar 2013 14:03:07");
  std::setlocale(LC_ALL, saved.c_str());
  if (!switched) GTEST_SKIP() << "no other locale installed";
}

TEST(Clock, NowAgreesWithTheSystemClock) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const TimeWithMilliseconds now = NowWithMilliseconds();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, after);
  EXPECT_LT(now.milliseconds, 1000);
  EXPECT_GE(NowSeconds(), before);
}

}  // namespace
}  // namespace MRTTAV::platform
