#include "framework/transport/download_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

  // The server's Last-Modified becomes the file's time, so that the next
  // If-Modified-Since names exactly the date the server gave: a server that
  // compares dates for equality answers 304 only then.
  bool Commit(int64_t last_modified) { return replacement_.Commit(last_modified); }
  const ResponseSizeGuard& size() const { return size_; }

 private:
  WStringEx local_path_;
  ResponseSizeGuard size_;
  bool writing_ = false;
  platform::FileReplacement replacement_;
};

// The request of one download; false for a URL that cannot be parsed.
bool BuildRequest(const WStringEx& url, const WStringEx& local_path, bool unconditional,
                  platform::HttpRequest& request) {
  ParsedUrl target;
  if (!ParseUrl(url, target)) return false;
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
  return true;
}

// What the end of one download means for its file and the log.
bool FinishDownload(const WStringEx& url, DownloadAnswer& answer,
                    const platform::HttpResult& result) {
  if (result.outcome == platform::HttpOutcome::kStopped) {
    if (answer.size().exceeded()) LogTransferFailure(answer.size().FailureText(), url);
    return false;
  }
  if (result.outcome != platform::HttpOutcome::kCompleted) {
    LogTransferFailure(result.error, url);
    return false;
  }
  if (result.status == 200) return answer.Commit(result.last_modified);
  return result.status == 304;
}

// One round of DownloadFiles: files whose local paths all differ.
void DownloadRound(const std::vector<FileDownload>& files, const std::vector<size_t>& round,
                   int max_parallel, std::vector<bool>& results) {
  std::vector<platform::HttpTransfer> transfers;
  std::vector<std::unique_ptr<DownloadAnswer>> answers;
  std::vector<size_t> file_of;
  transfers.reserve(round.size());
  for (size_t index : round) {
    const FileDownload& file = files[index];
    platform::HttpTransfer transfer;
    if (!BuildRequest(file.url, file.local_path, file.unconditional, transfer.request)) continue;
    answers.push_back(std::make_unique<DownloadAnswer>(file.local_path));
    transfer.handler = answers.back().get();
    transfers.push_back(std::move(transfer));
    file_of.push_back(index);
  }
  platform::PerformHttpRequests(
      transfers, max_parallel, [&](size_t transfer, platform::HttpResult result) {
        const size_t index = file_of[transfer];
        results[index] = FinishDownload(files[index].url, *answers[transfer], result);
        answers[transfer].reset();
      });
}

}  // namespace

bool DownloadToFile(const WStringEx& url, const WStringEx& local_path, bool unconditional) {
  try {
    platform::HttpRequest request;
    if (!BuildRequest(url, local_path, unconditional, request)) return false;
    DownloadAnswer answer(local_path);
    return FinishDownload(url, answer, platform::PerformHttpRequest(request, answer));
  } catch (...) {
    return false;
  }
}

std::vector<bool> DownloadFiles(const std::vector<FileDownload>& files, int max_parallel) {
  std::vector<bool> results(files.size(), false);
  try {
    if (max_parallel <= 1) {
      for (size_t i = 0; i < files.size(); ++i) {
        results[i] = DownloadToFile(files[i].url, files[i].local_path, files[i].unconditional);
      }
      return results;
    }
    // A file named twice is fetched again only after its first download ended,
    // as one after the other would: the second asks with the first one's date,
    // and the later one's content stays.
    std::vector<std::vector<size_t>> rounds;
    std::unordered_map<std::wstring, size_t> times_named;
    for (size_t i = 0; i < files.size(); ++i) {
      const size_t round = times_named[files[i].local_path]++;
      if (round == rounds.size()) rounds.emplace_back();
      rounds[round].push_back(i);
    }
    for (const std::vector<size_t>& round : rounds) {
      DownloadRound(files, round, max_parallel, results);
    }
  } catch (...) {
  }
  return results;
}

}  // namespace MRTTAV
