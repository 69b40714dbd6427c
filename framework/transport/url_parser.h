// Splitting URLs into the parts the transport works with, and putting them back
// together as the URL that is actually requested.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV {

enum class UrlScheme { kHttp, kHttps, kFtp, kFile };

struct ParsedUrl {
  UrlScheme scheme = UrlScheme::kHttp;
  // Host name or address as written (an IPv6 address without its brackets). Never
  // empty for http, https and ftp; often empty for file.
  WStringEx server;
  // The port written in the URL, or the scheme's default: 80, 443, 21, 0 for file.
  uint16_t port = 0;
  // Path and query as written, the fragment ("#...") left out; empty when the URL
  // has nothing after the server and port.
  WStringEx object;
  // Where `object` starts in the parsed text (its length when `object` is empty).
  size_t object_offset = 0;
};

// Splits an absolute URL "scheme://[user@]server[:port][/path][?query][#fragment]"
// with scheme http, https, ftp (any case) or file ("file:" then anything). False,
// with `out` unspecified, for anything else: a relative URL, another scheme, an
// empty or malformed server, a port outside 1 to 65535.
bool ParseUrl(const WStringEx& url, ParsedUrl& out);

// Whether `url` begins with a scheme, known or not: a letter, then letters, digits,
// "+", "-" or ".", then ":" ("gopher://h/x", "mailto:x"). Such a URL is absolute
// even where ParseUrl does not take it, and is never a path.
bool HasUrlScheme(std::wstring_view url);

// Whether an exchange with this scheme and port runs over TLS: always for https,
// and for every scheme on port 443.
bool UsesTls(UrlScheme scheme, uint16_t port);

// The absolute http or https URL that requests `target`: TLS as UsesTls decides,
// the port unless it is the default of the protocol chosen, the object percent-encoded where a URL may not hold a
// character as it is (blanks, controls, non-ASCII, "<>\"\\^`{|}#"), and a "/" put before
// an object that does not start with one. UTF-8.
std::string RequestUrl(const ParsedUrl& target);

}  // namespace MRTTAV
