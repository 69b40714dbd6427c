// The on-disk and registry names of the message caches.
#pragma once

namespace MRTTAV {

// A cache folder below its root folder (the user's or the all-users application
// data folder); the tokens are the storage's own values, "%d" the cache number.
inline constexpr wchar_t kMessageCacheTemplate[] =
    L"Mirat/Messages/<License>_<SourceID>/<LangCode>/MessageCache%d";
// The sub-folders of every cache folder: the message document and the content of
// messages, and the workflow message document and its content.
inline constexpr wchar_t kMessagesSubfolder[] = L"Messages";
inline constexpr wchar_t kWorkflowSubfolder[] = L"Workflow";

// REG_DWORD under the product key naming the current cache: read from
// HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE; written to HKEY_CURRENT_USER only.
inline constexpr wchar_t kCacheNumberValue[] = L"CacheNumber";
// The only numbers that name a cache; the preloaded cache is always number 1.
inline constexpr int kFirstCacheNumber = 1;
inline constexpr int kSecondCacheNumber = 2;

}  // namespace MRTTAV
