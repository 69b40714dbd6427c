#include "tav/platform/file_download.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/platform/file_system.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/net/http.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

constexpr char kUserAgent[] = "MiratDownloadMgr";

// "bytes first-last/total" in any case: first and total (-1 for "*" or anything
// unreadable).
bool ParseContentRange(std::optional<std::string_view> field, int64_t* first, int64_t* total) {
  if (!field) return false;
  std::string value(*field);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  long long a = 0;
  long long b = 0;
  char rest[32] = {};
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3) return false;
  *first = a;
  char* end = nullptr;
  const long long t = std::strtoll(rest, &end, 10);
  *total = end != rest && *end == '\0' ? t : -1;
  return true;
}

int64_t ContentLength(const HttpHeaders& headers) {
  const std::string value(headers.First("Content-Length").value_or(""));
  char* end = nullptr;
  const long long length = std::strtoll(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && length >= 0 ? length : -1;
}

// An answer that is not the file, with the kind of refusal it is.
Status Refused(int status) {
  std::string text = "the server answered " + std::to_string(status);
  switch (status) {
    case 404:
    case 410:
      return Status::NotFound(std::move(text));
    case 401:
    case 403:
    case 407:
      return Status::PermissionDenied(std::move(text));
    case 408:
    case 429:
      return Status::Unavailable(std::move(text));
    default:
      return status >= 500 ? Status::Unavailable(std::move(text))
                           : Status::InvalidArgument(std::move(text));
  }
}

// Writes the body into the file, opened in its folder: appended after a 206, from
// the start after a 200, never beyond the bound.
class FileSink : public HttpResponseHandler {
 public:
  FileSink(std::string shown, std::unique_ptr<WritableFile>& file, int64_t offset,
           uint64_t max_bytes, const DownloadProgress& progress)
      : shown_(std::move(shown)),
        file_(file),
        offset_(offset),
        max_bytes_(max_bytes),
        progress_(progress) {}

  Status OnResponse(int status, const HttpHeaders& headers) override {
    int64_t first = -1;
    if (status == 206 && offset_ > 0 &&
        ParseContentRange(headers.First("Content-Range"), &first, &total_) && first == offset_) {
      resumed_ = true;
    } else if (status == 200) {
      offset_ = 0;
      total_ = ContentLength(headers);
    } else if (status == 416) {
      return Status();  // nothing left to send: handled by the caller; its body is not the file's
    } else {
      return Refused(status);
    }
    if (total_ >= 0 && static_cast<uint64_t>(total_) > max_bytes_) return TooLarge();
    // Written at its end: after the part there, or from the start once emptied.
    Status ready;
    if (file_ == nullptr) {
      ready = FileSystem::Current().OpenFile(shown_, OpenMode::kAppend, 0644, &file_);
    }
    if (ready.ok() && !resumed_) ready = file_->Truncate(0);
    if (!ready.ok()) return ready.WithContext("cannot write " + shown_);
    writing_ = true;
    done_ = offset_;
    return Progress();
  }

  Status OnBody(std::string_view bytes) override {
    if (!writing_) return Status();
    if (static_cast<uint64_t>(done_) + bytes.size() > max_bytes_) return TooLarge();
    if (Status written = file_->Append(bytes); !written.ok()) {
      return written.WithContext("cannot write " + shown_);
    }
    done_ += static_cast<int64_t>(bytes.size());
    return Progress();
  }

  bool resumed_ = false;

 private:
  Status TooLarge() const {
    // The bound is the caller's: an answer beyond it will never fit, however
    // often it is fetched (a full disk, kNoSpace, may be freed).
    return Status::InvalidArgument("the server sends more than the " +
                                   std::to_string(max_bytes_) + " bytes announced");
  }
  Status Progress() const {
    if (!progress_ || progress_(done_, total_)) return Status();
    return Status::Cancelled(kTransferCancelledText);
  }

  std::string shown_;
  std::unique_ptr<WritableFile>& file_;
  int64_t offset_;
  uint64_t max_bytes_;
  const DownloadProgress& progress_;
  int64_t total_ = -1;
  int64_t done_ = 0;
  // The answer is the file's (200, or 206 from where the file ends).
  bool writing_ = false;
};

int64_t OpenedSize(const std::unique_ptr<WritableFile>& file) {
  struct stat st;
  return file != nullptr && fstat(file->descriptor(), &st) == 0 ? static_cast<int64_t>(st.st_size)
                                                                 : 0;
}

}  // namespace

StatusOr<ResumableDownload> DownloadResumable(const std::string& url, const std::wstring& path,
                                              uint64_t max_bytes, const DownloadProgress& progress) {
  const std::string native = NativePath(path);
  if (native.empty()) return Status::InvalidArgument("the file name cannot be used");
  // The partial file of an earlier attempt, if any: opened where it lies, never
  // through a link, and measured as opened.
  std::unique_ptr<WritableFile> file;
  const Status opened =
      FileSystem::Current().OpenFile(native, OpenMode::kAppendExisting, 0644, &file);
  const bool none_yet = opened.code() == StatusCode::kNotFound &&
                        IsFolder(FromNativePath(fd_io::FolderOf(native)));
  if (!opened.ok() && !none_yet) return opened;
  int64_t offset = OpenedSize(file);
  if (static_cast<uint64_t>(offset) > max_bytes) offset = 0;  // not this file: start again
  HttpRequest request;
  request.url = url;
  request.user_agent = kUserAgent;
  if (offset > 0) request.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
  FileSink sink(native, file, offset, max_bytes, progress);
  StatusOr<HttpResponse> exchange = PerformHttpRequest(request, sink);
  if (!exchange.ok()) return std::move(exchange).status();
  // A 416 to a range request means the partial file is already whole.
  if (exchange->status == 416 && offset == 0) return Refused(416);
  ResumableDownload result;
  result.resumed = sink.resumed_;
  result.size = OpenedSize(file);
  result.over_tls = url.rfind("https://", 0) == 0;
  return result;
}

}  // namespace MRTTAV::platform
