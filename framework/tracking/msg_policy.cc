// The policy questions and the server's policy part.
#include "framework/tracking/msg_policy.h"

#include <array>
#include <exception>

#include "framework/store/xml_helpers.h"
#include "framework/tracking/policy_names.h"

namespace MRTTAV {

namespace names = policy_names;

CMsgPolicy::~CMsgPolicy() = default;

bool CMsgPolicy::GetPolicy(const WStringEx& type, wchar_t* buffer, size_t& size) {
  if (store_ == nullptr) return false;
  return store_->GetPolicy(type, buffer, size);
}

bool CMsgPolicy::SetPolicy(const WStringEx& type, const WStringEx& value, bool fromServer) {
  if (store_ == nullptr) return false;
  return store_->SetPolicy(type, value, fromServer);
}

bool CMsgPolicy::ApplyServerPolicies(const WStringEx& responseXml) {
  try {
    XmlDocument response;
    if (!response.LoadXml(responseXml)) return false;
    const XmlNode status = response.SelectSingleNode(names::kServerPolicyStatusXPath);
    if (!status || !WStringEx(status.Text()).EqualsNoCase(names::kServerStatusOk)) return false;
    for (XmlNode policy : response.SelectNodes(names::kServerPoliciesXPath)) {
      const WStringEx type = GetNodeText(policy, names::kServerPolicyTypeXPath);
      const WStringEx value = GetNodeText(policy, names::kServerPolicyValueXPath);
      if (type == names::kCommunicationOption && value.EqualsNoCase(names::kOptIn)) continue;
      SetPolicy(type, value, /*fromServer=*/true);
    }
    return true;
  } catch (const std::exception&) {
    // Policies written before memory ran out stay written; the rest are lost.
    return false;
  }
}

bool CMsgPolicy::ReadPolicy(const WStringEx& type, WStringEx& value) {
  std::array<wchar_t, names::kPolicyValueCapacity> buffer{};
  size_t size = buffer.size();
  if (!GetPolicy(type, buffer.data(), size)) return false;
  value.assign(buffer.data());
  return true;
}

bool CMsgPolicy::IsPolicyEnabled(const WStringEx& type) {
  try {
    WStringEx value;
    if (!ReadPolicy(type, value) || value.empty()) return true;
    return !value.EqualsNoCase(names::kOptOut) && !value.EqualsNoCase(names::kDisable);
  } catch (const std::exception&) {
    return true;  // as a value that cannot be read
  }
}

bool CMsgPolicy::IsCommunicationEnabled() {
  try {
    WStringEx value;
    if (!ReadPolicy(names::kCommunicationOption, value)) return true;
    if (value.empty()) {
      // No one has decided yet: record the default for the user, but do not
      // communicate before the next time the question is asked.
      SetPolicy(names::kCommunicationOption, names::kOptIn, /*fromServer=*/false);
      return false;
    }
    return !value.EqualsNoCase(names::kOptOut);
  } catch (const std::exception&) {
    return true;  // as a value that cannot be read
  }
}

bool CMsgPolicy::IsAutoUpdateEnabled() { return IsPolicyEnabled(names::kAutoUpdate); }

bool CMsgPolicy::IsMessageTrackingEnabled() {
  return IsPolicyEnabled(names::kMessageTrackingRequest);
}

bool CMsgPolicy::IsFeatureUsageTrackingEnabled() {
  return IsPolicyEnabled(names::kFeatureUsageRequest);
}

bool CMsgPolicy::IsFileTrackingEnabled() { return IsPolicyEnabled(names::kFileTrackingRequest); }

}  // namespace MRTTAV
