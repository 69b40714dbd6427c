/*
 * Checks the clock functions: formatting a second count as UTC or local time with the named
 * formats, parsing local text back to seconds, and reading the current time. Two scoped helpers
 * set process-wide state, the TZ variable and the LC_TIME locale. Each puts its state back when it
 * goes, so later tests see the zone and locale they had before. The locale test shows the texts
 * keep English day and month names whatever the process locale says.
 */
#include "tav/platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

// Sets TZ for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The constructor saves the old value, or that there was none, so the destructor can unset TZ
    // rather than leave a value behind.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset rereads TZ so that later local-time conversions use the restored zone, not EST5.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

constexpr int64_t kTuesday = 1362492187;  // 2013-03-05 14:03:07 UTC

TEST(Clock, TextsOfTheExplicitFormats) {
  // EST5 is five hours behind UTC with no daylight saving, so 14:03:07 UTC shows as 09:03:07
  // local.
  ScopedTimeZone zone("EST5");
  struct Case {
    const char* name;
    std::wstring text;
    const wchar_t* expected;
  };
  // The HTTP format carries no zone suffix. The day is padded to two digits, as the 08 row shows.
  // A format whose output needs more than 127 characters gives empty text, not a cut one.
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

// A locale whose day and month names are not English, made for the test with
// localedef below TAV_ROOT (LOCPATH points there) and set as the process's
// LC_TIME for one scope.
class ScopedOtherTimeLocale {
 public:
  explicit ScopedOtherTimeLocale(const std::filesystem::path& folder) {
    // The name is copied into a string at once, since the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    saved_locale_ = std::setlocale(LC_TIME, nullptr);
    if (const char* old = std::getenv("LOCPATH")) saved_path_ = old;
    // This is a minimal locale: ctype copied from POSIX, plus day and month names that differ from
    // English, so Tuesday is Die and March is Mrz.
    testing::WriteFileBytes(folder / "xx.src",
                            "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                            "LC_TIME\n"
                            "abday \"Son\";\"Mon\";\"Die\";\"Mit\";\"Don\";\"Fre\";\"Sam\"\n"
                            "day \"Sonntag\";\"Montag\";\"Dienstag\";\"Mittwoch\";\"Donnerstag\";"
                            "\"Freitag\";\"Samstag\"\n"
                            "abmon \"Jan\";\"Feb\";\"Mrz\";\"Apr\";\"Mai\";\"Jun\";\"Jul\";\"Aug\";"
                            "\"Sep\";\"Okt\";\"Nov\";\"Dez\"\n"
                            "mon \"Januar\";\"Februar\";\"Maerz\";\"April\";\"Mai\";\"Juni\";\"Juli\";"
                            "\"August\";\"September\";\"Oktober\";\"November\";\"Dezember\"\n"
                            "d_t_fmt \"%a %d %b %Y %T\"\nd_fmt \"%d.%m.%Y\"\nt_fmt \"%T\"\n"
                            "am_pm \"\";\"\"\nt_fmt_ampm \"\"\nEND LC_TIME\n");
    // localedef warns (and answers 1) about the categories left out; the locale
    // is usable all the same, which the check below decides.
    const std::string command = "localedef -c -i '" + (folder / "xx.src").string() +
                                "' -f ANSI_X3.4-1968 '" + (folder / "xx_XX").string() +
                                "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // LOCPATH must be set before setlocale, which looks for xx_XX under it.
    setenv("LOCPATH", folder.c_str(), 1);
    // If the locale cannot be loaded, made_ stays false and the test skips.
    if (std::setlocale(LC_TIME, "xx_XX") == nullptr) return;
    // The process locale names Tuesday "Die" now, or the test has nothing to show.
    const time_t tuesday = static_cast<time_t>(kTuesday);
    struct tm parts;
    char name[16] = {};
    gmtime_r(&tuesday, &parts);
    // gmtime_r gives the broken-down Tuesday in UTC whatever TZ is, so only the locale decides the
    // names.
    made_ = std::strftime(name, sizeof name, "%a %b", &parts) > 0 && std::string(name) == "Die Mrz";
  }
  ~ScopedOtherTimeLocale() {
    // The destructor restores LC_TIME by the saved name, and LOCPATH as before, unsetting it when
    // there was none.
    std::setlocale(LC_TIME, saved_locale_.c_str());
    if (saved_path_) {
      setenv("LOCPATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
  }
  bool made() const { return made_; }

 private:
  std::string saved_locale_;
  std::optional<std::string> saved_path_;
  bool made_ = false;
};

TEST(Clock, TextsIgnoreTheProcessLocale) {
  testing::TempRoot root;
  ScopedOtherTimeLocale other(root.path() / "locales");
  if (!other.made()) GTEST_SKIP() << "no locale with other day names could be made (localedef)";
  ScopedTimeZone zone("EST5");
  EXPECT_EQ(FormatUtcTime(kTuesday, kHttpDateFormat), L"Tue, 05 Mar 2013 14:03:07");
  // This is the same instant in EST5: only the hour changes, and the names stay English though the
  // locale says Die and Mrz.
  EXPECT_EQ(FormatLocalTime(kTuesday, kHttpDateFormat), L"Tue, 05 Mar 2013 09:03:07");
  int64_t parsed = 0;
  // Parsing the local text in EST5 gives back the UTC second count.
  ASSERT_TRUE(ParseLocalTime(L"Tue, 05 Mar 2013 09:03:07", kHttpDateFormat, &parsed));
  EXPECT_EQ(parsed, kTuesday);
}

TEST(Clock, NowAgreesWithTheSystemClock) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const TimeWithMilliseconds now = NowWithMilliseconds();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  // The time is read between two std::time calls, so its seconds must lie between them.
  // Milliseconds are the part below one second.
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, after);
  EXPECT_LT(now.milliseconds, 1000);
  EXPECT_GE(NowSeconds(), before);
}

}  // namespace
}  // namespace MRTTAV::platform
