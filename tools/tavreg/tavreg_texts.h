// Every text tavreg prints, in one place. The messages are those of the Windows
// `reg` command wherever it has one, so that scripts and people recognise them.
#pragma once

namespace MRTTAV::tavreg {

inline constexpr wchar_t kSuccess[] = L"The operation completed successfully.";
inline constexpr wchar_t kCanceled[] = L"The operation was canceled by the user.";
inline constexpr wchar_t kNotFound[] =
    L"ERROR: The system was unable to find the specified registry key or value.";
inline constexpr wchar_t kInvalidSyntax[] = L"ERROR: Invalid syntax.";
inline constexpr wchar_t kInvalidKeyName[] = L"ERROR: Invalid key name.";
// %s: type name, then the data as given.
inline constexpr wchar_t kInvalidData[] = L"ERROR: Invalid data for %s: \"%s\".";
// %s: the database file.
inline constexpr wchar_t kStoreUnavailable[] =
    L"ERROR: The registry database %s cannot be used: it is unreadable, not writable or corrupt.";
inline constexpr wchar_t kStoreRefused[] = L"ERROR: The registry refused the operation.";
inline constexpr wchar_t kFileOpenError[] =
    L"ERROR: Error opening the file. There may be a disk or file system error.";
inline constexpr wchar_t kFileWriteError[] =
    L"ERROR: Error writing the file. There may be a disk or file system error.";
inline constexpr wchar_t kNotRegistryScript[] = L"ERROR: The specified file is not a registry script.";
// %s: the file; %d: the line; %s: why.
inline constexpr wchar_t kScriptErrorAtLine[] = L"%s, line %d: %s.";
inline constexpr wchar_t kScriptError[] = L"%s: %s.";
inline constexpr wchar_t kNothingImported[] = L"Nothing was imported.";
// %d: values found by query /s with /v or /ve.
inline constexpr wchar_t kEndOfSearch[] = L"End of search: %d match(es) found.";
inline constexpr wchar_t kDefaultValueName[] = L"(Default)";

// Questions asked without /f (or /y); the answer is read from standard input.
inline constexpr wchar_t kAskOverwriteValue[] = L"Value %s exists, overwrite(Yes/No)? ";
inline constexpr wchar_t kAskDeleteValue[] = L"Delete the registry value %s (Yes/No)? ";
inline constexpr wchar_t kAskDeleteAllValues[] =
    L"Delete all values under the registry key %s (Yes/No)? ";
inline constexpr wchar_t kAskDeleteKey[] = L"Permanently delete the registry key %s (Yes/No)? ";
inline constexpr wchar_t kAskOverwriteFile[] = L"File %s already exists. Overwrite (Yes/No)? ";

}  // namespace MRTTAV::tavreg
