/*
 * Builds the multipart request's elements as text from fixed templates and keeps no state. The
 * manifest wraps one licenseinfo per product. The request element is chosen by request version and
 * gets its filters. The final document joins the manifest, system, user and request parts in that
 * order.
 */
#include "framework/retrieval/request_document.h"

#include "framework/base/xml_escape.h"
#include "framework/retrieval/request_state.h"
#include "framework/retrieval/server_cookies.h"
#include "framework/names/request_templates.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

WStringEx BuildLicenseInfo(const WTokenReplacer& replacer, std::optional<int32_t> launch_count,
                           const WStringEx& app_context, const WStringEx& cookie_lines) {
  WStringEx attributes = kLicenseInfoAttributes;
  // A given count fills "<LC>" before the token pass, so the product's own token is not used: 7
  // gives launchcount="7". Without a count, "<LC>" is left for ReplaceTokensInXml.
  if (launch_count) {
    attributes.Replace(kLaunchCountToken, WStringEx::Format(L"%d", *launch_count));
  }
  // The app context is a value like the tokens' values: the tokens it holds are
  // expanded and the result is escaped, so nothing it brings reads as markup.
  attributes.Replace(kAppContextToken, XmlEscape(replacer.ReplaceTokens(app_context)));
  // The escaped app context no longer holds "<", so this second pass cannot find tokens inside it.
  attributes = replacer.ReplaceTokensInXml(attributes);
  const WStringEx subscription = replacer.ReplaceTokensInXml(kSubscriptionInfoTemplate);
  return WStringEx::Format(kLicenseInfoTemplate, attributes, cookie_lines, subscription);
}

WStringEx BuildProductManifest(const ProductList& products, const WStringEx& base_key,
                               const WStringEx& app_context) {
  WStringEx licenses;
  for (size_t i = 0; i < products.size(); ++i) {
    // Only the first entry, the main product, gets the launch count and the cookie lines of
    // `base_key`. The other products get their own "<LC>" and an empty servercookies element. An
    // empty list gives an empty licenseinfolist.
    if (i == 0) {
      licenses += BuildLicenseInfo(*products[i], ReadMsgSysLaunches(base_key), app_context,
                                   BuildCookieLines(base_key));
    } else {
      licenses += BuildLicenseInfo(*products[i], std::nullopt, app_context, WStringEx());
    }
  }
  return WStringEx::Format(kProductManifestTemplate, licenses);
}

WStringEx BuildUserInfo(const WTokenReplacer& replacer) {
  return replacer.ReplaceTokensInXml(kUserInfoTemplate);
}

WStringEx BuildMessagesRequest(uint32_t version, const WStringEx& timestamp, bool update_only,
                               const WStringEx& override_element) {
  const wchar_t* request = nullptr;
  switch (version) {
    case 1: request = kMessagesRequestV1; break;
    case 2: request = kMessagesRequestV2; break;
    case 3: request = kMessagesRequestV3; break;
    // Version 0 and any version above 3 give an empty request.
    default: return WStringEx();
  }
  const WStringEx timestamp_filter =
      WStringEx::Format(kFilterTemplate, kTimestampFilterType, XmlEscape(timestamp));
  // When `update_only` is false the slot gets empty text, so the request holds only the timestamp
  // filter and the override element.
  const WStringEx update_filter =
      update_only ? WStringEx::Format(kFilterTemplate, kUpdateFilterType, kUpdateMessageType)
                  : WStringEx();
  return WStringEx::Format(request, timestamp_filter, update_filter, override_element);
}

WStringEx BuildPreloadRequest(uint32_t version) {
  switch (version) {
    case 1:
    // Request versions 1 and 2 share the version-1 preload request.
    case 2: return kPreloadRequestV1;
    case 3: return kPreloadRequestV3;
    default: return WStringEx();
  }
}

WStringEx BuildMultipartDocument(const WStringEx& product_manifest, const WStringEx& system_info,
                                 const WStringEx& user_info, const WStringEx& request_list) {
  return WStringEx::Format(kMultipartTemplate, product_manifest, system_info, user_info,
                           request_list);
}

}  // namespace MRTTAV
