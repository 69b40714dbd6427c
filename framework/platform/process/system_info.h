// What the machine and the user's session say about themselves: the running
// kernel's version and the country of the user's regional settings.
//
// The parsers are pure functions of their text, so they can be tested with any
// release or locale name; the queries read the running system (uname) and the
// environment on every call. Nothing here throws or logs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace MRTTAV::platform {

// The numbers that lead a kernel release such as "6.8.0-45-generic".
struct KernelVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// The release of the running kernel (uname's "release"); empty when unknown.
std::string KernelRelease();

// "major.minor[.patch]" at the start of a release; whatever follows (a "-" or "+"
// suffix, a fourth number) is ignored. A missing patch number reads as 0 (some
// kernels name their first release "6.1"). Nothing when the release does not begin
// with two decimal numbers joined by a ".", or a number does not fit in an int.
std::optional<KernelVersion> ParseKernelRelease(std::string_view release);

// The environment variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The locale the user chose for regional formats, by the POSIX precedence for one
// category: LC_ALL, else LC_MONETARY, else LANG; a variable that is set but empty
// counts as unset. LC_MONETARY stands for the regional settings because a
// desktop's "formats" or "region" choice sets it (with LC_NUMERIC, LC_TIME, ...)
// independently of the language, and currency is what a country decides. Empty
// when none is set.
std::string UserRegionLocale();
std::string UserRegionLocale(const EnvironmentLookup& getenv);

// The territory of a locale name "language[_territory][.codeset][@modifier]", as
// an ISO 3166 two-letter code in upper case ("en_US.UTF-8" gives "US", "de_at"
// gives "AT"). Empty when the name has no territory ("C", "POSIX", "C.UTF-8",
// "en") or it is no two-letter code (a UN M.49 number such as "es_419").
std::string LocaleTerritory(std::string_view locale);

}  // namespace MRTTAV::platform
