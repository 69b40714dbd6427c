// Registry helpers: how every subsystem reads, writes and deletes registry values.
//
// Each call stands alone (no handle outlives it), never throws and never logs. The
// value-level calls report success as a bool or an empty result; the key-level ones
// answer a platform::Status: kNotFound for a missing key, and when the hive's database
// could not be used its reason, for the caller's log. Key paths are relative to the root
// and use backslashes; empty components are ignored ("\A\\B\" is "A\B"). Names
// are case-insensitive; the empty value name is the key's default value. A name
// Windows would refuse (a key name over 255 characters, a value name over 16383, a
// NUL) fails like a missing value. Lengths count UTF-16 units, as Windows does.
// The values live in the SQLite store of tav/platform/registry_store.h; any
// thread and any number of processes may call at once.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

enum class HKEY { kLocalMachine, kCurrentUser };
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::kLocalMachine;
inline constexpr HKEY HKEY_CURRENT_USER = HKEY::kCurrentUser;

// Longest text a reader accepts, in characters; a longer value reads as missing.
inline constexpr size_t kRegMaxTextLength = 4095;

// REG_SZ of at most 4095 characters; empty when missing, of another type or longer.
// Read as into a buffer of 4096 characters: the text ends at its first NUL, so a
// stored terminator changes nothing, and data of more than 8192 bytes is too long.
WStringEx RegReadString(HKEY root, const WStringEx& key, const WStringEx& name);
// True when the text is not empty and shorter than `capacity`; it is then copied
// to `buffer` with its terminator.
bool RegReadString(HKEY root, const WStringEx& key, const WStringEx& name, wchar_t* buffer,
                   size_t capacity);
// Writes REG_SZ (UTF-16LE, no terminator), creating the key when missing.
bool RegWriteString(HKEY root, const WStringEx& key, const WStringEx& name, const WStringEx& text);
// REG_DWORD or REG_BINARY, of exactly 4 bytes (a REG_DWORD of another size is damaged
// data, not a number). `out` untouched on failure.
bool RegReadNumber(HKEY root, const WStringEx& key, const WStringEx& name, uint32_t& out);
bool RegReadNumber(HKEY root, const WStringEx& key, const WStringEx& name, int32_t& out);
bool RegWriteNumber(HKEY root, const WStringEx& key, const WStringEx& name, uint32_t number);
// REG_BINARY. `size` in and out: with no buffer a size query (false, size := value
// size); a buffer too small gives false and the needed size; missing or another
// type gives false and size 0.
bool RegReadBytes(HKEY root, const WStringEx& key, const WStringEx& name, uint8_t* buffer,
                  uint32_t& size);
// Does nothing and returns false when `size` is 0 or `data` is null.
bool RegWriteBytes(HKEY root, const WStringEx& key, const WStringEx& name, const uint8_t* data,
                   uint32_t size);
// Creates the key when missing, then deletes the value; true when it was deleted.
bool RegDeleteValueCreating(HKEY root, const WStringEx& key, const WStringEx& name);
// Never creates the key; true when the value was deleted.
bool RegDeleteValueExisting(HKEY root, const WStringEx& key, const WStringEx& name);

// For a person, after a write to the hive failed: the file or folder that refuses
// this process's writes, why (its owner, group and mode; not in its group, or in it
// from the next login only) and what to do, one line each. Empty when nothing
// refuses the writes, so the failure had another cause.
WStringList RegWriteAccessHint(HKEY root);

// Registry types, with the numbers Windows gives them.
enum RegValueType : uint32_t {
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// One value as enumerated: name, type and raw data (text types in UTF-16LE).
struct RegValueEntry {
  WStringEx name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The data as text (REG_SZ and REG_EXPAND_SZ), read up to its first NUL.
  WStringEx Text() const;
};

// Key-level operations the Windows API offers and several subsystems need.
// Ok when the key exists; kNotFound when it does not.
platform::Status RegKeyExists(HKEY root, const WStringEx& key);
platform::Status RegCreateKey(HKEY root, const WStringEx& key);
// Deletes the key with everything below it; kNotFound when it did not exist. The
// root (an empty key) is never deleted (kInvalidArgument).
platform::Status RegDeleteKeyTree(HKEY root, const WStringEx& key);
// Values in enumeration (creation) order; kNotFound when the key is missing. `out`
// is emptied first.
platform::Status RegEnumValues(HKEY root, const WStringEx& key, std::vector<RegValueEntry>& out);
// Direct subkey names in enumeration order; kNotFound when the key is missing. `out`
// is emptied first.
platform::Status RegEnumSubkeys(HKEY root, const WStringEx& key, WStringList& out);

// Server data: REG_SZ items under product_key + "\HUB\ServerData" in HKEY_CURRENT_USER
// (kServerDataSubkey of registry_names.h).
// Nothing happens for an empty product key or name; an empty value deletes the item.
void SetServerDataValue(const WStringEx& product_key, const WStringEx& name,
                        const WStringEx& value);
// Empty for an empty product key.
WStringEx GetServerDataValue(const WStringEx& product_key, const WStringEx& name);
// "name=value" items joined by "&" in enumeration order, unescaped; REG_SZ only, other
// types skipped. Stops at the first item whose name or text exceeds 2047 characters
// (an item of another type: whose data exceeds 4096 bytes) and returns what came
// before. Empty for an empty product key or a missing key.
WStringEx GetServerDataQuery(const WStringEx& product_key);

}  // namespace MRTTAV
