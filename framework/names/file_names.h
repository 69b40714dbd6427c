// Every fixed file and folder name of the framework, in one place: the message
// caches and their documents, the policy files, the product's download and
// policy folders, what the retrieval leaves in the temporary folder, the log and
// its settings, the programs and files it names beside the product, and the
// named lock that keeps retrievals apart.
//
// Paths use "/". Folder templates hold tokens of the product context in angle
// brackets, replaced before use; `%d` is a number, `%s` a folder.
#pragma once

#include <string>

namespace MRTTAV {

// --- Below the application data folders ----------------------------------------------
// A message cache folder below its root folder (the user's or the all-users
// application data folder); the tokens are the storage's own values, "%d" the
// cache number.
inline constexpr wchar_t kMessageCacheTemplate[] =
    L"Mirat/Messages/<License>_<SourceID>/<LangCode>/MessageCache%d";
// The sub-folders of every cache folder: the message document and the content of
// messages, and the workflow message document and its content.
inline constexpr wchar_t kMessagesSubfolder[] = L"Messages";
inline constexpr wchar_t kWorkflowSubfolder[] = L"Workflow";
// The message documents, one in each sub-folder.
inline constexpr wchar_t kMessagesFileName[] = L"Messages.xml";
inline constexpr wchar_t kWorkflowMessagesFileName[] = L"WorkflowMessages.xml";

// The default policy folder of the product, below the all-users folder (machine)
// and the user's folder (user).
inline constexpr wchar_t kPolicyFolderTemplate[] = L"Mirat/Messages/<License>_<SourceID>";
// One policy file of this name in each of the three policy folders (product,
// machine, user). The product's own file is shipped with it and never written.
inline constexpr wchar_t kPolicyFileName[] = L"Message.policy";
// The downloads folder, below the all-users folder.
inline constexpr wchar_t kDownloadsFolderTemplate[] = L"Mirat/Downloads/<License>_<SourceID>";

// --- In the temporary folder -------------------------------------------------------------
// Response files: fresh files "srv*.tmp", or this name when no fresh file can be made.
inline constexpr wchar_t kResponseFilePrefix[] = L"srv";
inline constexpr wchar_t kResponseFileSuffix[] = L".tmp";
inline constexpr wchar_t kResponseFileFallback[] = L"ServerDump1.xml";
// Communication dumps (when "CommunicationDump" is on): the last request, the last
// 200 response, and each redirected response ("%d" the redirect's index).
inline constexpr wchar_t kRequestDumpFile[] = L"RequestDump.txt";
inline constexpr wchar_t kResponseDumpFile[] = L"ServerDump1.txt";
inline constexpr wchar_t kRedirectDumpTemplate[] = L"ServerDump2-%d.txt";
// The rotating log: "%s" the folder, "%d" the slot.
inline constexpr wchar_t kLogFileTemplate[] = L"%s/TAVLog%d.txt";
// The download log, which the framework and the download manager both append to.
inline constexpr wchar_t kDownloadLogFileName[] = L"DLXLog.txt";

// The download log's path in `temp_folder`; empty when there is no temporary folder.
inline std::wstring DownloadLogPathIn(const std::wstring& temp_folder) {
  if (temp_folder.empty()) return std::wstring();
  return temp_folder + L"/" + kDownloadLogFileName;
}

// --- Beside the executable and the product -----------------------------------------------
// The log's settings file.
inline constexpr wchar_t kLogSettingsFileName[] = L"tavlog.configure";
// The executable of the download manager, in the folder the caller names, and the
// program name its command line starts with.
inline constexpr wchar_t kDownloadManagerExecutable[] = L"DLX.exe";
inline constexpr wchar_t kDownloadManagerProgramName[] = L"MiratDownloadMgr";
// The file the file tracker lists first, in the main context's module folder.
inline constexpr wchar_t kKVOClientFileName[] = L"KVOClient.dll";

// --- The default schema locations ---------------------------------------------------------
// "http://" + the build's schema host (the CMake setting TAV_SCHEMA_HOST) + the
// folder + the file. They are http URLs, which the validator never fetches (see
// framework/platform/xml/xml_schema.h): validation needs a local schema
// configured in the registry.
inline constexpr wchar_t kDefaultSchemaFolder[] =
    L"/IT/ASPPortal/Shared%20Documents/Technical%20Documents/schema/";
inline constexpr wchar_t kResponseSchemaFile[] = L"messageserverresponsev3.xsd";
inline constexpr wchar_t kWorkflowSchemaFile[] = L"workflowdef.xsd";

// --- Named locks (a lock file of the name in the locks folder) -----------------------------
// Every retrieval of every process takes it; a retrieval that finds it taken fails.
inline constexpr wchar_t kRetrievalLockName[] = L"TAVMsgRetrievalLock";

}  // namespace MRTTAV
