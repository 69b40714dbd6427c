#include "framework/tracking/file_tracker.h"

#include <random>
#include <string>
#include <utility>

#include "framework/core/tav_core.h"
#include "framework/infra/file_version.h"
#include "framework/infra/xml_escape.h"
#include "framework/platform/clock.h"
#include "framework/platform/locations.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kChecksumFormat[] = L"%x";
constexpr wchar_t kScrambledByteFormat[] = L"%02X";
constexpr wchar_t kPathSeparator = L'/';

WStringEx JoinPath(const WStringEx& folder, const WStringEx& fileName) {
  if (folder.empty() || folder.back() == kPathSeparator) return folder + fileName;
  return folder + kPathSeparator + fileName;
}

WStringEx DefaultExecutablePath() { return WStringEx(platform::ExecutablePath()); }

WStringEx ScrambledProperty(uint8_t key, const wchar_t* name, const WStringEx& value) {
  return WStringEx::Format(kPropertyTemplate, key, ScrambleText(name, key),
                           ScrambleText(value, key));
}

}  // namespace

WStringEx ScrambleText(const WStringEx& text, uint8_t key) {
  const std::string bytes = text.Upper().ToUtf8();
  WStringEx scrambled;
  scrambled.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    scrambled += WStringEx::Format(kScrambledByteFormat, static_cast<uint8_t>(byte) ^ key);
  }
  return scrambled;
}

uint8_t TimeSeededKey() {
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(platform::NowSeconds()));
  return static_cast<uint8_t>(generator() & 0xFF);
}

TrackedFileInfo ReadTrackedFile(const WStringEx& folder, const WStringEx& fileName) {
  TrackedFileInfo info{folder, fileName, WStringEx(), WStringEx()};
  const WStringEx path = JoinPath(folder, fileName);
  wchar_t version[kFileVersionCapacity] = {};
  size_t capacity = kFileVersionCapacity;
  if (GetFileVersionString(path, version, capacity)) info.version = version;
  uint32_t checksum = 0;
  if (GetFileChecksum(path, checksum)) info.checksum = WStringEx::Format(kChecksumFormat, checksum);
  return info;
}

CFileTracker::CFileTracker() : CFileTracker(nullptr, nullptr) {}

CFileTracker::CFileTracker(ExecutablePathSource executablePath, KeySource key)
    : executable_path_(executablePath ? std::move(executablePath) : DefaultExecutablePath),
      key_(key ? std::move(key) : TimeSeededKey) {}

CFileTracker::~CFileTracker() = default;

void CFileTracker::SetProductContext(CTAVPrivilegeCore* context) { context_ = context; }

void CFileTracker::Reset() {}

std::vector<TrackedFileInfo> CFileTracker::ReadFileList() const {
  std::vector<TrackedFileInfo> files;
  WTAVCoreBase* main = context_ != nullptr ? context_->GetMainCore() : nullptr;
  if (main == nullptr) return files;
  files.push_back(ReadTrackedFile(main->GetModuleFolder(), kKVOClientFileName));
  const WStringEx executable = executable_path_();
  const int slash = executable.ReverseFind(kPathSeparator);
  if (slash >= 0) {
    files.push_back(ReadTrackedFile(executable.Left(static_cast<size_t>(slash)),
                                    executable.Mid(static_cast<size_t>(slash) + 1)));
  }
  files.push_back(ReadTrackedFile(main->GetModuleFolder(), main->GetLibraryName()));
  if (WTAVCoreMap* map = context_->GetCoreMap()) {
    for (WTAVCoreBase* product : map->GetProductCores()) {
      files.push_back(ReadTrackedFile(product->GetModuleFolder(), product->GetLibraryName()));
    }
  }
  return files;
}

WStringEx CFileTracker::GetFileInfoManifest() {
  WStringEx entries;
  for (const TrackedFileInfo& file : ReadFileList()) {
    entries += WStringEx::Format(kFileInfoTemplate, XmlEscape(file.fileName),
                                 XmlEscape(file.version), XmlEscape(file.checksum));
  }
  return WStringEx::Format(kFileInfoManifestTemplate, entries);
}

void CFileTracker::GetRequestPart(WStringEx& out) {
  WStringEx bags;
  for (const TrackedFileInfo& file : ReadFileList()) {
    const uint8_t key = key_();
    bags += WStringEx::Format(kPropertyBagTemplate,
                              ScrambledProperty(key, kFileNameProperty, file.fileName) +
                                  ScrambledProperty(key, kVersionProperty, file.version) +
                                  ScrambledProperty(key, kChecksumProperty, file.checksum));
  }
  out = WStringEx::Format(kFileTrackingPartTemplate, bags);
}

WStringEx CFileTracker::GetRequestPart() {
  WStringEx part;
  GetRequestPart(part);
  return part;
}

}  // namespace MRTTAV
