// Every registry key and value name of the system, in one place: what a product
// built on the framework finds, sets or reads below its product key, and the few
// keys outside it. Key paths are relative to the hive root and keep their
// backslashes; value names and data are compared as the registry compares them
// (names without regard to case).
//
// Below the product key K (the base registry key unless said otherwise):
//   HKEY_LOCAL_MACHINE   K "DefaultLang", "SourceID", "version", "PolicyFolder" (REG_SZ)
//   HKEY_LOCAL_MACHINE   K "ValidateSchema", "SchemaLocation", "WorkflowSchemaLocation" (REG_SZ)
//   HKEY_LOCAL_MACHINE   K "RequestVersion" (REG_DWORD)
//   HKEY_LOCAL_MACHINE   K\HUB\Pages\ "HighPriorityIcon" (REG_SZ)
//   HKEY_LOCAL_MACHINE   K\TokenPlugIns "DllName..." (REG_SZ): the token plug-in libraries
//   HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE
//                        K "MessageServerURL" (REG_SZ), "CommunicationDump" (REG_SZ),
//                        "Retrieve" (REG_DWORD), "CacheNumber" (REG_DWORD; written
//                        to HKEY_CURRENT_USER only)
//   HKEY_CURRENT_USER    K "Launches", "totallaunchcount" (REG_DWORD)
//   HKEY_CURRENT_USER    K "ibrtrackingid", "trialtrackingid" (REG_SZ)
//   HKEY_CURRENT_USER    K\HUB\ServerData: one REG_SZ per server data item (the
//                        cookies; "tavversion" = "11.1")
//   HKEY_CURRENT_USER    K\msgsys "Launches" (REG_DWORD)
// Below a tracker's key T (the product key unless the host configures one), all in
// HKEY_CURRENT_USER:
//   T\msgtracking                          "Version" (REG_DWORD)
//   T\msgtracking\<id>                     "firsttimestamp" (REG_SZ), "Totals" (REG_DWORD)
//   T\msgtracking\<id>\CustomData          one REG_SZ per custom data item
//   T\msgtracking\<id>\<source>\<type>     "Count", "Totals" (REG_DWORD)
//   T\msg\<id>                             "DNDFlag" (REG_SZ "1")
//   T\featureusg                           one REG_DWORD per feature: uses not yet reported
//   T\featureusg\Totals                    one REG_DWORD per feature: uses ever recorded
// Display schedules, all in HKEY_CURRENT_USER (HKEY_LOCAL_MACHINE "Schedule" is
// read when the user has none, never written):
//   S "Schedule", "OriginalSchedule" (REG_BINARY: a uint32 length, then 12-byte records)
//   C "LastLaunchCount", "LastLaunchTime" (REG_SZ, decimal)
//   D "StartDate" (REG_SZ, decimal seconds since 1970)
//   where S = C = D = K\msg\<id> for a push message, and the background retrieval
//   uses the "MsgRetrieveRegistry" key R: S = C = D = R\msg.
// Outside the product key:
//   HKEY_LOCAL_MACHINE   Software\Mirat\TAV "DisableLog" (REG_DWORD, 1 = no log)
//   HKEY_CURRENT_USER    Software\Microsoft\Windows\CurrentVersion\Internet Settings
//                        "EnableAutodial" (REG_DWORD, 0 = never dial)
//   HKEY_LOCAL_MACHINE   SOFTWARE\Mirat\Inboxer "MessageServerURL": the console's
//                        server selection
#pragma once

