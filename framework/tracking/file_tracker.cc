#include "framework/tracking/file_tracker.h"

#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "framework/base/file_version.h"
#include "framework/base/xml_escape.h"
#include "tav/platform/clock.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "framework/names/file_names.h"
#include "framework/names/request_templates.h"
#include "tav/platform/mutex.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kChecksumFormat[] = L"%x";
constexpr wchar_t kScrambledByteFormat[] = L"%02X";
constexpr wchar_t kPathSeparator = L'/';
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// How long ago a file must have last changed for what was read from it to be
// remembered.
constexpr int64_t kSettledSeconds = 2;

WStringEx JoinPath(const WStringEx& folder, const WStringEx& file_name) {
  if (folder.empty() || folder.back() == kPathSeparator) return folder + file_name;
  return folder + kPathSeparator + file_name;
}

WStringEx DefaultExecutablePath() { return WStringEx(platform::ExecutablePath()); }

// Version and checksum of the files read so far in this process, each with the
// state of the file it was read from. The request part and the manifest read the
// same files within moments, and the checksum reads a whole file. Guarded by
// its mutex; bounded, as paths come and go with the product contexts.
class ReadFileCache {
 public:
  struct Entry {
    platform::FileInfo state;
    WStringEx version;
    WStringEx checksum;
  };

  static ReadFileCache& Get() {
    static ReadFileCache* cache = new ReadFileCache();  // never destroyed: any thread may read
    return *cache;
  }

  std::optional<Entry> Find(const WStringEx& path, const platform::FileInfo& state)
      EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    auto found = entries_.find(path);
    if (found == entries_.end() || !Same(found->second.state, state)) return std::nullopt;
    return found->second;
  }

  void Store(const WStringEx& path, Entry entry) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (entries_.size() >= kMaxEntries && entries_.count(path) == 0) entries_.clear();
    entries_[path] = std::move(entry);
  }

  // The same file, unchanged since: nothing can set the change time back.
  static bool Same(const platform::FileInfo& a, const platform::FileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed_ns == b.changed_ns;
  }

 private:
  static constexpr size_t kMaxEntries = 64;
  platform::Mutex mutex_;
  std::map<WStringEx, Entry> entries_ GUARDED_BY(mutex_);
};

// The state of a regular file at `path`; nothing for anything else.
std::optional<platform::FileInfo> RegularFileState(const WStringEx& path) {
  platform::FileInfo state;
  if (!platform::GetFileInfo(path, &state) || state.kind != platform::EntryKind::kFile) {
    return std::nullopt;
  }
  return state;
}

void ReadVersionAndChecksum(const WStringEx& path, TrackedFileInfo& info) {
  wchar_t version[kTextCapacity] = {};
  size_t capacity = kTextCapacity;
  if (GetFileVersionString(path, version, capacity)) info.version = version;
  uint32_t checksum = 0;
  if (GetFileChecksum(path, checksum)) info.checksum = WStringEx::Format(kChecksumFormat, checksum);
}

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

TrackedFileInfo ReadTrackedFile(const WStringEx& folder, const WStringEx& file_name) {
  TrackedFileInfo info{folder, file_name, WStringEx(), WStringEx()};
  const WStringEx path = JoinPath(folder, file_name);
  const std::optional<platform::FileInfo> before = RegularFileState(path);
  if (!before) {
    ReadVersionAndChecksum(path, info);  // nothing to remember it by
    return info;
  }
  ReadFileCache& cache = ReadFileCache::Get();
  if (std::optional<ReadFileCache::Entry> known = cache.Find(path, *before)) {
    info.version = known->version;
    info.checksum = known->checksum;
    return info;
  }
  const int64_t started = platform::NowSeconds();
  ReadVersionAndChecksum(path, info);
  // Remembered only when the file did not change while it was read, and its
  // last change lies well before the read: a change made later, even within
  // the file system's time-stamp granularity, then always shows as a new change
  // time (the way a file written moments ago could not be told from itself).
  const std::optional<platform::FileInfo> after = RegularFileState(path);
  if (after && ReadFileCache::Same(*before, *after) &&
      after->changed_ns / kNanosecondsPerSecond + kSettledSeconds <= started) {
    cache.Store(path, {*after, info.version, info.checksum});
  }
  return info;
}

CFileTracker::CFileTracker() : CFileTracker(nullptr, nullptr) {}

CFileTracker::CFileTracker(ExecutablePathSource executable_path, KeySource key)
    : executable_path_(executable_path ? std::move(executable_path) : DefaultExecutablePath),
      key_(key ? std::move(key) : TimeSeededKey) {}

CFileTracker::~CFileTracker() = default;

void CFileTracker::SetProductList(ProductListSource products) { products_ = std::move(products); }

void CFileTracker::Reset() {}

std::vector<TrackedFileInfo> CFileTracker::ReadFileList() const {
  std::vector<TrackedFileInfo> files;
  if (!products_) return files;
  const std::vector<TrackedProduct> products = products_();
  if (products.empty()) return files;
  const TrackedProduct& main = products.front();
  files.push_back(ReadTrackedFile(main.module_folder, kKVOClientFileName));
  const WStringEx executable = executable_path_();
  const int slash = executable.ReverseFind(kPathSeparator);
  if (slash >= 0) {
    files.push_back(ReadTrackedFile(executable.Left(static_cast<size_t>(slash)),
                                    executable.Mid(static_cast<size_t>(slash) + 1)));
  }
  for (const TrackedProduct& product : products) {
    files.push_back(ReadTrackedFile(product.module_folder, product.library_name));
  }
  return files;
}

WStringEx CFileTracker::GetFileInfoManifest() {
  WStringEx entries;
  for (const TrackedFileInfo& file : ReadFileList()) {
    entries += WStringEx::Format(kFileInfoTemplate, XmlEscape(file.file_name),
                                 XmlEscape(file.version), XmlEscape(file.checksum));
  }
  return WStringEx::Format(kFileInfoManifestTemplate, entries);
}

void CFileTracker::GetRequestPart(WStringEx& out) {
  WStringEx bags;
  for (const TrackedFileInfo& file : ReadFileList()) {
    const uint8_t key = key_();
    bags += WStringEx::Format(kPropertyBagTemplate,
                              ScrambledProperty(key, kFileNameProperty, file.file_name) +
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
