/*
 * Reads and writes the per-product retrieval state kept in the registry, and supplies the fixed
 * policy request and its response wrapper. Each reader falls back to a default value instead of
 * failing, so callers never see a registry error.
 */
#include "framework/retrieval/request_state.h"

#include "tav/message_servers.h"
#include "tav/registry.h"
#include "framework/names/request_templates.h"
#include "framework/retrieval/retrieval_constants.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {

namespace {

// Appends the message-system subkey, so the launch counter lives one level below the product key.
WStringEx MsgSysKey(const WStringEx& key) { return key + kMsgSysSubkey; }

}  // namespace

WStringEx GetMessageServerUrl(const WStringEx& key) {
  wchar_t url[kTextCapacity] = {};
  // The user hive is tried first, so a per-user URL overrides the machine-wide one. A read that
  // fails in both hives falls through to the default.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (RegReadString(root, key, kMessageServerUrlValue, url, kTextCapacity)) {
      return WStringEx(url);
    }
  }
  return DefaultMessageServerUrl();
}

int32_t ReadMsgSysLaunches(const WStringEx& key) {
  int32_t launches = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, MsgSysKey(key), kLaunchesValue, launches)) {
    return 0;
  }
  return launches;
}

void IncrementMsgSysLaunches(const WStringEx& key) {
  // A missing counter reads as 0, so the first increment writes 1.
  const uint32_t launches = static_cast<uint32_t>(ReadMsgSysLaunches(key));
  RegWriteNumber(HKEY_CURRENT_USER, MsgSysKey(key), kLaunchesValue, launches + 1);
}

void ResetMsgSysLaunches(const WStringEx& key) {
  RegWriteNumber(HKEY_CURRENT_USER, MsgSysKey(key), kLaunchesValue, 0);
}

uint32_t ReadRequestVersion(const WStringEx& key) {
  uint32_t version = kDefaultRequestVersion;
  if (!RegReadNumber(HKEY_LOCAL_MACHINE, key, kRequestVersionValue, version)) {
    return kDefaultRequestVersion;
  }
  return version;
}

WStringEx GetPolicyRequest() { return kPolicyRequest; }

WStringEx WrapPolicyResponse(const WStringEx& policy_xml) {
  return WStringEx::Format(kMultipartTemplate, policy_xml, L"", L"", L"");
}

}  // namespace MRTTAV
