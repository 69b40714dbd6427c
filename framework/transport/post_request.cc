#include "framework/transport/post_request.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/net/http.h"
#include "framework/platform/files/output_file.h"
#include "tav/platform/signing.h"
#include "framework/transport/exchange_limits.h"
#include "framework/transport/redirect_target.h"
#include "framework/transport/transfer_log.h"
#include "framework/transport/url_parser.h"
#include "framework/names/request_templates.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 307; }

// The lines of a header block, each header once: a name that comes back is
// dropped, as adding "if new" does. Lines without a colon are no headers.
std::vector<std::string> HeaderLines(const WStringEx& block) {
  std::vector<std::string> lines;
  std::vector<WStringEx> seen;
  size_t start = 0;
  while (start <= block.size()) {
    size_t end = block.find(L'\n', start);
    if (end == std::wstring::npos) end = block.size();
    WStringEx line = block.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    size_t colon = line.find(L':');
    if (colon == std::wstring::npos || colon == 0) continue;
    WStringEx name = WStringEx(line.substr(0, colon)).Trimmed();
    bool repeated = false;
    for (const WStringEx& other : seen) repeated = repeated || other.EqualsNoCase(name);
    if (repeated) continue;
    seen.push_back(name);
    lines.push_back(line.ToUtf8());
  }
  return lines;
}

// One answer: 200 goes to the response file, a redirect is only looked at, the
// body of anything else goes to the log. The body of any answer is bounded by the
// thread's size limit: a server cannot make the client store, or log, more.
class PostAnswer : public platform::HttpResponseHandler {
 public:
  PostAnswer(const WStringEx& response_path, ReceivedAnswer* received)
      : response_path_(response_path),
        size_(CurrentExchangeLimits().max_response_bytes),
        received_(received) {}

  platform::Status OnResponse(int status, const platform::HttpHeaders& headers) override {
    if (platform::Status accepted = size_.AcceptHeaders(headers); !accepted.ok()) return accepted;
    if (status == 200) {
      if (received_ != nullptr) received_->signature_header = SignatureHeaderOf(headers);
      return file_.Create(response_path_) ? platform::Status() : file_.error();
    }
    if (!IsRedirect(status)) body_log_.emplace();
    return platform::Status();
  }

  platform::Status OnBody(std::string_view bytes) override {
    if (platform::Status accepted = size_.AcceptBody(bytes.size()); !accepted.ok()) return accepted;
    if (file_.is_open()) {
      if (received_ != nullptr) digest_.Update(bytes);
      return file_.Append(bytes) ? platform::Status() : file_.error();
    }
    if (body_log_) body_log_->Add(bytes);
    return platform::Status();
  }

  // Keeps the digest of the body written to the response file.
  void FinishDigest() {
    if (received_ != nullptr && file_.is_open()) received_->body_sha256 = digest_.Finish();
  }

  // Why the response file could not be written; ok when it could.
  const platform::Status& file_error() const { return file_.error(); }

 private:
  const WStringEx& response_path_;
  ResponseSizeGuard size_;
  platform::OutputFile file_;
  std::optional<ResponseBodyLog> body_log_;
  ReceivedAnswer* received_;
  platform::Sha256Digest digest_;
};

platform::HttpRequest BasePost(const WStringEx& headers, const std::string& body) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::kPost;
  request.headers = HeaderLines(headers);
  request.body = body;
  request.user_agent = kAgent;
  request.connect_timeout = kConnectTimeout;
  request.low_speed_limit = kLowSpeedLimitBytesPerSecond;
  request.low_speed_time = kLowSpeedTime;
  return request;
}

// What one round of the loop tells the next.
enum class Round { kSucceeded, kFailed, kRedirected };

Round PostOnce(platform::HttpRequest& request, ParsedUrl& target, const WStringEx& url,
               const WStringEx& response_path, WStringEx* local_failure,
               ReceivedAnswer* received) {
  request.url = RequestUrl(target);
  PostAnswer answer(response_path, received);
  const platform::StatusOr<platform::HttpResponse> result =
      platform::PerformHttpRequest(request, answer);
  answer.FinishDigest();
  if (!answer.file_error().ok()) {
    // Not logged, as before: the caller puts the reason into its status.
    if (local_failure != nullptr) *local_failure = WStringEx::FromUtf8(answer.file_error().message());
    return Round::kFailed;
  }
  if (!result.ok()) {
    LogTransferFailure(result.status().message(), url);
    return Round::kFailed;
  }
  if (result->status == 200) return Round::kSucceeded;
  WStringEx location;
  if (!IsRedirect(result->status) || !FindRedirectTarget(result->headers, location)) {
    return Round::kFailed;
  }
  // The post goes on only over HTTP: a target of another scheme ("ftp://host:21/")
  // would otherwise receive the request as HTTP, and one of a scheme the parser
  // does not know ("gopher://...") would come back here as a path.
  ParsedUrl next;
  if (!RedirectedTarget(target, location, next)) {
    LogTransferFailure(kRedirectSchemeRefusedText, location);
    return Round::kFailed;
  }
  target = next;
  return Round::kRedirected;
}

// What is left of the exchange's time; the deadline counts from the first round.
std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
}

}  // namespace

bool PostRequestToFile(const WStringEx& url, const WStringEx& headers, const WStringEx& body,
                       const WStringEx& response_path, WStringEx* local_failure,
                       ReceivedAnswer* received) {
  try {
    if (received != nullptr) *received = ReceivedAnswer();
    ParsedUrl target;
    if (!ParseUrl(url, target)) return false;
    const std::string utf8_body = body.ToUtf8();
    platform::HttpRequest request = BasePost(headers, utf8_body);
    const std::chrono::milliseconds allowed = CurrentExchangeLimits().deadline;
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (int redirects = 0;; ++redirects) {
      if (redirects > kMaxRedirects) {
        LogTransferFailure(WStringEx::Format(kTooManyRedirectsText, kMaxRedirects).ToUtf8(), url);
        return false;
      }
      request.total_timeout = Remaining(deadline);
      if (request.total_timeout.count() <= 0) {
        LogTransferFailure(DeadlineText(allowed), url);
        return false;
      }
      Round round = PostOnce(request, target, url, response_path, local_failure, received);
      if (round != Round::kRedirected) return round == Round::kSucceeded;
    }
  } catch (const std::exception& error) {
    // An engine's post: a failure is its false, never an exception.
    LogTransferFailure(error.what(), url);
    return false;
  }
}

}  // namespace MRTTAV
