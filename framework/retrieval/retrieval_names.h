// The retrieval engine's and the message-data object's external names in one
// place: the system-wide lock, what a retrieval writes beside the request state of
// request_names.h, where a response's policy part and tracking identifiers are
// read, the settings that decide a background retrieval, and the bounds of the
// engine's waits.
//
// Below the base registry key K of the main product:
//   HKEY_CURRENT_USER                          K "ibrtrackingid", "trialtrackingid" (REG_SZ)
//   HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE K "Retrieve" (REG_DWORD, 1 when missing)
// In the dump folder (the temporary folder, when "CommunicationDump" is on):
//   "RequestDump.txt" the last request, "ServerDump1.txt" the last 200 response.
#pragma once

#include <cstdint>

namespace MRTTAV::retrieval_names {

// --- The system-wide retrieval lock -----------------------------------------------
// Every retrieval of every process takes it; a retrieval that finds it taken fails.
inline constexpr wchar_t kRetrievalLockName[] = L"TAVMsgRetrievalLock";

// --- The exchange ------------------------------------------------------------------
inline constexpr wchar_t kRequestHeaders[] = L"content-type: text/xml";
inline constexpr wchar_t kRequestDumpFile[] = L"RequestDump.txt";
inline constexpr wchar_t kResponseDumpFile[] = L"ServerDump1.txt";

// --- Log lines (level 0) ---------------------------------------------------------------
inline constexpr wchar_t kRetrievalSuccessLog[] = L"Message Retrieval Success";
inline constexpr wchar_t kCacheSwitchedLog[] = L"Message cache switched";

// The detail of a retrieval stopped because its owner was shutting down.
inline constexpr wchar_t kRetrievalCancelledDetail[] = L"retrieval cancelled";

// --- The rest of a response ----------------------------------------------------------
inline constexpr wchar_t kMessagePolicyPartXPath[] =
    L"/multipart/response[@type=\"message_policy\"]";
inline constexpr wchar_t kIbrTrackingIdXPath[] = L"/multipart/trackingids/@ibrtrackingid";
inline constexpr wchar_t kTrialTrackingIdXPath[] = L"/multipart/trackingids/@trialtrackingid";
inline constexpr wchar_t kIbrTrackingIdValue[] = L"ibrtrackingid";
inline constexpr wchar_t kTrialTrackingIdValue[] = L"trialtrackingid";

// --- Background retrieval ----------------------------------------------------------
inline constexpr wchar_t kRetrieveValue[] = L"Retrieve";
// "Retrieve" allows background retrieval only with this value; missing reads as it.
inline constexpr uint32_t kRetrieveAllowed = 1;
// The schedule name of the background retrieval, unless the product names its own.
inline constexpr wchar_t kDefaultScheduleName[] = L"msg";
// The product value that names the schedule instead (the spelling is the system's).
inline constexpr wchar_t kScheduleOverrideValue[] = L"MsgRetievalOverride";
// The schedule code repeats this many leading characters of the name this often.
inline constexpr int kScheduleCodePrefixLength = 4;
inline constexpr int kScheduleCodeRepeats = 3;

// --- Bounds of the waits, in milliseconds ------------------------------------------
// How long a reader of the online state waits for the connectivity check.
inline constexpr int kOnlineWaitMs = 3000;
// How long a background retrieval waits for the connectivity check before it asks
// whether the system is online.
inline constexpr int kBackgroundConnectivityWaitMs = 6000;
// How often a cancellable wait looks at its cancellation token.
inline constexpr int kCancellationPollMs = 20;

// --- Performance timers --------------------------------------------------------------
inline constexpr wchar_t kCreateMessageDataTimer[] = L"CIMSGD";

}  // namespace MRTTAV::retrieval_names
