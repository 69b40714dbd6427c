#include "framework/retrieval/extraction/content_files.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "framework/base/guarded_call.h"
#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/platform/files.h"
#include "tav/platform/signing.h"
#include "framework/platform/files/output_file.h"
#include "framework/platform/net/transfer_cancellation.h"
#include "framework/cache/local_path.h"
#include "framework/cache/message_walk.h"
#include "framework/transport/download_file.h"
#include "framework/transport/exchange_limits.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"

namespace MRTTAV {
namespace {

constexpr ElementName kContentsElementName = {kContentsElement, L""};
constexpr ElementName kContentElementName = {kContentElement, L""};

// Creates the parent folder of a file, remembering the folders already made so
// that a thousand files in one folder cost one check. What is remembered stays
// bounded: a response of 100,000 messages, each in its own folder, would keep
// every path; a folder forgotten costs one more check.
platform::Status CreateParentFolder(const WStringEx& path, std::unordered_set<std::wstring>& made) {
  constexpr size_t kFoldersRemembered = 1024;
  const size_t slash = path.rfind(L'/');
  if (slash == WStringEx::npos || slash == 0) return platform::Status();
  std::wstring parent = path.substr(0, slash);
  if (made.count(parent) != 0) return platform::Status();
  if (platform::Status created = CreateFolderTree(parent); !created.ok()) return created;
  if (made.size() >= kFoldersRemembered) made.clear();
  made.insert(std::move(parent));
  return platform::Status();
}

// The folder joined with the local path; logs and gives false when the path
// would leave the folder.
bool ResolveOrRefuse(const WStringEx& folder, const WStringEx& local_path, WStringEx& path) {
  if (JoinLocalPath(folder, local_path, path)) return true;
  CTAVLogger::Log(WStringEx::Format(kRefusedLocalPathLog, local_path), 0);
  return false;
}

platform::Status WriteContentFile(const WStringEx& path, std::string_view bytes) {
  platform::OutputFile file;
  if (!file.Create(path)) {
    // A read-only file left by an earlier retrieval is replaced like any other.
    if (!platform::ClearReadOnly(path).ok() || !file.Create(path)) return file.error();
  }
  return file.Append(bytes) ? platform::Status() : file.error();
}

// One content element; false only when its file could not be written, and
// `failure` then says why.
bool WriteContent(XmlNode content, const WStringEx& folder, ListedDownloads* downloads,
                  std::unordered_set<std::wstring>& folders_made, WStringEx& failure) {
  const WStringEx local_path = content.GetAttribute(kLocalPathAttribute);
  if (local_path.empty()) return true;
  WStringEx path;
  if (!ResolveOrRefuse(folder, local_path, path)) return true;
  const std::string bytes = content.TextUtf8();
  // Content already written (its text emptied) needs no folder either.
  if (bytes.empty()) return true;
  if (downloads != nullptr && downloads->Lists(path)) downloads->Wait();
  platform::Status written = CreateParentFolder(path, folders_made);
  if (written.ok()) written = WriteContentFile(path, bytes);
  if (!written.ok()) {
    failure = WStringEx::FromUtf8(written.message());
    return false;
  }
  content.SetText(L"");
  return true;
}

}  // namespace

InlineContentWriter::InlineContentWriter(const WStringEx& folder, ListedDownloads* downloads)
    : folder_(folder), downloads_(downloads) {}

bool InlineContentWriter::Write(XmlNode message) {
  bool all_written = true;
  // ".//contents/content", walked: one XPath per message costs more than the
  // few elements of a message.
  for (XmlNode content : SelectMessageElements(message, kContentsElementName, kContentElementName)) {
    WStringEx failure;
    if (WriteContent(content, folder_, downloads_, folders_made_, failure)) continue;
    all_written = false;
    // The first failure is logged: on a full disk every later file fails alike.
    if (!failure_.empty()) continue;
    failure_ = failure;
    CTAVLogger::Log(WStringEx(kFileNotWrittenLog) + failure, 0);
  }
  return all_written;
}

bool WriteInlineContent(const std::vector<XmlNode>& messages, const WStringEx& folder,
                        WStringEx* failure) {
  InlineContentWriter writer(folder);
  bool all_written = true;
  for (XmlNode message : messages) {
    if (!writer.Write(message)) all_written = false;
  }
  if (failure != nullptr) *failure = writer.failure();
  return all_written;
}

namespace {

// The download elements from `first` up to (not including) `end` as data; a
// refused local path is logged and left out.
std::vector<ListedDownloads::Entry> ReadEntries(const std::vector<XmlNode>& downloads,
                                                size_t first, size_t end,
                                                const WStringEx& folder) {
  std::vector<ListedDownloads::Entry> entries;
  entries.reserve(end - first);
  const bool need_hash = CurrentExchangeLimits().downloads_need_signed_hash;
  for (size_t i = first; i < end; ++i) {
    const XmlNode download = downloads[i];
    const WStringEx local_path = download.GetAttribute(kLocalPathAttribute);
    if (local_path.empty()) continue;
    WStringEx destination;
    if (!ResolveOrRefuse(folder, local_path, destination)) continue;
    const WStringEx url = download.GetAttribute(kUrlAttribute);
    std::string sha256;
    if (need_hash && !url.empty() &&
        (!platform::HexDecode(WStringEx(download.GetAttribute(kSha256Attribute)).ToUtf8(),
                              &sha256) ||
         sha256.size() != platform::kSha256Size)) {
      // Its bytes would be authenticated by nothing.
      CTAVLogger::Log(WStringEx(kUnsignedDownloadLog) + url, 0);
      continue;
    }
    entries.push_back({url.ToUtf8(), destination.ToUtf8(), false, std::move(sha256)});
  }
  return entries;
}

// Downloads a batch; every file's parent folder is there afterwards, whatever
// became of the file.
void DownloadBatch(const std::vector<FileDownload>& files, int max_parallel,
                   std::unordered_set<std::wstring>& folders_made) {
  const std::vector<bool> fetched = DownloadFiles(files, max_parallel);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!fetched[i]) CreateParentFolder(files[i].local_path, folders_made);
  }
}

