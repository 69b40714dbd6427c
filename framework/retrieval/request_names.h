// The retrieval's external names in one place: the request document's templates,
// the registry values the request state lives in, and where a response's cookies
// are read.
//
// Below a product key K (the base registry key unless said otherwise):
//   HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE   K "MessageServerURL" (REG_SZ)
//   HKEY_LOCAL_MACHINE                           K "RequestVersion" (REG_DWORD)
//   HKEY_CURRENT_USER                            K\HUB\ServerData: one REG_SZ per cookie
//   HKEY_CURRENT_USER                            K\msgsys "Launches" (REG_DWORD)
//
// Templates: `\n` a line feed, `\t` a tab; `%s` a text slot, `%d` a decimal number;
// names in angle brackets are tokens of the product context.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MRTTAV::request_names {

// --- Request state in the registry ----------------------------------------------
inline constexpr wchar_t kMessageServerUrlValue[] = L"MessageServerURL";
// A URL counts only when it is not empty and shorter than this.
inline constexpr size_t kMessageServerUrlCapacity = 260;
inline constexpr wchar_t kRequestVersionValue[] = L"RequestVersion";
inline constexpr uint32_t kDefaultRequestVersion = 3;
inline constexpr wchar_t kMsgSysSubkey[] = L"\\msgsys";
inline constexpr wchar_t kMsgSysLaunchesValue[] = L"Launches";
// The cookie reader's buffers: 2048 characters of name (its terminator included)
// and 2048 bytes of data. The first value that does not fit ends the enumeration.
inline constexpr size_t kCookieMaxNameLength = 2047;
inline constexpr size_t kCookieMaxDataSize = 2048;

// --- Server cookies in a response -------------------------------------------------
inline constexpr wchar_t kServerCookiesXPath[] = L"/multipart/servercookies/cookie";
inline constexpr wchar_t kCookieKeyXPath[] = L"@key";
inline constexpr wchar_t kCookieValueXPath[] = L"@value";

// --- The whole document ------------------------------------------------------------
// Product manifest, system information, user information, request list.
inline constexpr wchar_t kMultipartTemplate[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n%s\n%s\n%s\n%s\n</multipart>";

// --- Product manifest --------------------------------------------------------------
inline constexpr wchar_t kProductManifestTemplate[] =
    L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  %s  </licenseinfolist>\n"
    L" </productmanifest>";
// The double blank before "totaldays" and the trailing blank belong to it.
inline constexpr wchar_t kLicenseInfoAttributes[] =
    L"licenseid=\"<License>\" sourceid=\"<SourceID>\" serialtype=\"<ST>\" serialnum=\"<SN>\" "
    L"language=\"<LangCode>\" productfingerprint=\"<PCID>\" status=\"<Status>\"  "
    L"totaldays=\"<TotalDays>\" trialdaysleft=\"<NumDays>\" launchcount=\"<LC>\" "
    L"totallaunchcount=\"<TotalLaunchCount>\" product=\"<IsProduct>\" "
    L"regstatus=\"<IsRegistered>\" version=\"<Version>\" regtype=\"<RegType>\" "
    L"rtovalue=\"<RTO>\" activationcode=\"<ActivationCode>\" appcontext=\"<AppContext>\" ";
inline constexpr wchar_t kSubscriptionInfoTemplate[] =
    L"<subscriptioninfo subscriptionid=\"<SubscriptionID>\" "
    L"classification=\"<SubscriptionClassification>\" "
    L"subscriptionremindershow=\"<SubscriptionReminderShow>\" "
    L"subscriptionreminderdays=\"<SubscriptionReminderDays>\" "
    L"currentversion=\"<SubscriptionCurrentVersion>\" "
    L"lastusedversion=\"<SubscriptionLastUsedVersion>\" />";
// Attribute text, cookie lines, subscription element.
inline constexpr wchar_t kLicenseInfoTemplate[] =
    L"<licenseinfo %s>\n\t\t<servercookies>\n%s\t\t</servercookies>\n\t%s\n  </licenseinfo>\n";
inline constexpr wchar_t kCookieLineTemplate[] = L"\t\t\t<cookie key=\"%s\" value=\"%s\" />\n";
// The template texts the request state fills before the product's tokens.
inline constexpr wchar_t kLaunchCountToken[] = L"<LC>";
inline constexpr wchar_t kAppContextToken[] = L"<AppContext>";

// --- System and user information ---------------------------------------------------
inline constexpr wchar_t kSystemInfoTemplate[] =
    L"<systeminfo version=\"1\" online=\"%s\" os_version=\"%s\" hwfpid=\"%s\" "
    L"countrycode=\"%s\" autoupdate=\"%s\" />\n";
inline constexpr wchar_t kOsVersionTemplate[] = L"%d.%d.%d.%d";
// The platform identifier the fourth number of os_version carries.
inline constexpr int kOsPlatformId = 2;
inline constexpr wchar_t kHardwareIdTemplate[] = L"<HWID>";
inline constexpr wchar_t kTrue[] = L"true";
inline constexpr wchar_t kFalse[] = L"false";
inline constexpr wchar_t kUserInfoTemplate[] =
    L"<userinfo version=\"1\" profileid=\"<ProfileID>\"  />\n";
// How long the system information waits for the connectivity check, in ms.
inline constexpr int kConnectivityWaitMs = 3000;

// --- Request list --------------------------------------------------------------------
// The messages request for "RequestVersion" 1, 2 and 3; slots: timestamp filter,
// update filter, override element.
inline constexpr wchar_t kMessagesRequestV1[] =
    L"<request version=\"1\" type=\"messages\">\n%s%s%s</request>\n";
inline constexpr wchar_t kMessagesRequestV2[] =
    L"<request version=\"2\" type=\"messages\">\n%s%s%s</request>\n";
inline constexpr wchar_t kMessagesRequestV3[] =
    L"<request version=\"3\" type=\"messages\">\n%s%s%s</request>\n";
inline constexpr wchar_t kFilterTemplate[] = L"<filter type=\"%s\" value=\"%s\" />\n";
inline constexpr wchar_t kTimestampFilterType[] = L"timestamp";
inline constexpr wchar_t kUpdateFilterType[] = L"msgtype";
inline constexpr wchar_t kUpdateFilterValue[] = L"Update";
inline constexpr wchar_t kPreloadRequestV1[] =
    L"<request version=\"1\" type=\"preload_messages\" />\n";
inline constexpr wchar_t kPreloadRequestV3[] =
    L"<request version=\"3\" type=\"preload_messages\" />\n";
inline constexpr wchar_t kPolicyRequest[] = L"<request version=\"1\" type=\"message_policy\" />\n";
// The request timestamp: what the engine starts with and what a reset sets.
inline constexpr wchar_t kInitialRequestTimestamp[] = L"0";

// --- Tracking acknowledgements in a response ---------------------------------------
inline constexpr wchar_t kMessageTrackingStatusXPath[] =
    L"/multipart/response[@type=\"message_tracking\"]/@status";
inline constexpr wchar_t kFeatureUsageStatusXPath[] =
    L"/multipart/response[@type=\"feature_usage_track\"]/@status";

}  // namespace MRTTAV::request_names
