// tavreg add and tavreg delete.
//
// Without /f a command that would overwrite or delete something asks first
// (Console::Confirm); one that only creates never asks.
#include "tools/tavreg/commands.h"

#include "tav/wstring_ex.h"
#include "tools/tavreg/tavreg_texts.h"
#include "tools/tavreg/value_data.h"

namespace MRTTAV::tavreg {
namespace {

using platform::Status;
using platform::StatusCode;
using platform::RegValue;
using platform::RegistryStore;

// The empty value name is the default value; prompts show its display name instead of nothing.
std::wstring DisplayName(const std::wstring& value_name) {
  return value_name.empty() ? std::wstring(kDefaultValueName) : value_name;
}

// The data is parsed before the store is touched, so bad data is refused without asking or reading
// anything.
int AddValue(RegistryStore& store, const CommandLine& command, Console& console) {
  const std::wstring& name = *command.value_name;
  const std::wstring text = command.data.value_or(L"");
  const std::optional<Bytes> data = ParseData(command.type, text, command.separator);
  if (!data) {
    console.Err(WStringEx::Format(kInvalidData, TypeName(command.type), text) + L"\n");
    return 1;
  }
  // Only without /f is the existing value probed: found means ask, kNotFound means a plain create
  // with no question, any other status is a store failure and stops here.
  if (!command.force) {
    RegValue existing;
    const Status status = store.GetValue(command.key.path, name, &existing);
    if (status.ok()) {
      if (!console.Confirm(WStringEx::Format(kAskOverwriteValue, DisplayName(name)))) {
        return ReportCanceled(console);
      }
    } else if (status.code() != StatusCode::kNotFound) {
      return ReportStatus(console, status, command.key.hive);
    }
  }
  const Status status = store.SetValue(command.key.path, name, command.type, *data);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  return ReportSuccess(console);
}

// The lookup runs even with /f, so a missing value is reported as not found instead of being
// silently deleted.
int DeleteValue(RegistryStore& store, const CommandLine& command, Console& console) {
  const std::wstring& name = *command.value_name;
  RegValue existing;
  Status status = store.GetValue(command.key.path, name, &existing);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  if (!command.force &&
      !console.Confirm(WStringEx::Format(kAskDeleteValue, DisplayName(name)))) {
    return ReportCanceled(console);
  }
  status = store.DeleteValue(command.key.path, name);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  return ReportSuccess(console);
}

// The values are listed before asking, so a missing key fails without a prompt; values added after
// this listing are not deleted.
int DeleteAllValues(RegistryStore& store, const CommandLine& command, Console& console) {
  std::vector<RegValue> values;
  Status status = store.ListValues(command.key.path, &values);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  if (!command.force &&
      !console.Confirm(WStringEx::Format(kAskDeleteAllValues, FullKeyName(command.key)))) {
    return ReportCanceled(console);
  }
  // The loop stops at the first real failure, and the values already deleted stay deleted.
  for (const RegValue& value : values) {
    status = store.DeleteValue(command.key.path, value.name);
    // Another process may have deleted it meanwhile; the result is the same.
    if (!status.ok() && status.code() != StatusCode::kNotFound) {
      return ReportStatus(console, status, command.key.hive);
    }
  }
  return ReportSuccess(console);
}

int DeleteKey(RegistryStore& store, const CommandLine& command, Console& console) {
  // Listing tells a missing key from a database that cannot be read.
  std::vector<std::wstring> subkeys;
  Status status = store.ListSubkeys(command.key.path, &subkeys);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  if (!command.force &&
      !console.Confirm(WStringEx::Format(kAskDeleteKey, FullKeyName(command.key)))) {
    return ReportCanceled(console);
  }
  status = store.DeleteKeyTree(command.key.path);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  return ReportSuccess(console);
}

}  // namespace

// Without a value name the key is only created, which overwrites nothing and so never asks.
int RunAdd(const CommandLine& command, Console& console) {
  RegistryStore& store = RegistryStore::Of(command.key.hive);
  if (command.value_name) return AddValue(store, command, console);
  const Status status = store.CreateKey(command.key.path);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  return ReportSuccess(console);
}

// Validate allows at most one of /va, /v and /ve, so no more than one of these branches can apply;
// with none set the whole key tree is deleted.
int RunDelete(const CommandLine& command, Console& console) {
  RegistryStore& store = RegistryStore::Of(command.key.hive);
  if (command.all_values) return DeleteAllValues(store, command, console);
  if (command.value_name) return DeleteValue(store, command, console);
  return DeleteKey(store, command, console);
}

}  // namespace MRTTAV::tavreg
