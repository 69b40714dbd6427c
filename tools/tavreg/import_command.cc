// tavreg import: a Windows registry export file applied to the registry.
#include <fstream>
#include <sstream>

#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "tav/wstring_ex.h"
#include "tools/tavreg/commands.h"
#include "tools/tavreg/reg_file_parser.h"
#include "tools/tavreg/tavreg_texts.h"

namespace MRTTAV::tavreg {
namespace {

using platform::Status;
using platform::StatusCode;
using platform::RegistryStore;
using Kind = RegFileOperation::Kind;

// A file whose name is not UTF-8 (possible in another locale), read by its bytes
// as given; the system's reason is not at hand then.
bool ReadByNativeName(const std::string& file, std::string* bytes, std::string* reason) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  if (in) buffer << in.rdbuf();
  if (!in || in.bad()) {
    *reason = file + ": it cannot be read.";
    return false;
  }
  *bytes = buffer.str();
  return true;
}

// The whole file; false with `reason`, the line under the "Error opening the file"
// message: the file as given and the system's words ("a.reg: No such file or
// directory."), so that the reader knows which name to check and why.
bool ReadImportFile(const std::string& file, std::string* bytes, std::string* reason) {
  const std::wstring path = platform::FromNativePath(file);
  if (platform::NativePath(path) != file) return ReadByNativeName(file, bytes, reason);
  const platform::Status status = platform::ReadWholeFile(path, bytes);
  if (status.ok()) return true;
  // The platform says "open <path>: <why>"; the name is printed as given instead.
  const std::string& message = status.message();
  const size_t colon = message.rfind(": ");
  *reason = file + ": " + (colon == std::string::npos ? message : message.substr(colon + 2)) + ".";
  return false;
}

void ReportRefusedFile(Console& console, const std::string& file, const RegFileParseResult& result) {
  console.Err(std::wstring(kNotRegistryScript) + L"\n");
  // The file name goes out as given, whatever the locale makes of it.
  const std::wstring detail =
      result.error_line > 0 ? WStringEx::Format(kScriptErrorAtLine, L"", result.error_line, result.error)
                            : WStringEx::Format(kScriptError, L"", result.error);
  console.ErrRaw(file + platform::WideToNarrow(detail));
  console.Err(std::wstring(kNothingImported) + L"\n");
}

// A hive whose database cannot be used stops the import before anything is written.
Status CheckHives(const std::vector<RegFileOperation>& operations, platform::Hive* failed) {
  for (platform::Hive hive : {platform::Hive::kLocalMachine, platform::Hive::kCurrentUser}) {
    bool used = false;
    for (const RegFileOperation& operation : operations) used |= operation.key.hive == hive;
    if (!used) continue;
    std::vector<std::wstring> ignored;
    if (Status listed = RegistryStore::Of(hive).ListSubkeys(L"", &ignored);
        platform::IsUnusableHive(listed)) {
      *failed = hive;
      return listed;
    }
  }
  return Status();
}

Status Apply(const RegFileOperation& operation) {
  RegistryStore& store = RegistryStore::Of(operation.key.hive);
  const std::wstring& path = operation.key.path;
  Status status;
  switch (operation.kind) {
    case Kind::kCreateKey:
      return store.CreateKey(path);
    case Kind::kSetValue:
      return store.SetValue(path, operation.name, operation.type, operation.data);
    case Kind::kDeleteKey:
      status = store.DeleteKeyTree(path);
      break;
    case Kind::kDeleteValue:
      status = store.DeleteValue(path, operation.name);
      break;
  }
  // Deleting what is not there leaves the registry as the file wants it.
  return status.code() == StatusCode::kNotFound ? Status() : status;
}

}  // namespace

int RunImport(const CommandLine& command, Console& console) {
  std::string bytes, reason;
  if (!ReadImportFile(command.file, &bytes, &reason)) {
    console.Err(std::wstring(kFileOpenError) + L"\n");
    console.ErrRaw(reason);
    return 1;
  }
  const RegFileParseResult parsed = ParseRegFile(bytes);
  if (!parsed.ok) {
    ReportRefusedFile(console, command.file, parsed);
    return 1;
  }
  platform::Hive failed = platform::Hive::kLocalMachine;
  if (Status usable = CheckHives(parsed.operations, &failed); !usable.ok()) {
    return ReportStatus(console, usable, failed);
  }
  for (const RegFileOperation& operation : parsed.operations) {
    const Status status = Apply(operation);
    if (!status.ok()) return ReportStatus(console, status, operation.key.hive);
  }
  return ReportSuccess(console);
}

}  // namespace MRTTAV::tavreg
