// URL splitting, the TLS decision, the requested URL, redirect targets, the
// probe's test URL and the conditional download's date: pure functions, as tables.
#include <gtest/gtest.h>

#include "framework/transport/connectivity_check.h"
#include "framework/transport/http_date.h"
#include "framework/transport/redirect_target.h"
#include "framework/transport/url_parser.h"

namespace MRTTAV {
namespace {

// Default ports come from the scheme: http 80, https 443, ftp 21, and file 0 with an empty server.
// The scheme is read in any case while the server keeps its case. The query stays in the object,
// while the fragment, user information and IPv6 brackets are removed.
TEST(ParseUrl, SplitsSchemeServerPortAndObject) {
  struct Case {
    const char* name;
    const wchar_t* url;
    UrlScheme scheme;
    const wchar_t* server;
    uint16_t port;
    const wchar_t* object;
  };
  // An empty port after ':' keeps the scheme default, and port 443 on http is still parsed as
  // http; the TLS choice is made separately by UsesTls.
  const Case kCases[] = {
      {"http default port", L"http://example.com/servlet/X", UrlScheme::kHttp, L"example.com", 80,
       L"/servlet/X"},
      {"https default port", L"https://example.com/a", UrlScheme::kHttps, L"example.com", 443, L"/a"},
      {"ftp default port", L"ftp://files.example.com/pub", UrlScheme::kFtp, L"files.example.com", 21,
       L"/pub"},
      {"explicit port", L"http://127.0.0.1:8080/x", UrlScheme::kHttp, L"127.0.0.1", 8080, L"/x"},
      {"scheme in upper case", L"HTTPS://Example.COM:8443/P", UrlScheme::kHttps, L"Example.COM", 8443,
       L"/P"},
      {"query kept", L"http://h/p/q.jsp?a=1&b=2", UrlScheme::kHttp, L"h", 80, L"/p/q.jsp?a=1&b=2"},
      {"fragment dropped", L"http://h/p?a=1#top", UrlScheme::kHttp, L"h", 80, L"/p?a=1"},
      {"no path", L"http://h:81", UrlScheme::kHttp, L"h", 81, L""},
      {"query without path", L"http://h?x=1", UrlScheme::kHttp, L"h", 80, L"?x=1"},
      {"empty port keeps default", L"http://h:/x", UrlScheme::kHttp, L"h", 80, L"/x"},
      {"user information dropped", L"http://user:pw@h:82/x", UrlScheme::kHttp, L"h", 82, L"/x"},
      {"ipv6 literal", L"http://[::1]:8080/x", UrlScheme::kHttp, L"::1", 8080, L"/x"},
      {"file with empty host", L"file:///var/lib/x.html", UrlScheme::kFile, L"", 0,
       L"/var/lib/x.html"},
      {"file without slashes", L"file:C:/x.html", UrlScheme::kFile, L"", 0, L"C:/x.html"},
      {"port 443 on http", L"http://h:443/x", UrlScheme::kHttp, L"h", 443, L"/x"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedUrl parsed;
    ASSERT_TRUE(ParseUrl(row.url, parsed));
    EXPECT_EQ(parsed.scheme, row.scheme);
    EXPECT_EQ(parsed.server, row.server);
    EXPECT_EQ(parsed.port, row.port);
    EXPECT_EQ(parsed.object, row.object);
  }
}

// Refused: text without a known scheme followed by '//' (file excepted), an empty server or one
// holding a blank, a port that is not a number from 1 to 65535, a broken IPv6 literal, and a
// leading blank, which is not trimmed.
TEST(ParseUrl, RefusesWhatIsNoAbsoluteUrlOfAKnownScheme) {
  struct Case {
    const char* name;
    const wchar_t* url;
  };
  const Case kCases[] = {
      {"empty", L""},
      {"relative path", L"/servlet/X"},
      {"relative name", L"next.jsp"},
      {"host without scheme", L"example.com:8080/x"},
      {"unknown scheme", L"gopherx://h/x"},
      {"mail address", L"mailto:someone@example.com"},
      {"http without slashes", L"http:h/x"},
      {"empty server", L"http:///x"},
      {"port not a number", L"http://h:8o/x"},
      {"port zero", L"http://h:0/x"},
      {"port too large", L"http://h:65536/x"},
      {"blank in server", L"http://ex ample.com/x"},
      {"unclosed ipv6 literal", L"http://[::1/x"},
      {"text after ipv6 literal", L"http://[::1]x/y"},
      {"leading blank", L" http://h/x"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedUrl parsed;
    EXPECT_FALSE(ParseUrl(row.url, parsed));
  }
}

// TLS follows from scheme https or from port 443 alone, so http or ftp on 443 uses TLS, and https
// on 8443 still does.
TEST(UsesTls, HttpsAlwaysAndPort443WhateverTheScheme) {
  struct Case {
    const char* name;
    UrlScheme scheme;
    uint16_t port;
    bool tls;
  };
  const Case kCases[] = {
      {"http on 80", UrlScheme::kHttp, 80, false},
      {"http on 443", UrlScheme::kHttp, 443, true},
      {"https on 443", UrlScheme::kHttps, 443, true},
      {"https on 8443", UrlScheme::kHttps, 8443, true},
      {"http on 8443", UrlScheme::kHttp, 8443, false},
      {"ftp on 443", UrlScheme::kFtp, 443, true},
      {"ftp on 21", UrlScheme::kFtp, 21, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UsesTls(row.scheme, row.port), row.tls);
  }
}

TEST(RequestUrl, NamesSchemeByTlsPortAlwaysAndEncodesTheObject) {
  struct Case {
    const char* name;
    const wchar_t* url;
    const char* request;
  };
  // An empty object or a bare query gets a leading '/'. Blanks and non-ASCII characters are
  // percent-encoded as UTF-8 bytes (é becomes %C3%A9), existing escapes pass through, and an IPv6
  // server gets its brackets back.
  const Case kCases[] = {
      {"plain", L"http://h:80/servlet/X?a=1", "http://h/servlet/X?a=1"},
      {"port 443 on http goes over TLS", L"http://h:443/x", "https://h/x"},
      {"https on another port stays TLS", L"https://h:8443/x", "https://h:8443/x"},
      {"ftp is asked over HTTP on its port", L"ftp://h/x", "http://h:21/x"},
      {"https on port 80 names the port", L"https://h:80/x", "https://h:80/x"},
      {"no object asks the root", L"http://h:81", "http://h:81/"},
      {"query without path", L"http://h?x=1", "http://h/?x=1"},
      {"blank and non-ASCII encoded", L"http://h/a b/\u00e9", "http://h/a%20b/%C3%A9"},
      {"escapes kept", L"http://h/a%20b?c=%2F", "http://h/a%20b?c=%2F"},
      {"ipv6 in brackets", L"http://[::1]:81/x", "http://[::1]:81/x"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedUrl parsed;
    ASSERT_TRUE(ParseUrl(row.url, parsed));
    EXPECT_EQ(RequestUrl(parsed), row.request);
  }
}

// The name matches in any case but only at the start of a header line, so Content-Location and a
// value that merely contains the name are ignored; the first matching line wins.
TEST(FindRedirectTarget, TakesTheTextTenCharactersAfterTheNameUpToCrLf) {
  struct Case {
    const char* name;
    const char* headers;
    bool found;
    const wchar_t* target;
  };
  // The target begins ten characters after the name's start, just past 'Location: '; with no
  // blank, 'Location:/next' yields 'next'. Trailing blanks are kept, and an empty value or a value
  // with no closing CRLF counts as not found.
  const Case kCases[] = {
      {"absolute", "HTTP/1.1 302 Found\r\nLocation: http://b:81/y\r\n\r\n", true, L"http://b:81/y"},
      {"relative", "HTTP/1.1 301 Moved\r\nServer: s\r\nLocation: /next?q=1\r\n\r\n", true,
       L"/next?q=1"},
      {"lower-case name", "HTTP/1.1 302 Found\r\nlocation: /n\r\n\r\n", true, L"/n"},
      {"no blank: one character is skipped all the same", "HTTP/1.1 302 Found\r\nLocation:/next\r\n\r\n",
       true, L"next"},
      {"trailing blank kept", "HTTP/1.1 302 Found\r\nLocation: /n \r\n\r\n", true, L"/n "},
      {"Content-Location is not the target",
       "HTTP/1.1 302 Found\r\nContent-Location: /c\r\nLocation: /l\r\n\r\n", true, L"/l"},
      {"first of two", "HTTP/1.1 302 Found\r\nLocation: /1\r\nLocation: /2\r\n\r\n", true, L"/1"},
      {"missing", "HTTP/1.1 302 Found\r\nServer: s\r\n\r\n", false, L""},
      {"only in a value", "HTTP/1.1 302 Found\r\nX-Note: Location: /x\r\n\r\n", false, L""},
      {"no line end", "HTTP/1.1 302 Found\r\nLocation: /x", false, L""},
      {"empty", "HTTP/1.1 302 Found\r\nLocation: \r\n\r\n", false, L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WStringEx target;
    // The raw text goes through platform::HttpHeaders::Parse first, and the target is compared
    // only when one was found.
    EXPECT_EQ(FindRedirectTarget(platform::HttpHeaders::Parse(row.headers), target), row.found);
    if (row.found) {
      EXPECT_EQ(target, row.target);
    }
  }
}

TEST(RedirectedTarget, AbsoluteReplacesAllRelativeKeepsServerAndPort) {
  struct Case {
    const char* name;
    const wchar_t* target;
    const char* next;
  };
  // Against the current URL below: an absolute target replaces everything and a path keeps server
  // and port. A bare query keeps the current path, a bare name replaces the last path segment, and
  // any fragment is dropped.
  const Case kCases[] = {
      {"absolute elsewhere", L"http://b:81/y?z", "http://b:81/y?z"},
      {"absolute https", L"https://b/y", "https://b/y"},
      {"path", L"/other/path?x=1", "http://a:8080/other/path?x=1"},
      {"query only", L"?page=2", "http://a:8080/dir/doc.jsp?page=2"},
      {"name beside the current one", L"more.jsp", "http://a:8080/dir/more.jsp"},
      {"fragment dropped", L"/p#f", "http://a:8080/p"},
  };
  ParsedUrl current;
  // Port 8080, directory /dir and a query, so each kind of relative target shows what it keeps.
  ASSERT_TRUE(ParseUrl(L"http://a:8080/dir/doc.jsp?page=1", current));
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedUrl next;
    ASSERT_TRUE(RedirectedTarget(current, row.target, next));
    EXPECT_EQ(RequestUrl(next), row.next);
  }
}

// Only http and https absolute targets are followed. Any other scheme, in any case, is refused,
// and so is 'http:' with no '//' and server. 'a+b.c-d:x' counts as a scheme, since '+', '.' and
// '-' may appear in one.
TEST(RedirectedTarget, AnyOtherSchemeIsRefusedNotTakenForAPath) {
  ParsedUrl current;
  ASSERT_TRUE(ParseUrl(L"http://a:8080/dir/doc.jsp", current));
  for (const wchar_t* target : {L"ftp://b/x", L"file:///etc/passwd", L"gopher://b/x",
                                L"Gopher://b:70/x", L"mailto:x@example.com", L"http:no-server",
                                L"a+b.c-d:x"}) {
    SCOPED_TRACE(WStringEx(target).ToUtf8());
    ParsedUrl next;
    EXPECT_FALSE(RedirectedTarget(current, target, next));
  }
  // A colon after the first "/" or "?" names no scheme.
  ParsedUrl next;
  ASSERT_TRUE(RedirectedTarget(current, L"/x:y", next));
  // The colon stays part of the path, and the query-only target below keeps /dir/doc.jsp.
  EXPECT_EQ(RequestUrl(next), "http://a:8080/x:y");
  ASSERT_TRUE(RedirectedTarget(current, L"?t=1:2", next));
  EXPECT_EQ(RequestUrl(next), "http://a:8080/dir/doc.jsp?t=1:2");
}

// The test URL is the given text cut where the parsed object starts.
TEST(ConnectivityTestUrl, KeepsSchemeServerAndPortOnly) {
  struct Case {
    const char* name;
    const wchar_t* url;
    const wchar_t* test_url;
  };
  // In the last row, '/a' also occurs within '//a.example', so the cut must fall at the object's
  // own position, not at the first match of its text.
  const Case kCases[] = {
      {"path and query cut", L"http://h:8080/servlet/X?a=1", L"http://h:8080"},
      {"root path cut", L"http://h/", L"http://h"},
      {"no path: whole", L"http://h:81", L"http://h:81"},
      {"object text also earlier in the URL", L"http://a.example/a", L"http://a.example"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ParsedUrl parsed;
    ASSERT_TRUE(ParseUrl(row.url, parsed));
    EXPECT_EQ(ConnectivityTestUrl(row.url, parsed), row.test_url);
  }
}

// Seconds since the Unix epoch are written in UTC with English day and month names, a two-digit
// day and no zone. The rows cover the epoch, a leap day's last second and a year's last second.
TEST(FormatHttpDate, EnglishNamesInUtcWhateverTheLocale) {
  struct Case {
    const char* name;
    int64_t seconds;
    const wchar_t* text;
  };
  const Case kCases[] = {
      {"the example", 1362492187, L"Tue, 05 Mar 2013 14:03:07"},
      {"epoch", 0, L"Thu, 01 Jan 1970 00:00:00"},
      {"leap day before midnight", 951868799, L"Tue, 29 Feb 2000 23:59:59"},
      {"end of year", 1704067199, L"Sun, 31 Dec 2023 23:59:59"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatHttpDate(row.seconds), row.text);
  }
  // The header line adds ' GMT ' and CRLF to the same text, keeping a blank before the CRLF.
  EXPECT_EQ(IfModifiedSinceLine(1362492187), L"If-Modified-Since: Tue, 05 Mar 2013 14:03:07 GMT \r\n");
}

}  // namespace
}  // namespace MRTTAV
