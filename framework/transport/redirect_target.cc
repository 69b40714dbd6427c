/*
 * Turns a redirect answer into the next target of a post: FindRedirectTarget cuts the Location
 * value out of the header fields, and RedirectedTarget resolves it against the current ParsedUrl,
 * refusing any scheme but http and https.
 */
#include "framework/transport/redirect_target.h"

#include <optional>
#include <string_view>

#include "framework/names/response_xpaths.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

WStringEx PathOf(const WStringEx& object) {
  size_t query = object.find(L'?');
  return object.substr(0, query);
}

}  // namespace

bool FindRedirectTarget(const platform::HttpHeaders& headers, WStringEx& target) {
  const std::optional<std::string_view> value = headers.FirstAsSent(kLocationHeaderName);
  // The target starts kLocationTargetOffset characters after the start of the
  // name: one character after the colon, whatever it is, is skipped.
  const size_t skipped = kLocationTargetOffset - (std::string_view(kLocationHeaderName).size() + 1);
  // With "Location" 8 characters long, skipped is 10 - 9 = 1, so the first character of the value
  // is dropped; a value of one character or none gives false.
  if (!value || value->size() <= skipped) return false;
  target = WStringEx::FromUtf8(value->substr(skipped));
  return true;
}

bool RedirectedTarget(const ParsedUrl& current, const WStringEx& target, ParsedUrl& next) {
  if (HasUrlScheme(target)) {
    return ParseUrl(target, next) &&
           (next.scheme == UrlScheme::kHttp || next.scheme == UrlScheme::kHttps);
  }
  next = current;
  WStringEx relative = target.substr(0, target.find(L'#'));
  if (relative.StartsWith(L"/")) {
    next.object = relative;
  } else if (relative.StartsWith(L"?")) {
    next.object = PathOf(current.object) + relative;
  } else {
    // For current object "/a/b.asmx?x=1" and target "c.asmx", path is "/a/b.asmx", folder "/a/"
    // and the new object "/a/c.asmx"; a path without a slash resolves against "/".
    WStringEx path = PathOf(current.object);
    size_t slash = path.rfind(L'/');
    WStringEx folder = slash == std::wstring::npos ? WStringEx(L"/") : path.substr(0, slash + 1);
    next.object = folder + relative;
  }
  return true;
}

}  // namespace MRTTAV
