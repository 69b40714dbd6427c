// The request's system information: the systeminfo element and the machine
// values it carries (operating-system version, the user's country).
//
// The queries read the running system on every call; the formatters are pure.
// Nothing throws but std::bad_alloc; nothing is logged.
#pragma once

#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The values of one systeminfo element, as they are (the builder escapes them).
struct SystemInfoValues {
  bool online = false;
  WStringEx os_version;
  WStringEx hardware_id;
  WStringEx country_code;
  bool auto_update = false;
};

// "<systeminfo version=\"1\" online=... autoupdate=... />\n" with "true"/"false"
// for the flags and the texts XML-escaped.
WStringEx BuildSystemInfoElement(const SystemInfoValues& values);

// "%d.%d.%d.%d": the major, minor and patch numbers of a kernel release
// (platform::ParseKernelRelease) and the platform identifier 2; empty when the
// release cannot be read.
WStringEx OsVersionOfRelease(std::string_view release);
// The same for the running kernel.
WStringEx GetOsVersionText();

// The ISO 3166 two-letter code of the user's regional locale
// (platform::UserRegionLocale, platform::LocaleTerritory); empty when none is set
// or it names no country ("C", "POSIX").
WStringEx GetUserCountryCode();

}  // namespace MRTTAV
