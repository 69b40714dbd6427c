// The product context's fixed values and the names of its registry-key
// configuration. The registry values it reads and writes and its folder templates
// are the vocabulary of tav/registry_names.h and framework/names/file_names.h.
#pragma once

#include <cstdint>

namespace MRTTAV {

// The framework's version, written as the server data item "tavversion".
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

// The token `storage` is a file URL: this scheme and the absolute path.
inline constexpr wchar_t kFileUrlScheme[] = L"file://";

}  // namespace MRTTAV
