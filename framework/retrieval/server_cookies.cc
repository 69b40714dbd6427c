#include "framework/retrieval/server_cookies.h"

#include <vector>

#include "tav/registry.h"
#include "framework/infra/xml_escape.h"
#include "framework/retrieval/request_names.h"
#include "framework/tracking/tracking_names.h"

namespace MRTTAV {

namespace names = request_names;

bool StoreServerCookies(const XmlDocument* response, const WStringEx& key) {
  if (key.empty() || response == nullptr) return false;
  const XmlNodeList cookies = response->SelectNodes(names::kServerCookiesXPath);
  if (!cookies.ok()) return false;
  for (const XmlNode& cookie : cookies) {
    SetServerDataValue(key, GetNodeText(cookie, names::kCookieKeyXPath),
                       GetNodeText(cookie, names::kCookieValueXPath));
  }
  return true;
}

WStringEx BuildCookieLines(const WStringEx& key) {
  WStringEx lines;
  std::vector<RegValueEntry> values;
  if (key.empty() ||
      !RegEnumValues(HKEY_CURRENT_USER, key + L"\\" + kServerDataSubkey, values)) {
    return lines;
  }
  for (const RegValueEntry& value : values) {
    if (Utf16Length(value.name) > names::kCookieMaxNameLength ||
        value.data.size() > names::kCookieMaxDataSize) {
      break;
    }
    if (value.type != REG_SZ) continue;
    lines += WStringEx::Format(names::kCookieLineTemplate, XmlEscape(value.name),
                               XmlEscape(value.Text()));
  }
  return lines;
}

}  // namespace MRTTAV
