#include "framework/retrieval/request_state.h"

#include "tav/message_servers.h"
#include "tav/registry.h"
#include "framework/retrieval/request_names.h"

namespace MRTTAV {

namespace names = request_names;

namespace {

WStringEx MsgSysKey(const WStringEx& key) { return key + names::kMsgSysSubkey; }

}  // namespace

WStringEx GetMessageServerUrl(const WStringEx& key) {
  wchar_t url[names::kMessageServerUrlCapacity] = {};
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (RegReadString(root, key, names::kMessageServerUrlValue, url,
                      names::kMessageServerUrlCapacity)) {
      return WStringEx(url);
    }
  }
  return DefaultMessageServerUrl();
}

int32_t ReadMsgSysLaunches(const WStringEx& key) {
  int32_t launches = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, MsgSysKey(key), names::kMsgSysLaunchesValue, launches)) {
    return 0;
  }
  return launches;
}

void IncrementMsgSysLaunches(const WStringEx& key) {
  const uint32_t launches = static_cast<uint32_t>(ReadMsgSysLaunches(key));
  RegWriteNumber(HKEY_CURRENT_USER, MsgSysKey(key), names::kMsgSysLaunchesValue, launches + 1);
}

void ResetMsgSysLaunches(const WStringEx& key) {
  RegWriteNumber(HKEY_CURRENT_USER, MsgSysKey(key), names::kMsgSysLaunchesValue, 0);
}

uint32_t ReadRequestVersion(const WStringEx& key) {
  uint32_t version = names::kDefaultRequestVersion;
  if (!RegReadNumber(HKEY_LOCAL_MACHINE, key, names::kRequestVersionValue, version)) {
    return names::kDefaultRequestVersion;
  }
  return version;
}

WStringEx GetPolicyRequest() { return names::kPolicyRequest; }

WStringEx WrapPolicyResponse(const WStringEx& policyXml) {
  return WStringEx::Format(names::kMultipartTemplate, policyXml, L"", L"", L"");
}

}  // namespace MRTTAV
