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

#include "tav/platform/status.h"

namespace MRTTAV::platform {

// A file that arrived whole.
struct ResumableDownload {
  int64_t size = 0;       // bytes in the file afterwards
  bool resumed = false;   // the server continued the partial file (206)
  bool over_tls = false;  // the file came over https, certificates verified
};

// Called as bytes arrive: the bytes in the file so far and the total the server
// announced (-1 when unknown). Returning false stops the transfer.
using DownloadProgress = std::function<bool(int64_t done, int64_t total)>;

// Fetches `url` (absolute, http:// or https://) into `path`, the partial file of
// the download. When `path` holds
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
// body that goes on beyond it, stops the transfer; a file already longer starts
// again.
//
// Why a download failed is in the error's code: the connection failed or broke
// (kUnavailable) or took too long (kTimedOut), which another attempt may resume;
// the disk is full (kNoSpace) or the file could not be written (kIo, kPermission);
// the server sent more than `max_bytes` (kInvalidArgument: the bound is the
// caller's, the answer does not fit it, and no retry will change that, while a full
// disk may be freed); the URL cannot be used (kInvalidArgument); a symbolic link
// at `path` (kPermission); cancelled by the progress call or the thread's token
// (kCancelled); or the server answered with anything but the file ("the server
// answered 404"): kNotFound for 404 and 410, kPermission for 401, 403 and 407,
// kUnavailable for 408, 429 and 5xx, kInvalidArgument for any other.
StatusOr<ResumableDownload> DownloadResumable(const std::string& url, const std::wstring& path,
                                              uint64_t max_bytes,
                                              const DownloadProgress& progress = {});

}  // namespace MRTTAV::platform
