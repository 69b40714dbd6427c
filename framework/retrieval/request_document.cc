#include "framework/retrieval/request_document.h"

#include "framework/infra/xml_escape.h"
#include "framework/retrieval/request_state.h"
#include "framework/retrieval/server_cookies.h"
#include "framework/names/request_templates.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

WStringEx BuildLicenseInfo(const WTokenReplacer& replacer, std::optional<int32_t> launchCount,
                           const WStringEx& appContext, const WStringEx& cookieLines) {
  WStringEx attributes = kLicenseInfoAttributes;
  if (launchCount) {
    attributes.Replace(kLaunchCountToken, WStringEx::Format(L"%d", *launchCount));
  }
  // The app context is a value like the tokens' values: the tokens it holds are
  // expanded and the result is escaped, so nothing it brings reads as markup.
  attributes.Replace(kAppContextToken, XmlEscape(replacer.ReplaceTokens(appContext)));
  attributes = replacer.ReplaceTokensInXml(attributes);
  const WStringEx subscription = replacer.ReplaceTokensInXml(kSubscriptionInfoTemplate);
  return WStringEx::Format(kLicenseInfoTemplate, attributes, cookieLines, subscription);
}

WStringEx BuildProductManifest(const ProductList& products, const WStringEx& baseKey,
                               const WStringEx& appContext) {
  WStringEx licenses;
  for (size_t i = 0; i < products.size(); ++i) {
    if (i == 0) {
      licenses += BuildLicenseInfo(*products[i], ReadMsgSysLaunches(baseKey), appContext,
                                   BuildCookieLines(baseKey));
    } else {
      licenses += BuildLicenseInfo(*products[i], std::nullopt, appContext, WStringEx());
    }
  }
  return WStringEx::Format(kProductManifestTemplate, licenses);
}

WStringEx BuildUserInfo(const WTokenReplacer& replacer) {
  return replacer.ReplaceTokensInXml(kUserInfoTemplate);
}

WStringEx BuildMessagesRequest(uint32_t version, const WStringEx& timestamp, bool updateOnly,
                               const WStringEx& overrideElement) {
  const wchar_t* request = nullptr;
  switch (version) {
    case 1: request = kMessagesRequestV1; break;
    case 2: request = kMessagesRequestV2; break;
    case 3: request = kMessagesRequestV3; break;
    default: return WStringEx();
  }
  const WStringEx timestampFilter =
      WStringEx::Format(kFilterTemplate, kTimestampFilterType, XmlEscape(timestamp));
  const WStringEx updateFilter =
      updateOnly ? WStringEx::Format(kFilterTemplate, kUpdateFilterType, kUpdateMessageType)
                 : WStringEx();
  return WStringEx::Format(request, timestampFilter, updateFilter, overrideElement);
}

WStringEx BuildPreloadRequest(uint32_t version) {
  switch (version) {
    case 1:
    case 2: return kPreloadRequestV1;
    case 3: return kPreloadRequestV3;
    default: return WStringEx();
  }
}

WStringEx BuildMultipartDocument(const WStringEx& productManifest, const WStringEx& systemInfo,
                                 const WStringEx& userInfo, const WStringEx& requestList) {
  return WStringEx::Format(kMultipartTemplate, productManifest, systemInfo, userInfo, requestList);
}

}  // namespace MRTTAV
