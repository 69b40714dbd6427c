// Where a job's files come from and where they go.
#pragma once

#include <string>

namespace MRTTAV::tavdlx {

// `url` when it is absolute (has "://"); otherwise relative to the job's
// download_url, which names a folder: "/a" keeps the scheme and host of the base,
// anything else is appended to the base (a "/" put between them).
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& url);

// The last path segment of a URL (without query or fragment).
std::wstring LastPathSegment(const std::wstring& url);

// Whether a name stays inside the download folder: not empty, not "." or "..",
// no "/" or "\", no NUL.
bool IsContainedFileName(const std::wstring& name);

// A fresh transfer identifier, a GUID text such as
// "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}".
std::wstring NewTransferId();

// Whether the text of `url` begins with "https://" (any case).
bool IsHttpsUrl(const std::wstring& url);

}  // namespace MRTTAV::tavdlx
