// The page protocol's fixed texts: log lines, script function names, frame and
// element names, string resource ids and the download log's file name.
#pragma once

#include <cstdint>

namespace MRTTAV {

// --- Log lines --------------------------------------------------------------------
inline constexpr wchar_t kCommandStartedLog[] = L"CTAVPage::OnTAVCommand started: ";
inline constexpr wchar_t kCommandEndLog[] = L"CTAVPage::OnTAVCommand end ";
// Holds one %d, so exactly one int argument must follow. The next line holds no placeholder.
inline constexpr wchar_t kConditionYesNotMetLog[] =
    L"OnTAVCommand - Condition not met, not executing the command:%d";
inline constexpr wchar_t kConditionNoNotMetLog[] =
    L"OnTAVCommand - Condition not met, not executing the command.";
// Ends in a colon and holds no placeholder, as does the online variant below.
inline constexpr wchar_t kOfflineNotMetLog[] =
    L"OnTAVCommand - Online Condition not met (system is offline), not executing the command:";
inline constexpr wchar_t kOnlineNotMetLog[] =
    L"OnTAVCommand - Online Condition not met (system is online), not executing the command:";
inline constexpr wchar_t kConnectLog[] = L"In OnTAVCommand (TAV_COMMAND_CONNECT) - Trying to connect";
// Two %s placeholders: the URL first, then the parameters.
inline constexpr wchar_t kDLXCommandLog[] = L"Calling Process DLX Command -URL: %s - Params: %s";
// Four placeholders in the order path, message, cause, OS error. Arguments must match both the
// order and the types.
inline constexpr wchar_t kDLXOpenFailedLog[] =
    L"ProcessDLXCommand - Could not open details file at: %s ErrorMessage is %s Cause is %d OsError is %d ";
inline constexpr wchar_t kDLXNoParamsLog[] = L"ProcessDLXCommand - No dlx_params in details file at: %s";
inline constexpr wchar_t kPageRefusedLog[] = L"OnTAVCommand - Refused to open %s: not a page it may open";
inline constexpr wchar_t kCannotFindPageLog[] = L"Cannot find the page";
inline constexpr wchar_t kFrameProblemLog[] =
    L"In OnTAVCommand (TAV_COMMAND_FRAMELOADED) - Page problem, did not return FrameDataLoaded, going to offline!";
inline constexpr wchar_t kFrameDataLoadedLog[] =
    L"In OnTAVCommand (TAV_COMMAND_FRAMEDATALOADED) - Load completed successfully";
inline constexpr wchar_t kTimerExpiredLog[] =
    L"In OnTimer - Page did not load in time, going to offline!";
inline constexpr wchar_t kWorkflowNotLoadedLog[] = L"Workflow %s has no step it can show";

// File error causes of the DLX failure line (those of the file classes of old).
inline constexpr int kFileCauseNotFound = 2;
// These are values for the cause placeholder of kDLXOpenFailedLog.
inline constexpr int kFileCauseAccessDenied = 5;

// --- The download log ---------------------------------------------------------------
inline constexpr wchar_t kDLXParamsStart[] = L"<dlx_params";
// The start text stops before ">" so that it also matches a tag with attributes; the end text is
// the complete closing tag.
inline constexpr wchar_t kDLXParamsEnd[] = L"</dlx_params>";

// --- Script functions of the pages --------------------------------------------------
inline constexpr wchar_t kSetMsgRotation[] = L"setMsgRotation";
// JavaScript names are case-sensitive, so each name must be spelled and cased exactly as the page
// defines it. Note that setMsgRotation starts lowercase.
inline constexpr wchar_t kGetCurrentMsgID[] = L"GetCurrentMsgID";
inline constexpr wchar_t kGetCurrentMsgDetailURL[] = L"GetCurrentMsgDetailURL";
inline constexpr wchar_t kActionCompleted[] = L"ActionCompleted";
inline constexpr wchar_t kReLayout[] = L"reLayout";
inline constexpr wchar_t kEnableContinue[] = L"EnableContinue";

// --- Elements, frames, commands -----------------------------------------------------
inline constexpr wchar_t kCancelButtonElement[] = L"tavbtncancel";
// ParseTAVCommand ignores case, so "cancel" and "Next" both resolve to their table ids, 6 and 4.
inline constexpr wchar_t kCancelCommandUrl[] = L"tavcmd://cancel";
inline constexpr wchar_t kNextCommandUrl[] = L"tavcmd://Next";
inline constexpr wchar_t kWorkflowFrame[] = L"workflow";
inline constexpr wchar_t kClickAction[] = L"Click";

// --- String resources -----------------------------------------------------------------
inline constexpr uint32_t kCannotConnectString = 12;
inline constexpr uint32_t kAdministratorOnlyString = 24;
inline constexpr uint32_t kConfirmCancelString = 58;
inline constexpr uint32_t kConnectionTestUrlString = 88;

}  // namespace MRTTAV
