// The registry, kept in one SQLite database per hive.
//
// Keys have case-insensitive, case-preserving names; key paths are relative to the
// hive root and use backslashes ("Software\Mirat\TAV"); an empty path is the root.
// Subkeys enumerate in case-insensitive name order, values in creation order (a
// rewritten value keeps its place). Value names are case-insensitive too; the empty
// name is the key's default value. Data is raw bytes as Windows stores it: text
// types hold UTF-16LE without terminator, REG_DWORD 4 little-endian bytes, REG_QWORD 8.
//
// Each process keeps one connection per hive, opened on first use and shared by its
// threads; when TAV_ROOT changes the next call opens the database of the new place.
// Any number of processes may read and write at once (WAL journal, busy timeout).
// A database that is missing, unreadable or corrupt makes reads answer "missing"
// and writes answer false; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct RegValue {
  std::wstring name;  // as first written (case preserved)
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

enum class RegStatus {
  kOk,
  kNotFound,      // key or value missing
  kUnavailable,   // the database cannot be opened, read or written
  kInvalidArgument,
};

class RegistryStore {
 public:
  // The store of a hive for the current locations (TAV_ROOT or the standard places).
  static RegistryStore& Of(Hive hive);

  bool KeyExists(const std::wstring& path);
  // Creates the key and every missing key above it.
  RegStatus CreateKey(const std::wstring& path);
  // Deletes the key with all its subkeys and values. kNotFound when missing.
  RegStatus DeleteKeyTree(const std::wstring& path);

  // kNotFound when the key or the value is missing.
  RegStatus GetValue(const std::wstring& path, const std::wstring& name, RegValue* out);
  // Writes a value, creating the key (and the keys above it) when `create_key` is
  // set; without it a missing key gives kNotFound.
  RegStatus SetValue(const std::wstring& path, const std::wstring& name, uint32_t type,
                     const std::vector<uint8_t>& data, bool create_key = true);
  RegStatus DeleteValue(const std::wstring& path, const std::wstring& name);

  // Direct subkey names in case-insensitive order. kNotFound when the key is missing.
  RegStatus ListSubkeys(const std::wstring& path, std::vector<std::wstring>* names);
  // Values in creation order. kNotFound when the key is missing.
  RegStatus ListValues(const std::wstring& path, std::vector<RegValue>* values);

  // Path of the database file this store currently uses.
  std::wstring DatabasePath() const;

  class Impl;
  explicit RegistryStore(Hive hive);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

 private:
  Impl* impl_;
};

}  // namespace MRTTAV::platform
