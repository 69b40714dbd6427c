// The retrieval engine's and the message-data object's fixed values: what a
// missing registry value reads as, the bounds of the request state's readers and
// of the engine's waits, the background retrieval's schedule, and the texts the
// engine logs. The names the engine exchanges with the world are the vocabulary
// of framework/names and tav/registry_names.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MRTTAV {

// --- Request state ---------------------------------------------------------------------
// "RequestVersion" when the value is missing.
inline constexpr uint32_t kDefaultRequestVersion = 3;
// The cookie reader's buffers: 2048 characters of name (its terminator included)
// and 2048 bytes of data. The first value that does not fit ends the enumeration.
inline constexpr size_t kCookieMaxNameLength = 2047;
inline constexpr size_t kCookieMaxDataSize = 2048;
// The platform identifier the fourth number of os_version carries.
inline constexpr int kOsPlatformId = 2;
// The request timestamp: what the engine starts with and what a reset sets.
inline constexpr wchar_t kInitialRequestTimestamp[] = L"0";

// --- Log lines (level 0) ---------------------------------------------------------------
inline constexpr wchar_t kRetrievalSuccessLog[] = L"Message Retrieval Success";
inline constexpr wchar_t kCacheSwitchedLog[] = L"Message cache switched";

// The detail of a retrieval stopped because its owner was shutting down.
inline constexpr wchar_t kRetrievalCancelledDetail[] = L"retrieval cancelled";
// Standard error and the log, when the user registry could not take the response's
// cookies, acknowledgements or tracking ids; the reason follows.
inline constexpr wchar_t kResponseStateLostText[] =
    L"Warning: the server's cookies and tracking acknowledgements could not all be stored "
    L"in the user registry; they may be lost - ";

// --- Background retrieval ----------------------------------------------------------
// "Retrieve" allows background retrieval only with this value; missing reads as it.
inline constexpr uint32_t kRetrieveAllowed = 1;
// The schedule name of the background retrieval, unless the product names its own.
inline constexpr wchar_t kDefaultScheduleName[] = L"msg";
// The product value (read through the product context, not the registry) that
// names the schedule instead; the spelling is the system's.
inline constexpr wchar_t kScheduleOverrideValue[] = L"MsgRetievalOverride";
// The schedule code repeats this many leading characters of the name this often.
inline constexpr int kScheduleCodePrefixLength = 4;
inline constexpr int kScheduleCodeRepeats = 3;

// --- Bounds of the waits, in milliseconds ------------------------------------------
// How long the system information, and a reader of the online state, wait for the
// connectivity check.
inline constexpr int kConnectivityWaitMs = 3000;
inline constexpr int kOnlineWaitMs = 3000;
// How long a background retrieval waits for the connectivity check before it asks
// whether the system is online.
inline constexpr int kBackgroundConnectivityWaitMs = 6000;
// How often a cancellable wait looks at its cancellation token.
inline constexpr int kCancellationPollMs = 20;

// --- Performance timers --------------------------------------------------------------
inline constexpr wchar_t kCreateMessageDataTimer[] = L"CIMSGD";

}  // namespace MRTTAV
