#include "framework/retrieval/extraction/content_files.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/platform/files.h"
#include "framework/platform/files/output_file.h"
#include "framework/store/local_path.h"
#include "framework/store/message_walk.h"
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
bool CreateParentFolder(const WStringEx& path, std::unordered_set<std::wstring>& made) {
  constexpr size_t kFoldersRemembered = 1024;
  const size_t slash = path.rfind(L'/');
  if (slash == WStringEx::npos || slash == 0) return true;
  std::wstring parent = path.substr(0, slash);
  if (made.count(parent) != 0) return true;
  if (!CreateFolderTree(parent)) return false;
  if (made.size() >= kFoldersRemembered) made.clear();
  made.insert(std::move(parent));
  return true;
}

// The folder joined with the local path; logs and gives false when the path
// would leave the folder.
bool ResolveOrRefuse(const WStringEx& folder, const WStringEx& local_path, WStringEx& path) {
  if (JoinLocalPath(folder, local_path, path)) return true;
  CTAVLogger::Log(WStringEx::Format(kRefusedLocalPathLog, local_path), 0);
  return false;
}

bool WriteContentFile(const WStringEx& path, std::string_view bytes) {
  platform::OutputFile file;
  if (!file.Create(path)) {
    // A read-only file left by an earlier retrieval is replaced like any other.
    if (!platform::ClearReadOnly(path).ok() || !file.Create(path)) return false;
  }
  return file.Append(bytes);
}

// One content element; false only when its file could not be written.
bool WriteContent(XmlNode content, const WStringEx& folder,
                  std::unordered_set<std::wstring>& folders_made) {
  const WStringEx local_path = content.GetAttribute(kLocalPathAttribute);
  if (local_path.empty()) return true;
  WStringEx path;
  if (!ResolveOrRefuse(folder, local_path, path)) return true;
  const std::string bytes = WStringEx(content.Text()).ToUtf8();
  // Content already written (its text emptied) needs no folder either.
  if (bytes.empty()) return true;
  if (!CreateParentFolder(path, folders_made)) return false;
  if (!WriteContentFile(path, bytes)) return false;
  content.SetText(L"");
  return true;
}

}  // namespace

InlineContentWriter::InlineContentWriter(const WStringEx& folder) : folder_(folder) {}

bool InlineContentWriter::Write(XmlNode message) {
  bool all_written = true;
  // ".//contents/content", walked: one XPath per message costs more than the
  // few elements of a message.
  for (XmlNode content : SelectMessageElements(message, kContentsElementName, kContentElementName)) {
    if (!WriteContent(content, folder_, folders_made_)) all_written = false;
  }
  return all_written;
}

bool WriteInlineContent(const std::vector<XmlNode>& messages, const WStringEx& folder) {
  InlineContentWriter writer(folder);
  bool all_written = true;
  for (XmlNode message : messages) {
    if (!writer.Write(message)) all_written = false;
  }
  return all_written;
}

void DownloadListedFiles(const std::vector<XmlNode>& downloads, const WStringEx& folder) {
  std::unordered_set<std::wstring> folders_made;
  const int max_parallel = CurrentExchangeLimits().max_host_connections;
  // The downloads go out in batches: a response of 100,000 messages would
  // otherwise hold a request, an answer and their paths for every file at once,
  // beside the documents. The connections stay alive from one batch to the next.
  std::vector<FileDownload> files;
  files.reserve(std::min(downloads.size(), kDownloadBatch));
  for (XmlNode download : downloads) {
    const WStringEx url = download.GetAttribute(kUrlAttribute);
    const WStringEx local_path = download.GetAttribute(kLocalPathAttribute);
    if (local_path.empty()) continue;
    WStringEx destination;
    if (!ResolveOrRefuse(folder, local_path, destination)) continue;
    CreateParentFolder(destination, folders_made);
    if (url.empty()) continue;
    files.push_back({url, std::move(destination), false});
    if (files.size() == kDownloadBatch) {
      DownloadFiles(files, max_parallel);
      files.clear();
    }
  }
  if (!files.empty()) DownloadFiles(files, max_parallel);
}

}  // namespace MRTTAV
