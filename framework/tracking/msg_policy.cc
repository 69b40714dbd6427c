// The policy questions and the server's policy part.
#include "framework/tracking/msg_policy.h"

#include <array>
#include <exception>

#include "framework/cache/xml_helpers.h"
#include "framework/names/response_xpaths.h"
#include "tav/text_limits.h"

namespace MRTTAV {

CMsgPolicy::~CMsgPolicy() = default;

bool CMsgPolicy::GetPolicy(const WStringEx& type, wchar_t* buffer, size_t& size) {
  if (store_ == nullptr) return false;
  return store_->GetPolicy(type, buffer, size);
}

bool CMsgPolicy::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  if (store_ == nullptr) return false;
  return store_->SetPolicy(type, value, from_server);
}

bool CMsgPolicy::ApplyServerPolicies(const WStringEx& response_xml) {
  try {
    XmlDocument response;
    if (!response.LoadXml(response_xml).ok()) return false;
    const XmlNode status = response.SelectSingleNode(kServerPolicyStatusXPath);
    if (!status || !WStringEx(status.Text()).EqualsNoCase(kStatusOk)) return false;
    for (XmlNode policy : response.SelectNodes(kServerPoliciesXPath)) {
      const WStringEx type = GetNodeText(policy, kServerPolicyTypeXPath);
      const WStringEx value = GetNodeText(policy, kValueAttributeXPath);
      if (type == kCommunicationOption && value.EqualsNoCase(kOptIn)) continue;
      SetPolicy(type, value, /*from_server=*/true);
    }
    return true;
  } catch (const std::exception&) {
    // Policies written before memory ran out stay written; the rest are lost.
    return false;
  }
}

bool CMsgPolicy::ReadPolicy(const WStringEx& type, WStringEx& value) {
  std::array<wchar_t, kTextCapacity> buffer{};
  size_t size = buffer.size();
  if (!GetPolicy(type, buffer.data(), size)) return false;
  value.assign(buffer.data());
  return true;
}

bool CMsgPolicy::IsPolicyEnabled(const WStringEx& type) {
  try {
    WStringEx value;
    if (!ReadPolicy(type, value) || value.empty()) return true;
    return !value.EqualsNoCase(kOptOut) && !value.EqualsNoCase(kDisable);
  } catch (const std::exception&) {
    return true;  // as a value that cannot be read
  }
}

bool CMsgPolicy::IsCommunicationEnabled() {
  try {
    WStringEx value;
    if (!ReadPolicy(kCommunicationOption, value)) return true;
    if (value.empty()) {
      // No one has decided yet: record the default for the user, but do not
      // communicate before the next time the question is asked.
      SetPolicy(kCommunicationOption, kOptIn, /*from_server=*/false);
      return false;
    }
    return !value.EqualsNoCase(kOptOut);
  } catch (const std::exception&) {
    return true;  // as a value that cannot be read
  }
}

bool CMsgPolicy::IsAutoUpdateEnabled() { return IsPolicyEnabled(kAutoUpdate); }

bool CMsgPolicy::IsMessageTrackingEnabled() { return IsPolicyEnabled(kMessageTrackingRequest); }

bool CMsgPolicy::IsFeatureUsageTrackingEnabled() { return IsPolicyEnabled(kFeatureUsageRequest); }

bool CMsgPolicy::IsFileTrackingEnabled() { return IsPolicyEnabled(kFileTrackingRequest); }

}  // namespace MRTTAV