namespace MRTTAV {

// --- The product context -----------------------------------------------------------------
inline constexpr wchar_t kDefaultLangValue[] = L"DefaultLang";
inline constexpr wchar_t kSourceIDValue[] = L"SourceID";
inline constexpr wchar_t kVersionValue[] = L"version";
inline constexpr wchar_t kPolicyFolderValue[] = L"PolicyFolder";
// Launches since the server last answered: below the product key (the context's
// launch count) and below K\msgsys (the request state's).
inline constexpr wchar_t kLaunchesValue[] = L"Launches";
inline constexpr wchar_t kTotalLaunchCountValue[] = L"totallaunchcount";

// --- Server data ---------------------------------------------------------------------------
// REG_SZ items under product_key + "\HUB\ServerData" in HKEY_CURRENT_USER.
inline constexpr wchar_t kServerDataSubkey[] = L"HUB\\ServerData";
// The server data item naming the framework's version, written at every start.
inline constexpr wchar_t kTavVersionItem[] = L"tavversion";

// --- Retrieval ------------------------------------------------------------------------------
inline constexpr wchar_t kMessageServerUrlValue[] = L"MessageServerURL";
inline constexpr wchar_t kRequestVersionValue[] = L"RequestVersion";
inline constexpr wchar_t kMsgSysSubkey[] = L"\\msgsys";
inline constexpr wchar_t kIbrTrackingIdValue[] = L"ibrtrackingid";
inline constexpr wchar_t kTrialTrackingIdValue[] = L"trialtrackingid";
// Whether background retrieval is allowed.
inline constexpr wchar_t kRetrieveValue[] = L"Retrieve";
// The number of the current message cache.
inline constexpr wchar_t kCacheNumberValue[] = L"CacheNumber";

// --- Switches that start with "Enabled" ------------------------------------------------------
// Communication dumps, read under the caller's key in the current user's hive,
// then the machine's.
inline constexpr wchar_t kCommunicationDumpValue[] = L"CommunicationDump";
// Schema validation of responses and workflow definitions, and the schemas to use.
inline constexpr wchar_t kValidateSchemaValue[] = L"ValidateSchema";
inline constexpr wchar_t kSchemaLocationValue[] = L"SchemaLocation";
inline constexpr wchar_t kWorkflowSchemaLocationValue[] = L"WorkflowSchemaLocation";
// The data that switches either on: a text that starts with it (case-sensitive).
inline constexpr wchar_t kEnabledData[] = L"Enabled";

// --- Bounds of the exchanges with the message server ----------------------------------------
// Bounds of every exchange with the message server (REG_DWORD, HKEY_LOCAL_MACHINE,
// under the product's base key): the largest response or downloaded file taken, in
// bytes, and the time one exchange may take in all, in seconds; how many of a
// response's files are downloaded at once (at most that many connections to one
// server; 1: one after the other). Missing or 0: the defaults of the transport
// (64 MiB, 10 minutes, 4).
inline constexpr wchar_t kMaxResponseSizeValue[] = L"MaxResponseSize";
inline constexpr wchar_t kExchangeDeadlineValue[] = L"ExchangeDeadline";
inline constexpr wchar_t kMaxHostConnectionsValue[] = L"MaxHostConnections";

// --- Download jobs ---------------------------------------------------------------------------
// Non-zero (REG_DWORD, HKEY_LOCAL_MACHINE, under the product's base key): the download
// manager runs a job's install commands only for files it fetched over https with
// verified TLS; a "sha256" that came with the job does not suffice, since over
// plain http the message server that sent it is not authenticated. Missing or 0:
// a matching "sha256" suffices too.
inline constexpr wchar_t kDownloadsRequireHttpsValue[] = L"DownloadsRequireHttps";

// --- Signed answers --------------------------------------------------------------------------
// The public keys whose signatures the product trusts (REG_SZ, HKEY_LOCAL_MACHINE only,
// under the product's base key, so that a user cannot add one): base64 Ed25519 public
// keys (as "tavserver keygen" writes them), separated by ";", blanks or line ends.
// Set and not empty: every answer to a post, and every redirected answer, is taken
// only with a valid signature by one of them, and every listed download only with the
// "sha256" that answer gave it. Missing or empty: answers are taken as they come.
inline constexpr wchar_t kSigningKeysValue[] = L"SigningKeys";
// How old a signature may be, in days (REG_DWORD, HKEY_LOCAL_MACHINE, product key);
// missing or 0: 30. A server frozen on an old catalog stops being believed.
inline constexpr wchar_t kSignatureMaxAgeValue[] = L"SignatureMaxAge";
// The newest signing time the product took (REG_SZ, decimal seconds since 1970,
// HKEY_CURRENT_USER, product key): an older answer is a rollback and refused.
inline constexpr wchar_t kNewestSignatureTimeValue[] = L"NewestSignatureTime";
// The signature of the answer the current message cache came from (REG_SZ,
// HKEY_CURRENT_USER, product key): "key=<key id>; time=<seconds since 1970>"; missing
// when it came from an unsigned answer.
inline constexpr wchar_t kCacheSignatureValue[] = L"CacheSignature";

// --- Token plug-ins ----------------------------------------------------------------------------
inline constexpr wchar_t kTokenPlugInsSubkey[] = L"TokenPlugIns";
inline constexpr wchar_t kTokenPlugInValuePrefix[] = L"DllName";

// --- The message center ------------------------------------------------------------------------
// Where the high-priority icon is configured, below the product key.
inline constexpr wchar_t kHubPagesSubkey[] = L"\\HUB\\Pages\\";
inline constexpr wchar_t kHighPriorityIconValue[] = L"HighPriorityIcon";
// The message the centre's rotation stopped at (HKEY_CURRENT_USER, product key).
inline constexpr wchar_t kMessageSequenceLastMsgIdValue[] = L"MessageSequenceLastMsgID";

// --- Message tracking ---------------------------------------------------------------------------
inline constexpr wchar_t kMsgTrackingSubkey[] = L"\\msgtracking";
inline constexpr wchar_t kMsgTrackingVersionValue[] = L"Version";
inline constexpr wchar_t kFirstTimestampValue[] = L"firsttimestamp";
inline constexpr wchar_t kTotalsValue[] = L"Totals";
inline constexpr wchar_t kCountValue[] = L"Count";
// Sub-key of a message holding its custom data; never taken for a source.
inline constexpr wchar_t kCustomDataSubkey[] = L"CustomData";
// The do-not-display flag.
inline constexpr wchar_t kMsgSubkey[] = L"\\msg\\";
inline constexpr wchar_t kDoNotDisplayValue[] = L"DNDFlag";
inline constexpr wchar_t kDoNotDisplaySet[] = L"1";

// --- Display schedules -------------------------------------------------------------------------
inline constexpr wchar_t kScheduleValue[] = L"Schedule";
inline constexpr wchar_t kOriginalScheduleValue[] = L"OriginalSchedule";
inline constexpr wchar_t kLastLaunchCountValue[] = L"LastLaunchCount";
inline constexpr wchar_t kLastLaunchTimeValue[] = L"LastLaunchTime";
inline constexpr wchar_t kStartDateValue[] = L"StartDate";

// --- Feature usage -------------------------------------------------------------------------------
inline constexpr wchar_t kFeatureUsageSubkey[] = L"\\featureusg";
inline constexpr wchar_t kFeatureUsageTotalsSubkey[] = L"\\featureusg\\Totals";

// --- Outside the product key ---------------------------------------------------------------------
// The log's switch (HKEY_LOCAL_MACHINE): logging is off while it is 1.
inline constexpr wchar_t kLogRegistryKey[] = L"Software\\Mirat\\TAV";
inline constexpr wchar_t kDisableLogValue[] = L"DisableLog";
// The autodial guard's setting (HKEY_CURRENT_USER, REG_DWORD, 0 = never dial).
inline constexpr wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr wchar_t kEnableAutodialValue[] = L"EnableAutodial";
// The console's server selection (HKEY_LOCAL_MACHINE, "MessageServerURL").
inline constexpr wchar_t kInboxerRegistryKey[] = L"SOFTWARE\\Mirat\\Inboxer";

}  // namespace MRTTAV
