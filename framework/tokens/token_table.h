// The process-wide token table: which names between angle brackets are tokens,
// and the identifier each one stands for.
//
// Names are matched ignoring case (Unicode simple case mapping, whatever the
// process locale) and kept lower-cased. The table is built on first use from the
// 51 fixed names below and grows when token plug-ins register names of their own.
// Identifier 0 means "not a token".
//
// Thread safety: every function may be called from any thread. A reader-writer
// lock guards the table: lookups share it, building, registering and releasing
// take it exclusively. Lookups allocate nothing.
#pragma once

#include <string_view>

namespace MRTTAV {

// The fixed tokens, by identifier. Providers answer these; plug-ins choose their
// own identifiers for the names they register and may also answer these.
enum TokenId : int {
  kTokenNone = 0,
  kTokenTotalLaunchCount = 1,
  kTokenProductTitle = 2,
  kTokenNumDays = 3,
  kTokenTotalDays = 4,
  kTokenStatus = 5,
  kTokenSN = 6,
  kTokenSNF = 7,
  kTokenActivationCode = 8,
  kTokenInstallationCode = 9,
  kTokenST = 10,
  kTokenLC = 11,
  kTokenLicense = 12,
  kTokenSVRCKS = 13,
  kTokenPCID = 14,
  kTokenPCIDF = 15,
  kTokenLangPath = 16,
  kTokenLangCode = 17,
  kTokenRegTrigger = 18,
  kTokenRTO = 19,
  kTokenSourceID = 20,
  kTokenIsProduct = 21,
  kTokenHWID = 22,
  kTokenIsRegistered = 23,
  kTokenDELLCUSTID = 24,
  kTokenDELLPRODUCT = 25,
  kTokenDELLSERVICETAG = 26,
  kTokenFeatureID = 27,
  kTokenVersion = 28,
  kTokenRegType = 29,
  kTokenRegOver = 30,
  kTokenAppContext = 31,
  kTokenHDID = 32,
  kTokenExtensionPeriod = 33,
  kTokenProfileID = 34,
  kTokenUserID = 35,
  kTokenSubscriptionID = 36,
  kTokenSubscriptionReminderDays = 37,
  kTokenSubscriptionReminderShow = 38,
  kTokenPSN = 39,
  kTokenPST = 40,
  kTokenRuntimeEvent = 41,
  kTokenMachineID = 42,
  kTokenTrialTrackingId = 43,
  kTokenIbrTrackingId = 44,
  kTokenMajorVersion = 45,
  kTokenEmailStatus = 46,
  kTokenSubscriptionClassification = 47,
  kTokenStorage = 48,
  kTokenMajorandMinorVersion = 49,
  kTokenSubscriptionCurrentVersion = 50,
  kTokenSubscriptionLastUsedVersion = 51,
};

inline constexpr int kFixedTokenCount = 51;

// The name of a fixed token as templates write it ("License" for 12); null for
// any other identifier.
const wchar_t* FixedTokenName(int id);

// The identifier of `name` (the text between the brackets, without them); 0 when
// the name is not in the table. Builds the table on first use.
int LookupToken(std::wstring_view name);

// Adds `name` with `id`. False when the name is already in the table, fixed or
// registered earlier: the earlier entry stays and "Token Name Duplicated: "
// followed by the lower-cased name is logged at level 2. False, without a log
// line, for an empty name, so that "<>" never becomes a token. Builds the table
// first when needed.
bool RegisterToken(std::wstring_view name, int id);

// Frees the table, registered names included; the next use builds the fixed
// table again.
void ReleaseTokenTable();

}  // namespace MRTTAV
