// The vocabulary of download jobs, each name once: the download description
// ("dlx_params"), the registry values the framework shares with the download
// manager, the trigger texts, the dialog resources and the download log's lines.
// Registry keys are relative to the product key in HKEY_CURRENT_USER.
#pragma once

#include "tav/download_jobs.h"

namespace MRTTAV {

// --- The download description -------------------------------------------------------
inline constexpr wchar_t kDlxParamsFileName[] = L"dlx_params.xml";
inline constexpr wchar_t kDefaultJobId[] = L"DefaultJob";
inline constexpr wchar_t kXmlDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
// The block's bounds in a page (8-bit texts, searched in the page's bytes).
inline constexpr char kDlxParamsOpen[] = "<dlx_params";
inline constexpr char kDlxParamsClose[] = "</dlx_params>";

inline constexpr wchar_t kDownloadsElementName[] = L"downloads";
inline constexpr wchar_t kDownloadElementName[] = L"download";

inline constexpr wchar_t kRootXPath[] = L"/dlx_params";
inline constexpr wchar_t kDownloadsXPathJob[] = L"/dlx_params/downloads";
inline constexpr wchar_t kDownloadXPathJob[] = L"/dlx_params/downloads/download";
inline constexpr wchar_t kRunCommandsXPath[] = L"/dlx_params/runcommands";
inline constexpr wchar_t kRunCommandXPath[] = L"/dlx_params/runcommands/runcommand";

// Root attributes.
inline constexpr wchar_t kBaseRegkeyAttr[] = L"base_regkey";
inline constexpr wchar_t kJobIdAttr[] = L"id";
inline constexpr wchar_t kTitleAttr[] = L"title";
inline constexpr wchar_t kDownloadUrlAttr[] = L"download_url";
inline constexpr wchar_t kDownloadDirAttr[] = L"download_dir";
// "downloads" and "download" attributes.
inline constexpr wchar_t kSilentAttr[] = L"silent";
inline constexpr wchar_t kResumptionTriggerAttr[] = L"resumption_trigger";
inline constexpr wchar_t kUrlAttr[] = L"url";
inline constexpr wchar_t kSizeAttr[] = L"size";
inline constexpr wchar_t kSaveAsAttr[] = L"saveas";
// Our addition: the file's SHA-256 in hexadecimal, checked whenever present.
inline constexpr wchar_t kSha256Attr[] = L"sha256";
// "runcommands" and "runcommand" attributes.
inline constexpr wchar_t kInitialTriggerAttr[] = L"initial_trigger";
inline constexpr wchar_t kRunOptionAttr[] = L"run_option";
inline constexpr wchar_t kInstallUiPathAttr[] = L"install_ui_path";
inline constexpr wchar_t kInstallUiAssetAttr[] = L"install_ui_assetname";
inline constexpr wchar_t kNameAttr[] = L"name";
inline constexpr wchar_t kParamAttr[] = L"param";

// The dialog pages of "downloads": the attribute and the UI resource it comes from.
struct DialogPage {
  const wchar_t* attribute;
  const wchar_t* resource;
};
inline constexpr DialogPage kDownloadDialogPages[] = {
    {L"download_ui_path", L"downloaddlg"},
    {L"noenoughspace_ui_path", L"noenoughspace_dlg"},
    {L"serviceerr_ui_path", L"serviceerr_dlg"},
    {L"localerr_ui_path", L"localerr_dlg"},
    {L"accesserr_ui_path", L"accesserr_dialog"},
    {L"bitslearnmore_ui_path", L"bits_learn_more_page"},
    {L"cancelconfirm_ui_path", L"cancelconfirm_dlg"},
};
inline constexpr wchar_t kDefaultInstallDialog[] = L"installdlg";

// --- Trigger texts (the codes: tav/download_jobs.h) ------------------------------
inline constexpr wchar_t kTriggerAppLaunchText[] = L"app_launch";
inline constexpr wchar_t kTriggerAppExitText[] = L"app_exit";
inline constexpr wchar_t kTriggerLogonText[] = L"logon";

// --- Registry, below the product key (HKEY_CURRENT_USER) ---------------------------------
inline constexpr wchar_t kPendingJobsSubkey[] = L"\\DLX\\PendingJobs";
inline constexpr wchar_t kSchedulesSubkey[] = L"\\DLX\\Schedules\\";
inline constexpr wchar_t kCanceledSubkey[] = L"\\DLX\\Canceled";
inline constexpr wchar_t kSubJobsSubkey[] = L"\\SubJobs";
// Our addition: the hashes of the files the download manager fetched over TLS.
inline constexpr wchar_t kFetchedSubkey[] = L"\\Fetched";
// Below the pending key: the job came from a signed answer (download_jobs.h).
inline constexpr wchar_t kSignedHashesValue[] = L"SignedHashes";
inline constexpr wchar_t kStateValue[] = L"state";
inline constexpr wchar_t kDateValue[] = L"Date";
// The "Date" text: local time, month/day/two-digit year and the 24-hour time.
inline constexpr char kScheduleDateFormat[] = "%m/%d/%y %H:%M:%S";

// --- The download manager's command line ----------------------------------------------
inline constexpr wchar_t kFileSwitch[] = L"-file=";
inline constexpr wchar_t kLaunchSwitch[] = L"-launch=";
inline constexpr wchar_t kUiBaseSwitch[] = L"-uibase=";
// The result of launching a pending job that was started.
inline constexpr int kPendingJobLaunched = 6;

// --- Log lines --------------------------------------------------------------------------
inline constexpr wchar_t kPrepareLog[] = L"In ProcessDLXElement( %s, %d, %s, %d )";
inline constexpr wchar_t kBeforeLaunchLog[] = L"Before LaunchDLXEXE - DLX Folder: ";
inline constexpr wchar_t kBeforeLaunchParamsLog[] = L" params: ";
inline constexpr wchar_t kResumeAtLogonLog[] = L"Making current install job resume at logon";
inline constexpr wchar_t kNonSilentLog[] = L"Making current download job non-silent for next launch";
inline constexpr wchar_t kDelayNotOverLog[] =
    L"Skipping install because the delay of DLX job %s is not over";
inline constexpr wchar_t kSkipTriggerLog[] =
    L"Skipping install because DLX launch trigger is %d and resume trigger is %d";
inline constexpr wchar_t kExplicitInstallLog[] =
    L"Installing job because it is user explicit (DLX launch trigger %d and resume trigger %d)";
inline constexpr wchar_t kAlreadyInstalledLog[] =
    L"Skipping installation because DLX job %s is already installed ";
inline constexpr wchar_t kMatchInstallLog[] =
    L"Installing job because DLX launch trigger %d  matches the resume trigger %d";

}  // namespace MRTTAV
