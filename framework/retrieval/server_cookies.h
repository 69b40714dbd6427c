// Server cookies: opaque name/value pairs the message server hands out in a
// response and expects back in every request.
//
// They live as REG_SZ values (name = cookie key, data = cookie value) under the
// product key K + "\HUB\ServerData" in HKEY_CURRENT_USER, the same place as the
// product's server data items (tav/registry.h): every item there is
// sent back as a cookie. A cookie stays until the server sends its key with an
// empty value.
//
// Registry failures are silent: a cookie that cannot be written is lost, a key
// that cannot be read gives no cookie lines. Nothing throws; no lock is taken.
#pragma once

#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Stores the cookies of "/multipart/servercookies/cookie" in `response`, in
// document order, under `key`: the texts of "@key" and "@value" (an absent
// attribute reads as empty) go to SetServerDataValue, so a non-empty value is
// written, an empty value deletes the cookie, and a cookie without a key is
// ignored. False when the key is empty, there is no document or the selection
// fails; true otherwise (also when the response has no cookies).
bool StoreServerCookies(const XmlDocument* response, const WStringEx& key);

// The cookie lines of the main product's licenseinfo element: one
// "\t\t\t<cookie key=\"%s\" value=\"%s\" />\n" per REG_SZ value of
// K + "\HUB\ServerData", in enumeration order, name and text XML-escaped (the
// text read up to its first NUL). The enumeration ends at the first value whose
// name is longer than 2047 UTF-16 units or whose data is larger than 2048 bytes,
// whatever its type; values of other types are skipped. Empty for an empty key or
// when the key cannot be opened.
WStringEx BuildCookieLines(const WStringEx& key);

}  // namespace MRTTAV
