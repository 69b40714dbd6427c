/*
 * Helpers that turn a job's file entries into safe local names and absolute addresses, mint
 * transfer identifiers, and check a URL's scheme. The job runner calls ResolveUrl then
 * LastPathSegment to derive a file's name, and refuses it unless IsContainedFileName passes. An
 * empty segment, as from a bare host, fails that check.
 */
#include "tools/tavdlx/job_files.h"

#include <cstdio>
#include <cwctype>
#include <random>

namespace MRTTAV::tavdlx {

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& url) {
  if (url.find(L"://") != std::wstring::npos) return url;
  if (!url.empty() && url[0] == L'/') {
    const size_t scheme = base.find(L"://");
    if (scheme == std::wstring::npos) return url;
    const size_t path = base.find(L'/', scheme + 3);
    return (path == std::wstring::npos ? base : base.substr(0, path)) + url;
  }
  if (base.empty() || base.back() == L'/') return base + url;
  return base + L"/" + url;
}

std::wstring LastPathSegment(const std::wstring& url) {
  std::wstring path = url.substr(0, url.find_first_of(L"?#"));
  const size_t scheme = path.find(L"://");
  if (scheme != std::wstring::npos) {
    const size_t slash = path.find(L'/', scheme + 3);
    if (slash == std::wstring::npos) return std::wstring();
    path = path.substr(slash);
  }
  // "a/b/c.zip?v=1" ends as "c.zip"; a path ending in "/" yields an empty name.
  return path.substr(path.rfind(L'/') == std::wstring::npos ? 0 : path.rfind(L'/') + 1);
}

bool IsContainedFileName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

std::wstring NewTransferId() {
  std::random_device random;
  unsigned part[4];
  for (unsigned& value : part) value = random();
  wchar_t text[40];
  // Four random words are shaped into the braced, dash-grouped GUID text; the last group joins 16
  // and 32 bits into 12 hex digits.
  std::swprintf(text, 40, L"{%08X-%04X-%04X-%04X-%04X%08X}", part[0], part[1] >> 16,
                (part[1] & 0x0fff) | 0x4000, ((part[2] >> 16) & 0x3fff) | 0x8000,
                part[2] & 0xffff, part[3]);
  return text;
}

bool IsHttpsUrl(const std::wstring& url) {
  const std::wstring scheme = L"https://";
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (static_cast<wchar_t>(std::towlower(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace MRTTAV::tavdlx
