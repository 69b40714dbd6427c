// Where a page may send the framework: a page is content from the message server,
// so a command it issues must not make the framework read or open whatever it
// names. Browsers are opened only on http and https URLs and on file URLs inside
// the trusted folders (the message caches and the UI folder); a file a page names
// must lie inside them.
#pragma once

#include <cstddef>
#include <string>

#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The local path of a "file://" URL ("file:///a/b" is "/a/b"), %-unescaped; empty
// when `url` is no file URL. The scheme is matched ignoring case; the path keeps
// its case.
WStringEx FileUrlToPath(const WStringEx& url);

// True when `path` is absolute, has no ".." part and lies below one of `folders`.
bool IsInsideFolders(const WStringEx& path, const WStringList& folders);

// True for http and https URLs, and for file URLs inside `folders`.
bool IsOpenablePageUrl(const WStringEx& url, const WStringList& folders);

// For a URL the desktop opens by itself (the user's browser through xdg-open),
// which follows whatever its path names: true for http and https URLs, and for
// file URLs of a regular file below one of `folders` reached without following a
// symbolic link, as the served files are read. The URL's query and fragment are
// not part of the file's path.
bool IsOpenableByDesktop(const WStringEx& url, const WStringList& folders);

// The bytes of the page file `path` (a "DLX" page's download description) below
// one of `folders`, read as IsOpenableByDesktop checks: a regular file of at most
// kMaxPageFileBytes reached without following a symbolic link below the folder.
inline constexpr size_t kMaxPageFileBytes = 32 * 1024 * 1024;
platform::Status ReadPageFile(const WStringEx& path, const WStringList& folders,
                              std::string* bytes);

// The product's tokens replaced as in a buffer of `capacity` characters: a result
// that does not fit leaves the text as it was, and a text that does not fit
// either is cut to capacity - 1 characters (whole characters: one wchar_t is one
// code point here).
inline constexpr size_t kPageTextCapacity = 1024;
WStringEx FitPageBuffer(const WStringEx& original, const WStringEx& replaced,
                        size_t capacity = kPageTextCapacity);

}  // namespace MRTTAV
