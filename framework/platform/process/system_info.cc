/*
 * Parses kernel release strings and locale names with small ASCII-only helpers, and reads the
 * running kernel's release and the user's region locale. ReadNumber advances a shared position
 * through the release text, which ParseKernelRelease checks for the dots between the numbers. The
 * environment lookup is passed in, and the overload without it reads the real environment.
 */
#include "framework/platform/process/system_info.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <limits>

namespace MRTTAV::platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Depends only on ASCII, not on the current C locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads a decimal number at `at`, moving past it; nothing when there is none or it
// does not fit in an int.
std::optional<int> ReadNumber(std::string_view text, size_t& at) {
  if (at >= text.size() || !IsDigit(text[at])) return std::nullopt;
  // The accumulator is wider than int and is checked after each digit, so it never exceeds INT_MAX
  // * 10 + 9 before the check fails.
  long long number = 0;
  while (at < text.size() && IsDigit(text[at])) {
    number = number * 10 + (text[at] - '0');
    if (number > std::numeric_limits<int>::max()) return std::nullopt;
    ++at;
  }
  return static_cast<int>(number);
}

}  // namespace

std::string KernelRelease() {
  struct utsname name = {};
  if (uname(&name) != 0) return std::string();
  return std::string(name.release);
}

std::optional<KernelVersion> ParseKernelRelease(std::string_view release) {
  size_t at = 0;
  KernelVersion version;
  std::optional<int> major = ReadNumber(release, at);
  // "6" and "6-rc" fail, because a dot must follow the major number.
  if (!major || at >= release.size() || release[at] != '.') return std::nullopt;
  ++at;
  std::optional<int> minor = ReadNumber(release, at);
  if (!minor) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  // A patch number is read only when a digit follows the dot. "6.8.0-45-generic" gives 6.8.0,
  // while "6.1-rc1" and "6.1." give 6.1.0.
  if (at < release.size() && release[at] == '.' && at + 1 < release.size() &&
      IsDigit(release[at + 1])) {
    ++at;
    std::optional<int> patch = ReadNumber(release, at);
    if (!patch) return std::nullopt;
    version.patch = *patch;
  }
  return version;
}

std::string UserRegionLocale() {
  return UserRegionLocale([](const char* name) { return std::getenv(name); });
}

std::string UserRegionLocale(const EnvironmentLookup& getenv) {
  // The first variable that is set and not empty wins.
  for (const char* name : {"LC_ALL", "LC_MONETARY", "LANG"}) {
    const char* value = getenv(name);
    if (value != nullptr && value[0] != '\0') return std::string(value);
  }
  return std::string();
}

std::string LocaleTerritory(std::string_view locale) {
  // For "en_US.UTF-8@euro" the base is "en_US". With neither '.' nor '@', the whole name is the
  // base.
  const size_t end = locale.find_first_of(".@");
  const std::string_view base = locale.substr(0, end);
  const size_t underscore = base.find('_');
  if (underscore == std::string_view::npos) return std::string();
  const std::string_view territory = base.substr(underscore + 1);
  // "es_419" has a three-character territory and so gives an empty string.
  if (territory.size() != 2 || !IsAsciiLetter(territory[0]) || !IsAsciiLetter(territory[1])) {
    return std::string();
  }
  return std::string{AsciiUpper(territory[0]), AsciiUpper(territory[1])};
}

}  // namespace MRTTAV::platform
