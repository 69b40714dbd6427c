/*
 * Keeps the token values the host product supplies. A fixed list decides which identifiers the
 * host may set at all, and CHostTokenValues stores the accepted values in a map keyed by
 * identifier.
 */
#include "framework/context/host_token_values.h"

#include "framework/tokens/token_table.h"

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

}  // namespace

bool IsHostSuppliedToken(int id) {
  // A linear scan of the fixed list, which is short.
  for (int host : kHostSuppliedTokens) {
    if (host == id) return true;
  }
  return false;
}

bool CHostTokenValues::Set(int id, const WStringEx& value) {
  if (!IsHostSuppliedToken(id)) return false;
  // Setting the same identifier again replaces the earlier value.
  values_[id] = value;
  return true;
}

WStringEx CHostTokenValues::Get(int id) const {
  const auto held = values_.find(id);
  // An unset identifier gives empty text, so an unset token cannot be told apart from one set to
  // empty.
  return held != values_.end() ? held->second : WStringEx();
}

}  // namespace MRTTAV
