// The grammar of the message conditions: the expression operators, the leading
// words that route an atom to a condition document, how a message's time
// attributes are read, the shape of the registry document and the log levels of
// the condition trace. The message attributes they read are the response
// vocabulary (framework/names/response_xpaths.h).
#pragma once

#include <cstddef>

namespace MRTTAV {

// Expression operators, case-sensitive, exactly one blank on each side. " OR " is
// split first, then " | ", then " AND ".
inline constexpr wchar_t kConditionOrOperator[] = L" OR ";
inline constexpr wchar_t kConditionPipeOperator[] = L" | ";
inline constexpr wchar_t kConditionAndOperator[] = L" AND ";

// Leading words of an atom, compared without case against its beginning.
inline constexpr wchar_t kProductManifestWord[] = L"/ProductManifest";
inline constexpr wchar_t kRegistryWord[] = L"/registry";
inline constexpr wchar_t kSystemInfoWord[] = L"/systeminfo";
inline constexpr wchar_t kUserInfoWord[] = L"/userinfo";
inline constexpr wchar_t kFileInfoManifestWord[] = L"/fileinfomanifest";
inline constexpr wchar_t kAnyRootWord[] = L"/*";

// A valid-from or valid-to text shorter than this imposes no limit; only this
// many characters are read.
inline constexpr size_t kConditionTimeLength = 10;

// The document built for a registry atom.
inline constexpr wchar_t kRegistryElement[] = L"registry";
inline constexpr wchar_t kRegKeyElement[] = L"regkey";
inline constexpr wchar_t kRegValElement[] = L"regval";
inline constexpr wchar_t kRegNameAttribute[] = L"name";
inline constexpr wchar_t kRegNotExistAttribute[] = L"notexist";
inline constexpr wchar_t kRegValueAttribute[] = L"value";
// Roots a key text may name (lowercase, as atoms are lowercased).
inline constexpr wchar_t kLocalMachineRootName[] = L"hklm";
inline constexpr wchar_t kCurrentUserRootName[] = L"hkcu";

// Log levels: the condition trace, and the raw text of the file information manifest.
inline constexpr int kConditionLogLevel = 1;
inline constexpr int kFileInfoManifestLogLevel = 4;

}  // namespace MRTTAV
