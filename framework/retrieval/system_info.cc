/*
 * Formats the request's systeminfo element and derives two of its values from the running system:
 * the operating-system version from the kernel release text, and the country from the user's
 * regional locale.
 */
#include "framework/retrieval/system_info.h"

#include <optional>
#include <string>

#include "framework/base/xml_escape.h"
#include "framework/platform/process/system_info.h"
#include "framework/names/request_templates.h"
#include "framework/retrieval/retrieval_constants.h"

namespace MRTTAV {

namespace {

const wchar_t* BoolText(bool value) { return value ? kTrue : kFalse; }

}  // namespace

WStringEx BuildSystemInfoElement(const SystemInfoValues& values) {
  return WStringEx::Format(kSystemInfoTemplate, BoolText(values.online),
                           XmlEscape(values.os_version), XmlEscape(values.hardware_id),
                           XmlEscape(values.country_code), BoolText(values.auto_update));
}

WStringEx OsVersionOfRelease(std::string_view release) {
  const std::optional<platform::KernelVersion> version = platform::ParseKernelRelease(release);
  if (!version) return WStringEx();
  return WStringEx::Format(kOsVersionTemplate, version->major, version->minor, version->patch,
                           kOsPlatformId);
}

WStringEx GetOsVersionText() { return OsVersionOfRelease(platform::KernelRelease()); }

WStringEx GetUserCountryCode() {
  return WStringEx::FromUtf8(platform::LocaleTerritory(platform::UserRegionLocale()));
}

}  // namespace MRTTAV
