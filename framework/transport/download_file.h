// The conditional download of a file from a server;
// CTAVWebServiceWrapper::DownloadFile downloads through it.
//
// Synchronous: the transfers run on the caller's thread; DownloadFiles commits
// the finished files on one thread of its own, ended before it returns. Any
// number of threads may download at once. Failures, logging and cancellation follow web_service_wrapper.h.
#pragma once

#include <string>
#include <vector>

#include "framework/transport/response_signature.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// GETs the absolute `url` into `local_path` (whose folder must exist). Unless
// `unconditional`, an existing local file makes the request carry
// "If-Modified-Since: <its UTC write time> GMT " (weekday, day, month, year and
// time as "Tue, 05 Mar 2013 14:03:07"). Redirects are followed, at most 10.
// 200: the body replaces the file (also a read-only one) as a whole once it has
// arrived completely, with the answer's Last-Modified (when it has one) as its
// modification time; a failed transfer leaves the old file untouched. 304:
// true, the file is not touched. Anything else: false.
// Bounds (exchange_limits.h, the calling thread's): a file announced, or grown,
// larger than the size limit, or larger than its own announced Content-Length, is
// abandoned ("Response larger than <n> bytes abandoned URL: <url>" in the log)
// and the old file stays; the download ends when the deadline passes, as a
// time-out of the HTTP client does. Redirects lead only to http and https.
bool DownloadIfModified(const WStringEx& url, const WStringEx& local_path, bool unconditional);

struct FileDownload {
  WStringEx url;
  WStringEx local_path;
  bool unconditional = false;
  // The folder of `local_path` is made, as CreateFolderTree does, when a new
  // file is to be written and it is not there: a file whose folder is missing
  // has nothing to compare with, so the request goes out without waiting for it.
  bool make_folder = false;
  // Not empty: the 32-byte SHA-256 the file must have, which a signed answer gave.
  // A file that arrives with other bytes is not stored ("Download does not match
  // its signed hash URL: <url>" in the log) and the old file stays.
  std::string expected_sha256 = {};
  // Given: the 200 answer's signature header and the SHA-256 of its body go there.
  ReceivedAnswer* received = nullptr;
};

// The same for one FileDownload.
bool DownloadIfModified(const FileDownload& file);

// Downloads each of `files` as DownloadIfModified does, with the same results, files
// and log lines, up to `max_parallel` at once over kept-alive connections (at most
// that many to one server); 1 or less downloads one after the other. The log
// lines of one file come together, in the order the downloads end. A file named
// twice ends as if the two were fetched in their order. Returns each file's
// result.
std::vector<bool> DownloadFiles(const std::vector<FileDownload>& files, int max_parallel);

}  // namespace MRTTAV