// Downloads the files of `entries`, in batches, and makes their parent folders.
void Download(const std::vector<ListedDownloads::Entry>& entries,
              std::unordered_set<std::wstring>& folders_made) {
  try {
    const int max_parallel = CurrentExchangeLimits().max_host_connections;
    // The downloads go out in batches: a response of 100,000 messages would
    // otherwise hold a request, an answer and their paths for every file at once,
    // beside the documents. The connections stay alive from one batch to the next.
    // A folder is made as its file is written: made first, a thousand folders
    // would hold back the first request.
    std::vector<FileDownload> files;
    files.reserve(std::min(entries.size(), kDownloadBatch));
    for (const ListedDownloads::Entry& entry : entries) {
      WStringEx destination = WStringEx::FromUtf8(entry.destination);
      if (entry.url.empty()) {
        CreateParentFolder(destination, folders_made);
        continue;
      }
      FileDownload file;
      file.url = WStringEx::FromUtf8(entry.url);
      file.local_path = std::move(destination);
      file.unconditional = entry.unconditional;
      file.make_folder = true;
      file.expected_sha256 = entry.sha256;
      files.push_back(std::move(file));
      if (files.size() == kDownloadBatch) {
        DownloadBatch(files, max_parallel, folders_made);
        files.clear();
      }
    }
    if (!files.empty()) DownloadBatch(files, max_parallel, folders_made);
  } catch (const std::exception& failure) {
    // Failures are ignored: the next retrieval asks again.
    LogStoppedException(L"Downloading the listed files", failure);
  } catch (...) {
    LogStoppedException(L"Downloading the listed files");
  }
}

}  // namespace

void DownloadListedFiles(const std::vector<XmlNode>& downloads, const WStringEx& folder) {
  // Read a batch at a time: the elements are there already, their copies need
  // not be all at once.
  std::unordered_set<std::wstring> folders_made;
  for (size_t first = 0; first < downloads.size(); first += kDownloadBatch) {
    const size_t end = std::min(downloads.size(), first + kDownloadBatch);
    Download(ReadEntries(downloads, first, end, folder), folders_made);
  }
}

ListedDownloads::ListedDownloads(const std::vector<XmlNode>& downloads, const WStringEx& folder,
                                 bool new_folder)
    : entries_(ReadEntries(downloads, 0, downloads.size(), folder)),
      limits_(CurrentExchangeLimits()),
      cancellation_(platform::CurrentTransferCancellation()) {
  for (Entry& entry : entries_) {
    if (entry.url.empty()) continue;
    // A file named again asks with the date its first download gave it (as does,
    // now and then, one whose path shares a hash with another's).
    const bool first = destinations_.insert(std::hash<std::string>{}(entry.destination)).second;
    entry.unconditional = new_folder && first;
  }
  if (entries_.empty()) return;
  try {
    thread_ = std::thread([this] {
      const ScopedExchangeLimits limits(limits_);
      std::optional<platform::ScopedTransferCancellation> watch;
      if (cancellation_ != nullptr) watch.emplace(*cancellation_);
      std::unordered_set<std::wstring> folders_made;
      Download(entries_, folders_made);
    });
  } catch (const std::exception&) {
    // No thread to spare (std::system_error), or no memory for one: they are
    // downloaded now instead.
    std::unordered_set<std::wstring> folders_made;
    Download(entries_, folders_made);
  }
}

void ListedDownloads::Wait() {
  if (thread_.joinable()) thread_.join();
}

bool ListedDownloads::Lists(const WStringEx& path) const {
  return destinations_.count(std::hash<std::string>{}(path.ToUtf8())) != 0;
}

}  // namespace MRTTAV
