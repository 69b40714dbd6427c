// tavreg export: a key tree written as a Windows registry export file.
#include <filesystem>
#include <fstream>
#include <random>

#include "tav/platform/text.h"
#include "tav/wstring_ex.h"
#include "tools/tavreg/commands.h"
#include "tools/tavreg/reg_file_writer.h"
#include "tools/tavreg/tavreg_texts.h"

namespace MRTTAV::tavreg {
namespace {

using platform::Status;
using platform::StatusCode;
using platform::RegistryStore;

// The sections of `key` and of every key below it, depth first. A subkey that
// vanishes while the tree is walked (another process deleted it) is left out.
Status CollectSections(RegistryStore& store, const KeyName& key,
                          std::vector<RegFileSection>* sections) {
  RegFileSection section;
  section.key_name = FullKeyName(key);
  std::vector<std::wstring> subkeys;
  Status status = store.ListValues(key.path, &section.values);
  if (status.ok()) status = store.ListSubkeys(key.path, &subkeys);
  if (!status.ok()) return status;
  sections->push_back(std::move(section));
  for (const std::wstring& subkey : subkeys) {
    status = CollectSections(store, SubKey(key, subkey), sections);
    if (!status.ok() && status.code() != StatusCode::kNotFound) return status;
  }
  return Status();
}

// Writes beside the file and renames over it, so that a failure leaves the old
// file (or none) and never half of the new one.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& bytes) {
  std::random_device random;
  std::filesystem::path temporary = path;
  temporary += platform::WideToUtf8(WStringEx::Format(L".tavreg-%08x", static_cast<uint32_t>(random())));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace

int RunExport(const CommandLine& command, Console& console) {
  RegistryStore& store = RegistryStore::Of(command.key.hive);
  std::vector<RegFileSection> sections;
  const Status status = CollectSections(store, command.key, &sections);
  if (!status.ok()) return ReportStatus(console, status, command.key.hive);

  const std::filesystem::path path(command.file);
  std::error_code error;
  if (std::filesystem::exists(path, error) && !command.force &&
      !console.Confirm(WStringEx::Format(kAskOverwriteFile, platform::NarrowToWide(command.file)))) {
    return ReportCanceled(console);
  }
  if (!WriteFileReplacing(path, EncodeUtf16LeWithBom(RegFileText(sections)))) {
    console.Err(std::wstring(kFileWriteError) + L"\n");
    return 1;
  }
  return ReportSuccess(console);
}

}  // namespace MRTTAV::tavreg
