// The registry, kept in one SQLite database per hive.
//
// Keys have case-insensitive, case-preserving names; key paths are relative to the
// hive root and use backslashes ("Software\Mirat\TAV"); an empty path is the root.
// Empty components are ignored, so a leading, trailing or doubled backslash names
// the same key as the clean path ("\Software\\Mirat\" is "Software\Mirat"): callers
// join a configured product key and a sub-key with "\" and must not land elsewhere.
// Case is folded by Unicode simple lower-case mapping (platform::ToLowerChar), the
// same in every process whatever its locale.
//
// Subkeys enumerate in case-insensitive name order (code-point order of the folded
// names), values in creation order (a rewritten value keeps its place and the case
// of its first name). Value names are case-insensitive too; the empty name is the
// key's default value. Data is raw bytes as Windows stores it: text types hold
// UTF-16LE without terminator, REG_DWORD 4 little-endian bytes, REG_QWORD 8.
//
// Names are checked as Windows checks them: a key name component of more than 255
// UTF-16 units, a value name of more than 16383, a path deeper than 512 keys or a
// name holding a NUL character gives kInvalidArgument and touches nothing.
//
// Each process keeps one connection per hive, opened on first use and shared by its
// threads; every call takes the store's mutex, so calls of one process run one at a
// time. When the database path changes (TAV_ROOT set or changed between calls) or
// the file is replaced, the next call opens the database now at that place; a forked
// child opens its own connection and leaves its parent's alone. Any number of
// processes may read and write at once: WAL journal, synchronous NORMAL, a busy
// timeout of 10 seconds, every write one BEGIN IMMEDIATE transaction.
//
// Failures: every call answers a Status. A missing key or value is kNotFound; a
// missing database makes reads answer kNotFound too (the hive is empty) without
// creating anything; only writes create the database and its folder. A database that
// cannot be opened, read or written (permissions, a directory in its place, garbage
// bytes, a full disk, a path too long for the platform) fails reads and writes with
// the code SQLite or the system gives (see IsUnusableHive) and is never overwritten.
// Nothing throws or logs; the status's message (SQLite's or the system's text) is for
// the caller's log.
//
// Opening a database and committing a write go through the registry's own file seam
// (framework/platform/registry/registry_files.h), where a test can fail one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

enum class Hive { kLocalMachine, kCurrentUser };

enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Limits Windows puts on names, in UTF-16 code units.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxKeyDepth = 512;

struct RegValue {
  std::wstring name;  // as first written (case preserved)
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// One subkey with its values, as ListSubkeyValues reads them.
struct RegSubkeyValues {
  std::wstring name;  // case preserved
  std::vector<RegValue> values;
};

// Whether a registry call failed because the hive's database could not be used
// (opened, read or written), rather than for a missing key or value (kNotFound) or a
// name Windows would refuse (kInvalidArgument). The code of such a failure says how
// (kPermission, kNoSpace, kCorrupt, kUnavailable for a busy or unplaceable hive, kIo),
// as SQLite or the system said it.
bool IsUnusableHive(const Status& status);

class RegistryStore {
 public:
  // The store of a hive; it follows the current locations (TAV_ROOT or the standard
  // places) on every call. Lives until the process ends.
  static RegistryStore& Of(Hive hive);

  // Ok when the key exists, kNotFound when it does not. The root ("") exists unless
  // the database is unusable.
  Status KeyExists(const std::wstring& path);
  // Creates the key and every missing key above it; ok when it exists afterwards.
  Status CreateKey(const std::wstring& path);
  // Deletes the key with all its subkeys and values. kNotFound when missing; the
  // root cannot be deleted (kInvalidArgument).
  Status DeleteKeyTree(const std::wstring& path);

  // kNotFound when the key or the value is missing; `out` is untouched then.
  Status GetValue(const std::wstring& path, const std::wstring& name, RegValue* out);
  // Writes a value, creating the key (and the keys above it) when `create_key` is
  // set; without it a missing key gives kNotFound.
  Status SetValue(const std::wstring& path, const std::wstring& name, uint32_t type,
                  const std::vector<uint8_t>& data, bool create_key = true);
  // kNotFound when the key or the value is missing. Never creates the key.
  Status DeleteValue(const std::wstring& path, const std::wstring& name);

  // Direct subkey names (case preserved) in case-insensitive order. kNotFound when
  // the key is missing. `names` is replaced.
  Status ListSubkeys(const std::wstring& path, std::vector<std::wstring>* names);
  // Values in creation order. kNotFound when the key is missing. `values` is replaced.
  Status ListValues(const std::wstring& path, std::vector<RegValue>* values);
  // The values of every direct subkey at once, for a caller about to read many of
  // them: subkeys in case-insensitive order, each with its values in no set order
  // (creation order would cost a sort); a subkey without values is left out. kNotFound when the key is missing.
  // `subkeys` is replaced.
  Status ListSubkeyValues(const std::wstring& path, std::vector<RegSubkeyValues>* subkeys);

  // Path of the database file for the current locations; empty when there is none
  // (no home folder for the current-user hive).
  std::wstring DatabasePath() const;

  class Impl;
  explicit RegistryStore(Hive hive);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace MRTTAV::platform
