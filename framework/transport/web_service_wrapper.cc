#include "framework/transport/web_service_wrapper.h"

#include <cwchar>

#include "tav/registry.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "framework/transport/transport_names.h"

namespace MRTTAV {

namespace names = transport_names;

bool CTAVWebServiceWrapperBase::CallWebService(const WStringEx&, const WStringEx&,
                                               const WStringEx&, const WStringEx&) {
  return false;
}

bool CTAVWebServiceWrapper::CallWebService(const WStringEx& url, const WStringEx& extraHeaders,
                                           const WStringEx& bodyFragment,
                                           const WStringEx& responsePath) {
  WStringEx headers = names::kSoapActionHeader;
  if (!extraHeaders.empty()) {
    headers += L'\n';
    headers += extraHeaders;
  }
  WStringEx envelope = WStringEx::Format(names::kSoapEnvelope, bodyFragment);
  return PostRequest(url, headers, envelope, responsePath);
}

WStringEx CTAVWebServiceWrapper::GetResponseFileName() {
  WStringEx folder = platform::TempFolder();
  if (folder.empty()) return {};
  WStringEx path =
      platform::CreateUniqueFile(folder, names::kResponseFilePrefix, names::kResponseFileSuffix);
  if (path.empty()) path = folder + L"/" + names::kResponseFileFallback;
  return path;
}

bool CTAVWebServiceWrapper::IsCommunicationDumpEnabled(const WStringEx& key, WStringEx& folder) {
  wchar_t value[names::kCommunicationDumpValueCapacity];
  bool found = RegReadString(HKEY_CURRENT_USER, key, names::kCommunicationDumpValue, value,
                             names::kCommunicationDumpValueCapacity) ||
               RegReadString(HKEY_LOCAL_MACHINE, key, names::kCommunicationDumpValue, value,
                             names::kCommunicationDumpValueCapacity);
  const size_t prefix = std::wcslen(names::kCommunicationDumpEnabled);
  if (!found || std::wcsncmp(value, names::kCommunicationDumpEnabled, prefix) != 0) return false;
  // Without a private temporary folder there is nowhere safe for the dumps.
  WStringEx temp = platform::TempFolder();
  if (temp.empty()) return false;
  temp += L'/';
  if (temp.size() >= names::kDumpFolderCapacity) return false;
  folder = temp;
  return true;
}

}  // namespace MRTTAV
