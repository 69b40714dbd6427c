/*
 * Passes SOAP calls, posts and downloads on to the HTTP helpers and manages the response files
 * those exchanges leave in the temporary folder. CallWebService builds the header block and
 * envelope for PostRequest, which forwards to PostRequestToFile. GetResponseFileName supplies a
 * path for an answer, and RemoveStaleResponseFiles sweeps files with the same prefix and suffix.
 * IsCommunicationDumpEnabled reads a registry switch and yields the dump folder.
 */
#include "framework/transport/web_service_wrapper.h"

#include <cwchar>
#include <vector>

#include "framework/transport/download_file.h"
#include "framework/transport/post_request.h"
#include "tav/registry.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "framework/names/file_names.h"
#include "framework/names/request_templates.h"
#include "framework/transport/transport_constants.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {

// Every argument is ignored, so a caller holding only the base never reaches the network.
bool CTAVWebServiceWrapperBase::CallWebService(const WStringEx&, const WStringEx&,
                                               const WStringEx&, const WStringEx&) {
  return false;
}

bool CTAVWebServiceWrapper::CallWebService(const WStringEx& url, const WStringEx& extra_headers,
                                           const WStringEx& body_fragment,
                                           const WStringEx& response_path) {
  WStringEx headers = kSoapActionHeader;
  // The line feed is added only with extra headers, so an empty extra block leaves no trailing
  // empty line.
  if (!extra_headers.empty()) {
    headers += L'\n';
    headers += extra_headers;
  }
  WStringEx envelope = WStringEx::Format(kSoapEnvelope, body_fragment);
  return PostRequest(url, headers, envelope, response_path);
}

bool CTAVWebServiceWrapper::PostRequest(const WStringEx& url, const WStringEx& headers,
                                        const WStringEx& body, const WStringEx& response_path) {
  return PostRequestToFile(url, headers, body, response_path);
}

bool CTAVWebServiceWrapper::DownloadFile(const WStringEx& url, const WStringEx& local_path,
                                         bool unconditional) {
  return DownloadIfModified(url, local_path, unconditional);
}

WStringEx CTAVWebServiceWrapper::GetResponseFileName() {
  WStringEx folder = platform::TempFolder();
  // Without a temporary folder neither a unique file nor the fallback can be placed.
  if (folder.empty()) return {};
  WStringEx path = platform::CreateUniqueFile(folder, kResponseFilePrefix, kResponseFileSuffix);
  if (path.empty()) path = folder + L"/" + kResponseFileFallback;
  return path;
}

int RemoveStaleResponseFiles() {
  const WStringEx folder = platform::TempFolder();
  std::vector<platform::FolderEntry> entries;
  if (folder.empty() || !platform::ListFolder(folder, &entries).ok()) return 0;
  int removed = 0;
  for (const platform::FolderEntry& entry : entries) {
    const WStringEx name(entry.name);
    // Only plain files whose names carry both the response prefix and suffix are removed; links
    // are skipped even when their names match.
    if (entry.is_link || entry.kind != platform::EntryKind::kFile ||
        !name.StartsWith(kResponseFilePrefix) || !name.ends_with(kResponseFileSuffix)) {
      continue;
    }
    // A file that cannot be deleted is passed over and not counted.
    if (platform::DeleteFile(folder + L"/" + name).ok()) ++removed;
  }
  return removed;
}

bool CTAVWebServiceWrapper::IsCommunicationDumpEnabled(const WStringEx& key, WStringEx& folder) {
  wchar_t value[kTextCapacity];
  // The HKEY_LOCAL_MACHINE read runs only when the HKEY_CURRENT_USER read fails.
  bool found =
      RegReadString(HKEY_CURRENT_USER, key, kCommunicationDumpValue, value, kTextCapacity) ||
      RegReadString(HKEY_LOCAL_MACHINE, key, kCommunicationDumpValue, value, kTextCapacity);
  const size_t prefix = std::wcslen(kEnabledData);
  if (!found || std::wcsncmp(value, kEnabledData, prefix) != 0) return false;
  // Without a private temporary folder there is nowhere safe for the dumps.
  WStringEx temp = platform::TempFolder();
  if (temp.empty()) return false;
  temp += L'/';
  // The size is checked after the slash is appended, so the limit covers the folder as callers
  // receive it; on every early return `folder` keeps its old value.
  if (temp.size() >= kDumpFolderCapacity) return false;
  folder = temp;
  return true;
}

}  // namespace MRTTAV
