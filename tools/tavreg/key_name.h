// Registry key names as an administrator types them: "ROOT\sub\key".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tav/platform/registry_store.h"

namespace MRTTAV::tavreg {

// The long root names, as the registry tools of Windows print them.
inline constexpr wchar_t kLocalMachineLong[] = L"HKEY_LOCAL_MACHINE";
inline constexpr wchar_t kCurrentUserLong[] = L"HKEY_CURRENT_USER";
inline constexpr wchar_t kLocalMachineShort[] = L"HKLM";
inline constexpr wchar_t kCurrentUserShort[] = L"HKCU";

struct KeyName {
  platform::Hive hive = platform::Hive::kLocalMachine;
  std::wstring path;  // below the root, backslash-separated; empty for the root itself

  bool IsRoot() const { return path.empty(); }
};

// Parses "ROOT[\sub\key]" with ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER in any letter case. One trailing backslash is allowed.
// nullopt for another root, an empty key name ("a\\b"), an empty text, or a path
// the registry refuses (a name longer than 255 UTF-16 units, deeper than 512
// keys, a NUL character).
std::optional<KeyName> ParseKeyName(std::wstring_view text);

// A value name the registry takes: at most 16383 UTF-16 units, no NUL.
bool IsValidValueName(std::wstring_view name);

// The long root name of a hive.
std::wstring RootName(platform::Hive hive);

// "HKEY_LOCAL_MACHINE\SOFTWARE\Mirat"; the root alone for an empty path.
std::wstring FullKeyName(const KeyName& key);

// The key `child` below `parent`.
KeyName SubKey(const KeyName& parent, const std::wstring& child);

}  // namespace MRTTAV::tavreg
