#include "tav/platform/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/platform/files/fd_io.h"
#include "framework/platform/net/http.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

constexpr char kUserAgent[] = "MiratDownloadMgr";

// The value of a header line of the raw headers (name in lower case); empty when
// missing.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::string lower;
  lower.reserve(headers.size());
  for (char c : headers) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  size_t begin = at + name.size() + 3;
  const size_t end = lower.find("\r\n", begin);
  while (begin < end && lower[begin] == ' ') ++begin;
  return lower.substr(begin, end - begin);
}

// "bytes first-last/total": first and total (-1 for "*" or anything unreadable).
bool ParseContentRange(const std::string& value, int64_t* first, int64_t* total) {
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

int64_t ContentLength(const std::string& headers) {
  const std::string value = HeaderValue(headers, "content-length");
  char* end = nullptr;
  const long long length = std::strtoll(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && length >= 0 ? length : -1;
}

// Writes the body into the file: appended after a 206, from the start after a 200.
class FileSink : public HttpResponseHandler {
 public:
  FileSink(std::string path, int64_t offset, const DownloadProgress& progress)
      : path_(std::move(path)), offset_(offset), progress_(progress) {}

  bool OnResponse(int status, const std::string& headers) override {
    status_ = status;
    int64_t first = -1;
    if (status == 206 && offset_ > 0 &&
        ParseContentRange(HeaderValue(headers, "content-range"), &first, &total_) &&
        first == offset_) {
      resumed_ = true;
    } else if (status == 200) {
      offset_ = 0;
      total_ = ContentLength(headers);
    } else {
      return status == 416;  // nothing left to send: handled by the caller
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resumed_ ? O_APPEND : O_TRUNC);
    fd_.Reset(fd_io::OpenRetrying(path_.c_str(), flags, 0666));
    if (!fd_.valid()) {
      error_ = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
    done_ = offset_;
    return !progress_ || progress_(done_, total_);
  }

  bool OnBody(std::string_view bytes) override {
    if (!fd_.valid()) return true;
    if (!fd_io::WriteAll(path_, fd_.get(), bytes).ok()) {
      error_ = "cannot write " + path_;
      return false;
    }
    done_ += static_cast<int64_t>(bytes.size());
    return !progress_ || progress_(done_, total_);
  }

  int status_ = 0;
  bool resumed_ = false;
  int64_t total_ = -1;
  std::string error_;

 private:
  std::string path_;
  int64_t offset_;
  const DownloadProgress& progress_;
  fd_io::Fd fd_;
  int64_t done_ = 0;
};

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

FileDownloadResult DownloadToFile(const std::string& url, const std::wstring& path,
                                  const DownloadProgress& progress) {
  FileDownloadResult result;
  const std::string native = NativePath(path);
  if (native.empty()) {
    result.error = "the file name cannot be used";
    return result;
  }
  const int64_t offset = FileSize(native);
  HttpRequest request;
  request.url = url;
  request.user_agent = kUserAgent;
  if (offset > 0) request.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
  FileSink sink(native, offset, progress);
  const HttpResult exchange = PerformHttpRequest(request, sink);
  result.status = exchange.status;
  result.resumed = sink.resumed_;
  result.size = FileSize(native);
  // A 416 to a range request means the partial file is already whole.
  const bool whole_already = exchange.status == 416 && offset > 0;
  result.ok = exchange.outcome == HttpOutcome::kCompleted &&
              (exchange.status == 200 || exchange.status == 206 || whole_already);
  result.over_tls = result.ok && url.rfind("https://", 0) == 0;
  if (!result.ok) {
    if (!sink.error_.empty()) {
      result.error = sink.error_;
    } else if (!exchange.error.empty()) {
      result.error = exchange.error;
    } else {
      result.error = "the server answered " + std::to_string(exchange.status);
    }
  }
  return result;
}

}  // namespace MRTTAV::platform
