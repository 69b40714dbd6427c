#include "framework/transport/download_file.h"

#include <cstdint>
#include <string>

#include "tav/platform/files.h"
#include "framework/platform/net/http.h"
#include "framework/platform/files/output_file.h"
#include "framework/transport/exchange_limits.h"
#include "framework/transport/http_date.h"
#include "framework/transport/transfer_log.h"
#include "framework/transport/url_parser.h"
#include "framework/names/request_templates.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

// The If-Modified-Since line for an existing, readable local file, without its
// line end; empty when there is no such file.
std::string ConditionHeader(const WStringEx& local_path) {
  int64_t modified = 0;
  if (!platform::FileOpenableForReading(local_path) ||
      !platform::GetModificationTime(local_path, &modified)) {
    return {};
  }
  std::string line = IfModifiedSinceLine(modified).ToUtf8();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A 200 answer's body becomes the new content of the local file; every other
// answer's body is dropped.
// A file is bounded by the size its answer announced, and always by the thread's
// per-file limit.
class DownloadAnswer : public platform::HttpResponseHandler {
 public:
  explicit DownloadAnswer(const WStringEx& local_path)
      : local_path_(local_path), size_(CurrentExchangeLimits().max_response_bytes) {}

  bool OnResponse(int status, const std::string& raw_headers) override {
    if (!size_.AcceptHeaders(raw_headers)) return false;
    if (status != 200) return true;
    writing_ = true;
    return replacement_.Begin(local_path_);
  }

  // The body of another answer is dropped, but read only up to the same bound.
  bool OnBody(std::string_view bytes) override {
    return size_.AcceptBody(bytes.size()) && (!writing_ || replacement_.Append(bytes));
  }

  bool Commit() { return replacement_.Commit(); }
  const ResponseSizeGuard& size() const { return size_; }

 private:
  const WStringEx& local_path_;
  ResponseSizeGuard size_;
  bool writing_ = false;
  platform::FileReplacement replacement_;
};

}  // namespace

bool DownloadToFile(const WStringEx& url, const WStringEx& local_path, bool unconditional) {
  try {
    ParsedUrl target;
    if (!ParseUrl(url, target)) return false;
    platform::HttpRequest request;
    request.url = RequestUrl(target);
    request.user_agent = kAgent;
    request.max_redirects = kMaxRedirects;
    request.connect_timeout = kConnectTimeout;
    request.low_speed_limit = kLowSpeedLimitBytesPerSecond;
    request.low_speed_time = kLowSpeedTime;
    request.total_timeout = CurrentExchangeLimits().deadline;
    if (!unconditional) {
      if (std::string condition = ConditionHeader(local_path); !condition.empty()) {
        request.headers.push_back(condition);
      }
    }
    DownloadAnswer answer(local_path);
    platform::HttpResult result = platform::PerformHttpRequest(request, answer);
    if (result.outcome == platform::HttpOutcome::kStopped) {
      if (answer.size().exceeded()) LogTransferFailure(answer.size().FailureText(), url);
      return false;
    }
    if (result.outcome != platform::HttpOutcome::kCompleted) {
      LogTransferFailure(result.error, url);
      return false;
    }
    if (result.status == 200) return answer.Commit();
    return result.status == 304;
  } catch (...) {
    return false;
  }
}

}  // namespace MRTTAV
