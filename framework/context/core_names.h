// The registry names, folder templates and fixed values of the product context:
// everything it reads from and writes to the world, in one place.
//
// Below the product key:
//   HKEY_LOCAL_MACHINE  "DefaultLang", "SourceID", "version", "PolicyFolder" (REG_SZ)
//   HKEY_CURRENT_USER   "Launches", "totallaunchcount" (REG_DWORD)
//   HKEY_CURRENT_USER   HUB\ServerData "tavversion" = "11.1" (REG_SZ)
#pragma once

#include <cstddef>
#include <cstdint>

namespace MRTTAV {

// --- Registry values under the product key -------------------------------------
inline constexpr wchar_t kDefaultLangValue[] = L"DefaultLang";
inline constexpr wchar_t kSourceIDValue[] = L"SourceID";
inline constexpr wchar_t kVersionValue[] = L"version";
inline constexpr wchar_t kPolicyFolderValue[] = L"PolicyFolder";
inline constexpr wchar_t kLaunchesValue[] = L"Launches";
inline constexpr wchar_t kTotalLaunchCountValue[] = L"totallaunchcount";
// "SourceID" is read as into a buffer of this many characters, its terminator
// included: a longer value reads as missing.
inline constexpr size_t kSourceIDCapacity = 260;

// The server data item naming the framework's version, written at every start.
inline constexpr wchar_t kTavVersionItem[] = L"tavversion";
inline constexpr int kTavMajorVersion = 11;
inline constexpr int kTavMinorVersion = 1;
inline constexpr wchar_t kTavVersionTemplate[] = L"%d.%d";

// The language when the product names none.
inline constexpr wchar_t kDefaultLanguageCode[] = L"en";
// The runtime event number until the host sets one.
inline constexpr int32_t kInitialRuntimeEvent = 4;
// A total launch count that never grows.
inline constexpr int32_t kFrozenTotalLaunchCount = -1;

// --- Registry-key configuration: names the host product may configure ---------
inline constexpr wchar_t kBaseRegistryName[] = L"BaseRegistry";
inline constexpr wchar_t kMsgRetrieveRegistryName[] = L"MsgRetrieveRegistry";
inline constexpr wchar_t kMsgTrackRegistryName[] = L"MsgTrackRegistry";
inline constexpr wchar_t kFeatureTrackRegistryName[] = L"FeatureTrackRegistry";
inline constexpr wchar_t kPushMsgRegistryName[] = L"PushMsgRegistry";
inline constexpr wchar_t kResourceCenterRegistryName[] = L"ResourceCenterRegistry";
// The product's data file; only its file name is taken.
inline constexpr wchar_t kDTAPathAndFileName[] = L"DTAPathAndFile";

// --- Folders below the application data folders --------------------------------
// The default policy folder of the product, below the all-users folder (machine)
// and the user's folder (user).
inline constexpr wchar_t kPolicyFolderTemplate[] = L"Mirat/Messages/<License>_<SourceID>";
// The downloads folder, below the all-users folder.
inline constexpr wchar_t kDownloadsFolderTemplate[] = L"Mirat/Downloads/<License>_<SourceID>";
// The token `storage` is a file URL: this scheme and the absolute path.
inline constexpr wchar_t kFileUrlScheme[] = L"file://";

}  // namespace MRTTAV
