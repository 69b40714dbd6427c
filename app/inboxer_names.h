// Every name Inboxer uses outside itself but shares with no one: its ini file and
// keys, its folder lock and folder suffixes, and the app context it hands the
// messaging system. Its registry key and value are in tav/registry_names.h.
#pragma once

#include <cstddef>

namespace MRTTAV {

// The ini file beside the executable.
inline constexpr wchar_t kIniFileName[] = L"Inboxer.ini";
// Its six keys (compared after lower-casing the key of a line).
inline constexpr wchar_t kIniKeyDllName[] = L"dllname";
inline constexpr wchar_t kIniKeyRegistryKey[] = L"registrykey";
inline constexpr wchar_t kIniKeyDtaFileName[] = L"dtafilename";
inline constexpr wchar_t kIniKeyProductId[] = L"productid";
inline constexpr wchar_t kIniKeyLangDir[] = L"langdir";
inline constexpr wchar_t kIniKeyNlrDllName[] = L"nlrdllname";
// An ini value must be shorter than kTextCapacity (tav/text_limits.h) characters.
// The ini file holds six short settings; a larger one is no ini file of ours.
inline constexpr size_t kMaxIniFileBytes = 1024 * 1024;

// Server selection: "MessageServerURL" (REG_SZ) under kInboxerRegistryKey in
// HKEY_LOCAL_MACHINE (tav/registry_names.h). The same value name under the ini's
// "registrykey" is the URL the report shows; a registry text counts as read when
// it is not empty and shorter than kTextCapacity.

// Where a one-off -r run keeps the "MessageServerURL" it replaced until it puts it
// back (same key and hive), and the lock a run holds while the selection is its
// own (server_selection.h).
inline constexpr wchar_t kKeptServerUrlValue[] = L"MessageServerURL.inboxer-previous";
inline constexpr wchar_t kServerSelectionLockName[] = L"InboxerServerSelectionLock";

// The app context the console runs in.
inline constexpr wchar_t kConsoleAppContext[] = L"Create";

// Named lock (machine-wide, like the framework's retrieval lock) that one Inboxer
// holds from before it sets the language folder aside until the folder is settled
// again, so that a second Inboxer never moves a folder the first is filling.
inline constexpr wchar_t kConsoleFolderLockName[] = L"InboxerMessageFolderLock";
// Siblings of the language folder during a run (message_folder_backup.h).
inline constexpr wchar_t kPreviousFolderSuffix[] = L".inboxer-previous";
inline constexpr wchar_t kDiscardFolderSuffix[] = L".inboxer-discard";

}  // namespace MRTTAV
