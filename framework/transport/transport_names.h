// The transport's external names and fixed values in one place: what it puts on
// the wire, the registry values it reads and writes, the files it names, and the
// bounds it sets on the network.
#pragma once

#include <chrono>

namespace MRTTAV::transport_names {

// Agent of every HTTP exchange, and of the connectivity probe.
inline constexpr char kAgent[] = "TAV";
inline constexpr char kProbeAgent[] = "ZLN";

// The SOAP call: the header that starts every block, and the envelope around the
// caller's body fragment ("%s" is the fragment).
inline constexpr wchar_t kSoapActionHeader[] = L"SOAPAction: \"\"";
inline constexpr wchar_t kSoapEnvelope[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    L"<soap:Body>%s</soap:Body></soap:Envelope>";

// The conditional download: "%s" is the file's UTC write time as strftime's
// "%a, %d %b %Y %H:%M:%S" gives it in the C locale ("Tue, 05 Mar 2013 14:03:07").
// The blank before the line end is part of it.
inline constexpr wchar_t kIfModifiedSinceHeader[] = L"If-Modified-Since: %s GMT \r\n";

// Redirect answers of a post, and where the target sits in the raw headers: it
// starts this many characters after the start of the header name (the character
// after the colon, normally a blank, is skipped).
inline constexpr char kLocationHeaderName[] = "Location";
inline constexpr size_t kLocationTargetOffset = 10;

// Communication dumps: the switch, read under the caller's key in the current
// user's hive, then the machine's.
inline constexpr wchar_t kCommunicationDumpValue[] = L"CommunicationDump";
inline constexpr wchar_t kCommunicationDumpEnabled[] = L"Enabled";
// Registry text must be shorter than this to count; the dump folder too.
inline constexpr size_t kCommunicationDumpValueCapacity = 260;
inline constexpr size_t kDumpFolderCapacity = 1024;

// Response files: fresh files "srv*.tmp" in the temporary folder, or this name in
// it when no fresh file can be made.
inline constexpr wchar_t kResponseFilePrefix[] = L"srv";
inline constexpr wchar_t kResponseFileSuffix[] = L".tmp";
inline constexpr wchar_t kResponseFileFallback[] = L"ServerDump1.xml";

// The autodial guard's setting (HKEY_CURRENT_USER, REG_DWORD, 0 = never dial).
inline constexpr wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr wchar_t kEnableAutodialValue[] = L"EnableAutodial";

// The connectivity check's one log line.
inline constexpr wchar_t kConnectivityLogLine[] =
    L"In IsInternetConnected - strURL=%s, Return=%s, Reason=%u, Error:%u, WSAError=%u";

// Log text appended to a failure of the HTTP client: "<error> URL: <url>".
inline constexpr wchar_t kFailureUrlSeparator[] = L" URL: ";
// Bounds on the network.
inline constexpr int kMaxRedirects = 10;
// Failure text when a post keeps being redirected ("%d" is kMaxRedirects).
inline constexpr wchar_t kTooManyRedirectsText[] = L"Maximum (%d) redirects followed";
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
inline constexpr long kLowSpeedLimitBytesPerSecond = 1;
inline constexpr std::chrono::seconds kLowSpeedTime{60};
// The connectivity check ends within about 5 s: the HTTP probe gets 2.5 s for the
// whole exchange, the TCP fallback another 2.5 s for its connect. A refused or
// unresolvable server is answered at once.
inline constexpr std::chrono::milliseconds kProbeTimeout{2500};
inline constexpr std::chrono::milliseconds kTcpProbeTimeout{2500};

// A body that is logged is logged in pieces of at most this many bytes.
inline constexpr size_t kLogChunkBytes = 10239;

}  // namespace MRTTAV::transport_names
