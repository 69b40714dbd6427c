/*
 * Moves server cookies between a response document and the user registry. StoreServerCookies
 * writes each cookie of a response, and BuildCookieLines reads the stored string values back as
 * request text.
 */
#include "framework/retrieval/server_cookies.h"

#include <vector>

#include "tav/registry.h"
#include "framework/base/xml_escape.h"
#include "framework/names/request_templates.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/retrieval_constants.h"
#include "framework/tracking/tracking_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {

bool StoreServerCookies(const XmlDocument* response, const WStringEx& key) {
  if (key.empty() || response == nullptr) return false;
  const XmlNodeList cookies = response->SelectNodes(kServerCookiesXPath);
  // A failed selection reports false. A selection with no nodes instead loops zero times and
  // reports true.
  if (!cookies.ok()) return false;
  for (const XmlNode& cookie : cookies) {
    SetServerDataValue(key, GetNodeText(cookie, kCookieKeyXPath),
                       GetNodeText(cookie, kValueAttributeXPath));
  }
  return true;
}

WStringEx BuildCookieLines(const WStringEx& key) {
  WStringEx lines;
  std::vector<RegValueEntry> values;
  if (key.empty() ||
      !RegEnumValues(HKEY_CURRENT_USER, key + L"\\" + kServerDataSubkey, values).ok()) {
    return lines;
  }
  for (const RegValueEntry& value : values) {
    // Names are measured in UTF-16 units, so a 2048-unit name stops the enumeration while a
    // 2047-unit name passes.
    if (Utf16Length(value.name) > kCookieMaxNameLength || value.data.size() > kCookieMaxDataSize) {
      break;
    }
    if (value.type != REG_SZ) continue;
    lines += WStringEx::Format(kCookieLineTemplate, XmlEscape(value.name), XmlEscape(value.Text()));
  }
  return lines;
}

}  // namespace MRTTAV
