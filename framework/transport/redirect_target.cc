#include "framework/transport/redirect_target.h"

#include <cctype>

#include "framework/names/response_xpaths.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

bool IsLocationLine(const std::string& headers, size_t line_start) {
  const std::string_view name = kLocationHeaderName;
  if (line_start + name.size() >= headers.size() || headers[line_start + name.size()] != ':') {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(headers[line_start + i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// Start of the first Location line, or npos.
size_t FindLocationLine(const std::string& headers) {
  for (size_t start = 0; start < headers.size();) {
    if (IsLocationLine(headers, start)) return start;
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string::npos;
}

WStringEx PathOf(const WStringEx& object) {
  size_t query = object.find(L'?');
  return object.substr(0, query);
}

}  // namespace

bool FindRedirectTarget(const std::string& raw_headers, WStringEx& target) {
  size_t line = FindLocationLine(raw_headers);
  if (line == std::string::npos) return false;
  size_t line_end = raw_headers.find("\r\n", line);
  if (line_end == std::string::npos) return false;
  size_t start = line + kLocationTargetOffset;
  if (start >= line_end) return false;
  target = WStringEx::FromUtf8(std::string_view(raw_headers).substr(start, line_end - start));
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
    WStringEx path = PathOf(current.object);
    size_t slash = path.rfind(L'/');
    WStringEx folder = slash == std::wstring::npos ? WStringEx(L"/") : path.substr(0, slash + 1);
    next.object = folder + relative;
  }
  return true;
}

}  // namespace MRTTAV
