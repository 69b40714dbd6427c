// The transport's fixed values: the bounds it sets on the network and on what it
// reads, and the texts it logs. What it puts on the wire and reads from it, the
// registry values and the files it names are the vocabulary of framework/names and
// tav/registry_names.h.
#pragma once

#include <chrono>
#include <cstddef>

namespace MRTTAV {

// Where the target of a redirect starts in its Location line: this many
// characters after the start of the "Location" header name (the character after
// the colon, normally a blank, is skipped).
inline constexpr size_t kLocationTargetOffset = 10;

// The dump folder must be shorter than this.
inline constexpr size_t kDumpFolderCapacity = 1024;

// The connectivity check's one log line.
inline constexpr wchar_t kConnectivityLogLine[] =
    L"In IsInternetConnected - strURL=%s, Return=%s, Reason=%u, Error:%u, WSAError=%u";

// Log text appended to a failure of the HTTP client: "<error> URL: <url>".
inline constexpr wchar_t kFailureUrlSeparator[] = L" URL: ";
// Bounds on the network.
inline constexpr int kMaxRedirects = 10;
// Failure text when a post keeps being redirected ("%d" is kMaxRedirects).
inline constexpr wchar_t kTooManyRedirectsText[] = L"Maximum (%d) redirects followed";
// Failure text when a post is redirected to another scheme than http or https.
inline constexpr char kRedirectSchemeRefusedText[] =
    "Redirect to a scheme other than http or https refused";
// Log text of a downloaded file whose bytes are not those its signed answer named.
inline constexpr wchar_t kSignedHashMismatchText[] = L"Download does not match its signed hash";
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
inline constexpr long kLowSpeedLimitBytesPerSecond = 1;
inline constexpr std::chrono::seconds kLowSpeedTime{60};
// The connectivity check ends within about 8 s: the HTTP probe gets 4 s for the
// whole exchange, the TCP fallback another 4 s for its connect. The HTTP probe's
// bound is longer than the 3 s its readers wait, so a server that accepts
// connections but never answers is still unanswered when they decide, and counts
// as offline; were it shorter, the TCP fallback would find the port open in time
// and call such a server online. A refused or unresolvable server is answered at once.
inline constexpr std::chrono::milliseconds kProbeTimeout{4000};
inline constexpr std::chrono::milliseconds kTcpProbeTimeout{4000};

// A body that is logged is logged in pieces of at most this many bytes.
inline constexpr size_t kLogChunkBytes = 10239;

}  // namespace MRTTAV
