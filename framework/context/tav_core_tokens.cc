// The product context as a token value provider.
#include <vector>

#include "framework/context/tav_core_base.h"
#include "framework/tokens/token_table.h"
#include "tav/registry.h"
#include "framework/context/core_constants.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

// Tokens whose values the host product holds.
constexpr int kHostSuppliedTokens[] = {
    kTokenNumDays, kTokenTotalDays, kTokenStatus, kTokenSN, kTokenSNF,
    kTokenActivationCode, kTokenInstallationCode, kTokenST, kTokenPCID, kTokenPCIDF,
    kTokenRegTrigger, kTokenRTO, kTokenHWID, kTokenIsRegistered, kTokenFeatureID,
    kTokenRegType, kTokenRegOver, kTokenHDID, kTokenExtensionPeriod, kTokenProfileID,
    kTokenUserID, kTokenSubscriptionID, kTokenSubscriptionReminderDays,
    kTokenSubscriptionReminderShow, kTokenPSN, kTokenPST, kTokenMachineID,
    kTokenTrialTrackingId, kTokenIbrTrackingId, kTokenEmailStatus,
    kTokenSubscriptionClassification, kTokenSubscriptionCurrentVersion,
    kTokenSubscriptionLastUsedVersion,
};

// The tokens the context computes itself.
bool IsOwnToken(int id) {
  // GetTokenValue asks this before the host list, so these identifiers are always computed here.
  switch (id) {
    case kTokenTotalLaunchCount:
    case kTokenProductTitle:
    case kTokenLC:
    case kTokenLicense:
    case kTokenSVRCKS:
    case kTokenLangPath:
    case kTokenLangCode:
    case kTokenSourceID:
    case kTokenIsProduct:
    case kTokenVersion:
    case kTokenMajorVersion:
    case kTokenMajorandMinorVersion:
    case kTokenStorage:
    case kTokenRuntimeEvent:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsHostSuppliedToken(int id) {
  // A linear scan of kHostSuppliedTokens: a new host token needs only an entry in that table.
  for (int host : kHostSuppliedTokens) {
    if (host == id) return true;
  }
  return false;
}

WStringEx MajorVersionOf(const WStringEx& version) {
  const int dot = version.Find(L'.', 1);
  return dot < 0 ? version : version.Left(static_cast<size_t>(dot));
}

WStringEx MajorAndMinorVersionOf(const WStringEx& version) {
  const int first = version.Find(L'.');
  const int second = first < 0 ? -1 : version.Find(L'.', first + 1);
  return second < 0 ? version : version.Left(static_cast<size_t>(second));
}

bool WTAVCoreBase::SetHostTokenValue(int id, const WStringEx& value) {
  // Only identifiers that GetTokenValue reads from this map are kept.
  if (!IsHostSuppliedToken(id)) return false;
  host_token_values_[id] = value;
  return true;
}

bool WTAVCoreBase::GetTokenValue(int id, WStringEx& value) {
  // Own and host tokens both return true, so they never reach the plug-ins.
  if (IsOwnToken(id)) {
    value = OwnTokenValue(id);
    return true;
  }
  if (IsHostSuppliedToken(id)) {
    const auto held = host_token_values_.find(id);
    // An unset host token answers an empty text instead of falling through to the plug-ins.
    value = held != host_token_values_.end() ? held->second : WStringEx();
    return true;
  }
  // Every other identifier goes on along the chain.
  return ForwardTokenValue(id, value);
}

WStringEx WTAVCoreBase::OwnTokenValue(int id) {
  switch (id) {
    case kTokenTotalLaunchCount:
      return WStringEx::Format(L"%d", total_launch_count_);
    case kTokenProductTitle:
      return product_title_;
    case kTokenLC:
      // Each request reads the registry again: the stored "Launches" plus 1.
      return WStringEx::Format(L"%d", GetLaunchCount());
    case kTokenLicense:
      return license_;
    case kTokenSVRCKS:
      return GetServerDataQuery();
    case kTokenLangPath:
      return language_folder_;
    case kTokenLangCode:
      return language_code_;
    case kTokenSourceID:
      // SourceID and the version values are read from the registry on each request, so a change
      // there shows on the next replacement.
      return ReadSourceID();
    case kTokenIsProduct:
      // Depends only on whether SetParent gave a parent.
      return parent_ == nullptr ? L"1" : L"0";
    case kTokenVersion:
      return ReadVersion();
    case kTokenMajorVersion:
      return MajorVersionOf(ReadVersion());
    case kTokenMajorandMinorVersion:
      return MajorAndMinorVersionOf(ReadVersion());
    case kTokenStorage: {
      // A file URL of the current cache's Messages folder, an absolute "/" path.
      const WStringEx folder = storage_.GetMessagesFolder(true);
      // Without a cache folder the token is empty rather than a bare scheme.
      return folder.empty() ? WStringEx() : WStringEx(kFileUrlScheme) + folder;
    }
    case kTokenRuntimeEvent:
      return WStringEx::Format(L"%d", runtime_event_);
    default:
      // Reached only if IsOwnToken accepts an identifier this switch lacks; it then reads as
      // empty.
      return WStringEx();
  }
}

WStringEx WTAVCoreBase::ReadSourceID() const {
  std::vector<wchar_t> buffer(kTextCapacity);
  if (!RegReadString(HKEY_LOCAL_MACHINE, product_key_, kSourceIDValue, buffer.data(),
                     buffer.size())) {
    return WStringEx();
  }
  return WStringEx(buffer.data());
}

WStringEx WTAVCoreBase::ReadVersion() const {
  return RegReadString(HKEY_LOCAL_MACHINE, product_key_, kVersionValue);
}

}  // namespace MRTTAV
