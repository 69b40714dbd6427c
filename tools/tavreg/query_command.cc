// tavreg query: the output of the Windows `reg query`.
//
//   <empty line>
//   HKEY_LOCAL_MACHINE\SOFTWARE\Mirat
//       Name    REG_SZ    text
//   <empty line>
//   HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Sub
//
// With /s every key of the tree is a block of its name, its values and an empty
// line, in depth-first order; with /s and /v (or /ve) only the keys holding that
// value are printed, followed by "End of search: N match(es) found.".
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

std::wstring ValueLine(const RegValue& value, const std::wstring& separator) {
  const std::wstring name = value.name.empty() ? std::wstring(kDefaultValueName) : value.name;
  return L"    " + name + L"    " + TypeName(value.type) + L"    " +
         FormatData(value.type, value.data, separator) + L"\n";
}

// Appends the block of `key` and of every key below it. A subkey that vanishes
// while the tree is walked (another process deleted it) is skipped.
Status AppendTree(RegistryStore& store, const KeyName& key, const std::wstring& separator,
                     std::wstring* out) {
  std::vector<RegValue> values;
  std::vector<std::wstring> subkeys;
  Status status = store.ListValues(key.path, &values);
  if (status.ok()) status = store.ListSubkeys(key.path, &subkeys);
  if (!status.ok()) return status;
  *out += FullKeyName(key) + L"\n";
  for (const RegValue& value : values) *out += ValueLine(value, separator);
  *out += L"\n";
  for (const std::wstring& subkey : subkeys) {
    status = AppendTree(store, SubKey(key, subkey), separator, out);
    if (!status.ok() && status.code() != StatusCode::kNotFound) return status;
  }
  return Status();
}

// Appends a block for each key of the tree that holds the value `name`.
Status AppendMatches(RegistryStore& store, const KeyName& key, const std::wstring& name,
                        const std::wstring& separator, int* matches, std::wstring* out) {
  std::vector<std::wstring> subkeys;
  Status status = store.ListSubkeys(key.path, &subkeys);
  if (!status.ok()) return status;
  RegValue value;
  status = store.GetValue(key.path, name, &value);
  if (status.ok()) {
    if (value.name.empty()) value.name = name;
    *out += FullKeyName(key) + L"\n" + ValueLine(value, separator) + L"\n";
    ++*matches;
  } else if (status.code() != StatusCode::kNotFound) {
    return status;
  }
  for (const std::wstring& subkey : subkeys) {
    status = AppendMatches(store, SubKey(key, subkey), name, separator, matches, out);
    if (!status.ok() && status.code() != StatusCode::kNotFound) return status;
  }
  return Status();
}

int QueryKey(RegistryStore& store, const CommandLine& command, Console& console) {
  std::vector<RegValue> values;
  std::vector<std::wstring> subkeys;
  Status status = store.ListValues(command.key.path, &values);
  if (status.ok()) status = store.ListSubkeys(command.key.path, &subkeys);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  std::wstring out = L"\n" + FullKeyName(command.key) + L"\n";
  for (const RegValue& value : values) out += ValueLine(value, command.separator);
  out += L"\n";
  for (const std::wstring& subkey : subkeys) out += FullKeyName(SubKey(command.key, subkey)) + L"\n";
  console.Out(out);
  return 0;
}

int QueryValue(RegistryStore& store, const CommandLine& command, Console& console) {
  RegValue value;
  const Status status = store.GetValue(command.key.path, *command.value_name, &value);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  if (value.name.empty()) value.name = *command.value_name;
  console.Out(L"\n" + FullKeyName(command.key) + L"\n" + ValueLine(value, command.separator) + L"\n");
  return 0;
}

int QueryTree(RegistryStore& store, const CommandLine& command, Console& console) {
  std::wstring out = L"\n";
  Status status;
  if (command.value_name) {
    int matches = 0;
    status = AppendMatches(store, command.key, *command.value_name, command.separator, &matches, &out);
    if (status.ok() && matches == 0) status = Status::NotFound("no match");
    out += WStringEx::Format(kEndOfSearch, matches) + L"\n";
  } else {
    status = AppendTree(store, command.key, command.separator, &out);
  }
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);
  console.Out(out);
  return 0;
}

}  // namespace

int RunQuery(const CommandLine& command, Console& console) {
  RegistryStore& store = RegistryStore::Of(command.key.hive);
  if (command.recurse) return QueryTree(store, command, console);
  if (command.value_name) return QueryValue(store, command, console);
  return QueryKey(store, command, console);
}

}  // namespace MRTTAV::tavreg
