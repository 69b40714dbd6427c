/*
 * Parses URLs into ParsedUrl and builds request URLs from them: HasUrlScheme decides whether text
 * starts with a scheme, ParseUrl takes only the schemes of kSchemes, setting their default port
 * before ParseAuthority may replace it, and RequestUrl writes a ParsedUrl back as an http or https
 * URL whose TLS choice comes from UsesTls.
 */
#include "framework/transport/url_parser.h"

#include <cstring>

namespace MRTTAV {
namespace {

struct KnownScheme {
  const wchar_t* name;
  UrlScheme scheme;
  uint16_t default_port;
};

constexpr KnownScheme kSchemes[] = {
    {L"http", UrlScheme::kHttp, 80},
    {L"https", UrlScheme::kHttps, 443},
    {L"ftp", UrlScheme::kFtp, 21},
    {L"file", UrlScheme::kFile, 0},
};

bool IsSchemeChar(wchar_t c, bool first) {
  bool alpha = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  if (first) return alpha;
  return alpha || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

bool IsBadHostChar(wchar_t c) {
  return c <= L' ' || c == 0x7F || std::wcschr(L"\\\"<>^`{|}", c) != nullptr;
}

// "1" to "65535"; an empty text keeps the default.
bool ParsePort(std::wstring_view text, uint16_t& port) {
  if (text.empty()) return true;
  // Five digits at most keep value within 99999 before the range check; "080" gives 80, while "0"
  // and "65536" fail.
  if (text.size() > 5) return false;
  unsigned value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// "[user@]host[:port]" or "[user@][v6address][:port]".
bool ParseAuthority(std::wstring_view authority, ParsedUrl& out) {
  // The last "@" ends any user part, which is dropped: "u@x@h:8080" leaves "h:8080".
  size_t at = authority.rfind(L'@');
  if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);
  std::wstring_view host = authority;
  std::wstring_view port;
  if (!authority.empty() && authority.front() == L'[') {
    size_t close = authority.find(L']');
    if (close == std::wstring_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::wstring_view rest = authority.substr(close + 1);
    // "[::1]:8443" gives host "::1" and port "8443"; "[::1]" or "[::1]:" keep the default port,
    // and anything else after "]" fails.
    if (!rest.empty() && rest.front() != L':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else if (size_t colon = authority.find(L':'); colon != std::wstring_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (wchar_t c : host) {
    if (IsBadHostChar(c)) return false;
  }
  out.server = WStringEx(host);
  // An empty host passes here; ParseUrl refuses it for every scheme but file.
  return ParsePort(port, out.port);
}

const KnownScheme* FindScheme(std::wstring_view name) {
  for (const KnownScheme& known : kSchemes) {
    if (WStringEx(name).EqualsNoCase(known.name)) return &known;
  }
  return nullptr;
}

void AppendPercent(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

bool HasUrlScheme(std::wstring_view url) {
  const size_t colon = url.find(L':');
  // A drive path such as "C:\x" counts as having scheme "C"; "/a:b" does not.
  if (colon == std::wstring_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return false;
  }
  return true;
}

bool ParseUrl(const WStringEx& url, ParsedUrl& out) {
  if (!HasUrlScheme(url)) return false;
  const size_t colon = url.find(L':');
  const KnownScheme* known = FindScheme(std::wstring_view(url).substr(0, colon));
  if (known == nullptr) return false;
  out = ParsedUrl();
  out.scheme = known->scheme;
  out.port = known->default_port;

  size_t start = colon + 1;
  bool has_authority = url.compare(start, 2, L"//") == 0;
  // Only file may go without "//": "file:C:/x" gives object "C:/x" at offset 5.
  if (!has_authority && known->scheme != UrlScheme::kFile) return false;
  if (has_authority) {
    start += 2;
    size_t end = url.find_first_of(L"/?#", start);
    if (end == std::wstring::npos) end = url.size();
    if (!ParseAuthority(std::wstring_view(url).substr(start, end - start), out)) return false;
    if (out.server.empty() && known->scheme != UrlScheme::kFile) return false;
    start = end;
  }
  size_t fragment = url.find(L'#', start);
  out.object = url.substr(start, fragment == std::wstring::npos ? std::wstring::npos
                                                                : fragment - start);
  out.object_offset = start;
  return true;
}

bool UsesTls(UrlScheme scheme, uint16_t port) {
  return scheme == UrlScheme::kHttps || port == 443;
}

std::string RequestUrl(const ParsedUrl& target) {
  const bool tls = UsesTls(target.scheme, target.port);
  std::string url = tls ? "https://" : "http://";
  std::string host = target.server.ToUtf8();
  // A host holding ":" is an IPv6 address and gets its brackets back.
  url += host.find(':') == std::string::npos ? host : "[" + host + "]";
  if (target.port != (tls ? 443 : 80)) url += ":" + std::to_string(target.port);
  std::string object = target.object.ToUtf8();
  if (object.empty() || object.front() != '/') object.insert(0, "/");
  // Bytes of the UTF-8 object are encoded one by one, "é" as "%C3%A9"; "%" and "?" pass unchanged,
  // so existing escapes and the query stay as written.
  for (unsigned char byte : object) {
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}#", byte) != nullptr) {
      AppendPercent(url, byte);
    } else {
      url += static_cast<char>(byte);
    }
  }
  return url;
}

}  // namespace MRTTAV
