// The files a response brings along with its messages: content carried inline
// in the documents, and files listed for download.
//
// Local paths are relative to the cache sub-folder the document is stored in
// ("\" stands for "/"). One that would leave the folder (absolute, or with a ".."
// part) is refused: logged at level 0 ("Error, local path outside the message
// folder refused: <path>"), nothing is written for it, and it does not count as a
// failure, so the rest of the response is still stored. Files are written
// without a sync to disk each: a retrieval writes many, and the next retrieval
// writes them again should a crash lose one.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/cache/xml_helpers.h"
#include "framework/transport/exchange_limits.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {
namespace platform {
class TransferCancellation;
}

class ListedDownloads;

// For every content element (".//contents/content") below each message: an
// empty `localpath` or an empty text counts as written; otherwise the parent
// folders of the file are created and the text is written to the file as UTF-8 (no byte-order mark, replacing what was there, a read-only file
// included) and the element's text is set empty. False when any file could not
// be written: the first one is logged ("Error, file could not be written: " and
// the system's reason) and its reason goes to `failure` (when given); the
// remaining content is written all the same.
bool WriteInlineContent(const std::vector<XmlNode>& messages, const WStringEx& folder,
                        WStringEx* failure = nullptr);

// The same one message at a time, for a caller that handles each message in one
// pass; the folders made are remembered from one message to the next.
// A file that `downloads` (null: none) also lists is written only once they are
// done, so that the inline text replaces the downloaded file as it always did.
class InlineContentWriter {
 public:
  explicit InlineContentWriter(const WStringEx& folder, ListedDownloads* downloads = nullptr);
  // False when a file of this message could not be written (the writer's first
  // such failure is logged); its other content is written all the same.
  bool Write(XmlNode message);
  // Why the first file that failed could not be written; empty while none has.
  const WStringEx& failure() const { return failure_; }

 private:
  WStringEx folder_;
  WStringEx failure_;
  ListedDownloads* downloads_;
  std::unordered_set<std::wstring> folders_made_;
};

// Fetches every file listed by the download elements (those ".//downloads/download"
// selects below a response's message document: `url` into `localpath`) with
// DownloadFiles, which asks the server whether an existing file changed, as many
// at once as the retrieval's exchange limits allow. Parent folders are created.
// Failures are ignored: the next retrieval asks again. The files go out in
// batches of at most kDownloadBatch, one after the other, in the listed order.
inline constexpr size_t kDownloadBatch = 512;
void DownloadListedFiles(const std::vector<XmlNode>& downloads, const WStringEx& folder);

// The same downloads on a thread of their own, while the caller stores the rest
// of the response: the entries are read here (no element crosses threads), and
// the thread keeps to the caller's exchange limits and watches its cancellation.
// Both sides may make the same folder at once; the one that finds it made takes
// it as made. The thread is joined by
// Wait, at the latest on destruction, so none outlives a retrieval; when it
// cannot start, the files are downloaded here, before the constructor returns.
// `new_folder`: the folder held nothing when this retrieval began to write, so a
// file in it is there only once this retrieval wrote it; a file's first download
// then does not look for an old one to ask about.
class ListedDownloads {
 public:
  ListedDownloads(const std::vector<XmlNode>& downloads, const WStringEx& folder,
                  bool new_folder);
  ~ListedDownloads() { Wait(); }
  ListedDownloads(const ListedDownloads&) = delete;
  ListedDownloads& operator=(const ListedDownloads&) = delete;

  // Returns once every listed file is done. Called by the owner's thread only.
  void Wait();
  // Whether `path` may be where a listed file goes: now and then also true for
  // a path of the same hash, which only makes the caller wait longer.
  bool Lists(const WStringEx& path) const;

  // One download element as data, in UTF-8 (a response may list a hundred
  // thousand): its URL (empty: only the parent folder is made) and the path of
  // its file.
  struct Entry {
    std::string url;
    std::string destination;
    bool unconditional = false;
    std::string sha256;  // raw; empty: none asked for
  };

 private:
  std::vector<Entry> entries_;
  std::unordered_set<size_t> destinations_;  // hashes of those with a URL
  ExchangeLimits limits_;
  const platform::TransferCancellation* cancellation_;
  std::thread thread_;
};

}  // namespace MRTTAV
