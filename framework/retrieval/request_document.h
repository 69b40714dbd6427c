// The multipart request document, element by element: pure builders that the
// engine (framework/retrieval/msg_util.h) feeds with its request state, the
// product contexts' token replacers and the registry.
//
// Escaping. Every value that enters the document is XML-escaped on its way in:
// token values through WTokenReplacer::ReplaceTokensInXml, the app context, the
// request timestamp, cookie names and values. The tracking parts and the override
// element come escaped from their makers. So a license identifier such as a"b<c&d
// gives a well-formed document that carries it intact.
//
// Nothing throws but std::bad_alloc; nothing is logged; no lock is taken (the
// engine holds its request lock around them).
#pragma once

#include <cstdint>
#include <optional>

#include "framework/tokens/token_replacer.h"
#include "framework/retrieval/product_list.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// One licenseinfo element from `replacer`'s product. Its attribute template has
// "<LC>" replaced by `launch_count` first (when given: the main product's message
// launch count; otherwise "<LC>" is the product's own token), then
// "<AppContext>" by the app context (its own tokens expanded by `replacer`,
// escaped), then every other token in XML mode; the subscription element is
// replaced the same way; `cookie_lines` go into the servercookies element as they
// are (BuildCookieLines escapes them).
WStringEx BuildLicenseInfo(const WTokenReplacer& replacer, std::optional<int32_t> launch_count,
                           const WStringEx& app_context, const WStringEx& cookie_lines);

// The productmanifest element: the main product's licenseinfo (first entry of
// `products`, with the message launch count and the cookie lines of `base_key`),
// then one per further product (with an empty servercookies element). No
// licenseinfo when the list is empty.
WStringEx BuildProductManifest(const ProductList& products, const WStringEx& base_key,
                               const WStringEx& app_context);

// The userinfo element, "<ProfileID>" replaced in XML mode.
WStringEx BuildUserInfo(const WTokenReplacer& replacer);

// The messages request of `version` 1, 2 or 3 with the timestamp filter, the
// update filter (when `update_only`) and `override_element` (already escaped);
// empty for any other version.
WStringEx BuildMessagesRequest(uint32_t version, const WStringEx& timestamp, bool update_only,
                               const WStringEx& override_element);

// The preload request: version 1 for a "RequestVersion" of 1 or 2, version 3 for
// 3; empty for 0 and anything above 3.
WStringEx BuildPreloadRequest(uint32_t version);

// The whole document: the XML declaration and the multipart element around the
// four parts, in this order.
WStringEx BuildMultipartDocument(const WStringEx& product_manifest, const WStringEx& system_info,
                                 const WStringEx& user_info, const WStringEx& request_list);

}  // namespace MRTTAV
