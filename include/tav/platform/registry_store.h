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
// Failures: a missing database makes reads answer kNotFound (the hive is empty)
// without creating anything; only writes create the database and its folder. A
// database that cannot be opened, read or written (permissions, a directory in its
// place, garbage bytes, a path too long for the platform) answers kUnavailable to
// reads and writes and is never overwritten. Nothing throws or logs; a failure's
// reason (SQLite's or the system's text) comes with the result, for the caller's log.
//
// Opening a database and committing a write go through the platform's file system
// seam (framework/platform/file_system.h), where a test can fail one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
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

enum class RegStatus {
  kOk,
  kNotFound,         // key or value missing (also: the database does not exist yet)
  kUnavailable,      // the database cannot be opened, read or written
  kInvalidArgument,  // a name or path Windows would refuse
};

// A registry call's outcome: the RegStatus a caller acts on and, when the database
// could not be used, why. Converts from and to RegStatus, so that code acting on the
// status alone reads as it would with the bare enum.
class RegResult {
 public:
  RegResult(RegStatus status = RegStatus::kOk) : status_(status) {}  // NOLINT: implicit
  RegResult(RegStatus status, Status reason) : status_(status), reason_(std::move(reason)) {}
  operator RegStatus() const { return status_; }  // NOLINT: implicit

  RegStatus status() const { return status_; }
  bool ok() const { return status_ == RegStatus::kOk; }
  // The reason of a kUnavailable result ("open database /a/HKCU.db: file is not a
  // database"); ok when there is none to tell.
  const Status& reason() const { return reason_; }

 private:
  RegStatus status_;
  Status reason_;
};

std::ostream& operator<<(std::ostream& out, RegStatus status);
std::ostream& operator<<(std::ostream& out, const RegResult& result);

class RegistryStore {
 public:
  // The store of a hive; it follows the current locations (TAV_ROOT or the standard
  // places) on every call. Lives until the process ends.
  static RegistryStore& Of(Hive hive);

  // The root ("") exists unless the database is unavailable.
  bool KeyExists(const std::wstring& path);
  // Creates the key and every missing key above it; kOk when it exists afterwards.
  RegResult CreateKey(const std::wstring& path);
  // Deletes the key with all its subkeys and values. kNotFound when missing; the
  // root cannot be deleted (kInvalidArgument).
  RegResult DeleteKeyTree(const std::wstring& path);

  // kNotFound when the key or the value is missing; `out` is untouched then.
  RegResult GetValue(const std::wstring& path, const std::wstring& name, RegValue* out);
  // Writes a value, creating the key (and the keys above it) when `create_key` is
  // set; without it a missing key gives kNotFound.
  RegResult SetValue(const std::wstring& path, const std::wstring& name, uint32_t type,
                     const std::vector<uint8_t>& data, bool create_key = true);
  // kNotFound when the key or the value is missing. Never creates the key.
  RegResult DeleteValue(const std::wstring& path, const std::wstring& name);

  // Direct subkey names (case preserved) in case-insensitive order. kNotFound when
  // the key is missing. `names` is replaced.
  RegResult ListSubkeys(const std::wstring& path, std::vector<std::wstring>* names);
  // Values in creation order. kNotFound when the key is missing. `values` is replaced.
  RegResult ListValues(const std::wstring& path, std::vector<RegValue>* values);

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
