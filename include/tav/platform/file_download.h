// Fetching one file over HTTP or HTTPS into a local file, resuming a partial one:
// what the download manager needs of the network. Runs on libcurl with the
// process's shared connection cache (so a series of files from one server keeps
// its connection), the environment's proxy variables, certificate verification
// for https, a 30 s connect time-out and the abandonment of a transfer that moves
// less than 1 byte per second for 60 s. Redirects are not followed: a download
// URL names the file itself.
//
// Blocking, on the caller's thread. Never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace MRTTAV::platform {

struct FileDownloadResult {
  bool ok = false;
  int status = 0;         // HTTP status of the answer; 0 when none arrived
  int64_t size = 0;       // bytes in the file afterwards
  bool resumed = false;   // the server continued the partial file (206)
  bool over_tls = false;  // the file came over https, certificates verified
  bool too_large = false; // the server sent, or announced, more than the bound
  std::string error;      // what failed, when not ok
};

// Called as bytes arrive: the bytes in the file so far and the total the server
// announced (-1 when unknown). Returning false stops the transfer.
using DownloadProgress = std::function<bool(int64_t done, int64_t total)>;

// Fetches `url` (absolute, http:// or https://) into `path`. When `path` holds
// bytes already, asks for the rest with a Range request and appends what a 206
// answer brings; a 200 answer starts the file again. A failed transfer leaves
// what arrived in the file, for the next attempt to resume.
//
// The file is opened relative to its folder, which is reached as files.h
// describes, and never through a symbolic link: a link at `path` fails the
// transfer and what it points to is left alone. Its size is that of the opened
// file.
//
// At most `max_bytes` end up in the file: an answer that announces more, or a
// body that goes on beyond it, stops the transfer with `too_large` set; a file
// already longer starts again.
FileDownloadResult DownloadToFile(const std::string& url, const std::wstring& path,
                                  uint64_t max_bytes, const DownloadProgress& progress = {});

}  // namespace MRTTAV::platform
