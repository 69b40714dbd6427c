#include "framework/transport/download_file.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/platform/files.h"
#include "tav/platform/mutex.h"
#include "tav/platform/signing.h"
#include "tav/thread_annotations.h"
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
// A small body is held in memory and written only at Commit, so that a batch can
// hand all of a finished file's disk work to its writer thread while the
// transfers go on; a larger one goes to its temporary file as it arrives.
class DownloadAnswer : public platform::HttpResponseHandler {
 public:
  explicit DownloadAnswer(const FileDownload& file)
      : url_(file.url),
        local_path_(file.local_path),
        make_folder_(file.make_folder),
        size_(CurrentExchangeLimits().max_response_bytes),
        expected_sha256_(file.expected_sha256),
        received_(file.received),
        digesting_(!expected_sha256_.empty() || received_ != nullptr) {}

  platform::Status OnResponse(int status, const platform::HttpHeaders& headers) override {
    if (platform::Status accepted = size_.AcceptHeaders(headers); !accepted.ok()) return accepted;
    writing_ = status == 200;
    if (writing_ && received_ != nullptr) received_->signature_header = SignatureHeaderOf(headers);
    return platform::Status();
  }

  // The body of another answer is dropped, but read only up to the same bound.
  platform::Status OnBody(std::string_view bytes) override {
    if (platform::Status accepted = size_.AcceptBody(bytes.size()); !accepted.ok()) return accepted;
    if (!writing_) return platform::Status();
    if (digesting_) digest_.Update(bytes);
    if (!begun_ && held_.size() + bytes.size() <= kHeldBodyBytes) {
      held_.append(bytes);
      return platform::Status();
    }
    if (BeginFile() && replacement_.Append(bytes)) return platform::Status();
    file_failed_ = true;
    return platform::Status::IoError("cannot write the new " + local_path_.ToUtf8());
  }

  // The server's Last-Modified becomes the file's time, so that the next
  // If-Modified-Since names exactly the date the server gave: a server that
  // compares dates for equality answers 304 only then.
  // A file whose bytes are not those a signed answer named never takes its place.
  bool Commit(int64_t last_modified) {
    if (digesting_) {
      const std::string digest = digest_.Finish();
      if (received_ != nullptr) received_->body_sha256 = digest;
      if (!expected_sha256_.empty() && digest != expected_sha256_) {
        CTAVLogger::Log(WStringEx(kSignedHashMismatchText) + kFailureUrlSeparator + url_, 0);
        return false;
      }
    }
    return BeginFile() && replacement_.Commit(last_modified);
  }
  const WStringEx& url() const { return url_; }
  // The answer stopped its transfer because the local file could not be written.
  bool file_failed() const { return file_failed_; }
  size_t held_bytes() const { return held_.size(); }

 private:
  static constexpr size_t kHeldBodyBytes = 256 * 1024;

  // Creates the temporary file with what is held so far.
  bool BeginFile() {
    if (begun_) return true;
    begun_ = true;
    if (!replacement_.Begin(local_path_) &&
        !(make_folder_ && CreateFolderOf(local_path_) && replacement_.Begin(local_path_))) {
      return false;
    }
    const bool written = held_.empty() || replacement_.Append(held_);
    std::string().swap(held_);
    return written;
  }

  WStringEx url_;
  WStringEx local_path_;
  bool make_folder_;
  ResponseSizeGuard size_;
  bool writing_ = false;
  bool file_failed_ = false;
  bool begun_ = false;
  std::string held_;
  platform::FileReplacement replacement_;
  std::string expected_sha256_;
  ReceivedAnswer* received_;
  bool digesting_;
  platform::Sha256Digest digest_;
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

// What the end of one download means for its file and the log; empty when the
// download arrived whole with 200 and the answer is still to be committed.
std::optional<bool> EndOfDownload(const DownloadAnswer& answer,
                                  const platform::StatusOr<platform::HttpResponse>& result) {
  if (!result.ok()) {
    // A file that could not be written is not logged, as before.
    if (!answer.file_failed()) LogTransferFailure(result.status().message(), answer.url());
    return false;
  }
  if (result->status == 200) return std::nullopt;
  return result->status == 304;
}

// Commits the finished downloads of a batch on a thread of its own, so that the
// transfers are not held up by the disk: for small files the temporary file,
// its write, its time and its rename take longer than the next answer takes to
// arrive over loopback. The thread ends with the writer; every download handed
// over is committed before that. A writer whose thread cannot start commits on
// the caller's thread.
class CommitWriter {
 public:
  explicit CommitWriter(std::vector<char>& outcomes) : outcomes_(outcomes) {
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread: Add commits on the caller's thread.
    }
  }
  ~CommitWriter() {
    {
      platform::MutexLock lock(mutex_);
      closing_ = true;
    }
    changed_.SignalAll();
    if (thread_.joinable()) thread_.join();
  }
  CommitWriter(const CommitWriter&) = delete;
  CommitWriter& operator=(const CommitWriter&) = delete;

  // Commits `answer` as the file of `index`. Waits while the writer holds as
  // much as it may: the bodies held wait in memory.
  void Add(size_t index, std::unique_ptr<DownloadAnswer> answer, int64_t last_modified) {
    if (!thread_.joinable()) {
      outcomes_[index] = answer->Commit(last_modified);
      return;
    }
    const size_t bytes = answer->held_bytes();
    {
      platform::MutexLock lock(mutex_);
      while (!queue_.empty() && queued_bytes_ + bytes > kMaxQueuedBytes) changed_.Wait(mutex_);
      queued_bytes_ += bytes;
      queue_.push_back({index, std::move(answer), last_modified, bytes});
    }
    changed_.SignalAll();
  }

 private:
  struct Job {
    size_t index = 0;
    std::unique_ptr<DownloadAnswer> answer;
    int64_t last_modified = -1;
    size_t bytes = 0;
  };
  // A writer this far behind is the bottleneck, and more held bodies would only
  // add to the peak memory of the retrieval.
  static constexpr size_t kMaxQueuedBytes = 512 * 1024;

  void Work() {
    for (;;) {
      Job job;
      {
        platform::MutexLock lock(mutex_);
        while (queue_.empty() && !closing_) changed_.Wait(mutex_);
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      bool committed = false;
      // The thread's entry: nothing may leave it.
      try {
        committed = job.answer->Commit(job.last_modified);
      } catch (const std::exception& error) {
        LogTransferFailure(error.what(), job.answer->url());
      } catch (...) {
        LogTransferFailure("unknown exception", job.answer->url());
      }
      job.answer.reset();
      // Each index is written by one thread only; the caller reads them after
      // the join.
      outcomes_[job.index] = committed;
      {
        platform::MutexLock lock(mutex_);
        queued_bytes_ -= job.bytes;
      }
      changed_.SignalAll();
    }
  }

  std::vector<char>& outcomes_;
  platform::Mutex mutex_;
  platform::CondVar changed_;
  std::deque<Job> queue_ GUARDED_BY(mutex_);
  size_t queued_bytes_ GUARDED_BY(mutex_) = 0;
  bool closing_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// One round of DownloadFiles: files whose local paths all differ. Every file of
// the round is committed when it returns.
void DownloadRound(const std::vector<FileDownload>& files, const std::vector<size_t>& round,
                   int max_parallel, std::vector<char>& outcomes) {
  std::vector<platform::HttpTransfer> transfers;
  std::vector<std::unique_ptr<DownloadAnswer>> answers;
  std::vector<size_t> file_of;
  transfers.reserve(round.size());
  for (size_t index : round) {
    const FileDownload& file = files[index];
    platform::HttpTransfer transfer;
    if (!BuildRequest(file.url, file.local_path, file.unconditional, transfer.request)) continue;
    answers.push_back(std::make_unique<DownloadAnswer>(file));
    transfer.handler = answers.back().get();
    transfers.push_back(std::move(transfer));
    file_of.push_back(index);
  }
  CommitWriter writer(outcomes);
  platform::PerformHttpRequests(
      transfers, max_parallel,
      [&](size_t transfer, platform::StatusOr<platform::HttpResponse> result) {
        const size_t index = file_of[transfer];
        std::unique_ptr<DownloadAnswer> answer = std::move(answers[transfer]);
        if (std::optional<bool> ended = EndOfDownload(*answer, result)) {
          outcomes[index] = *ended;
        } else {
          writer.Add(index, std::move(answer), result->last_modified);
        }
      });
}

}  // namespace

bool DownloadIfModified(const WStringEx& url, const WStringEx& local_path, bool unconditional) {
  FileDownload file;
  file.url = url;
  file.local_path = local_path;
  file.unconditional = unconditional;
  return DownloadIfModified(file);
}

bool DownloadIfModified(const FileDownload& file) {
  // An engine's download: a failure is its false, never an exception.
  try {
    platform::HttpRequest request;
    if (!BuildRequest(file.url, file.local_path, file.unconditional, request)) return false;
    DownloadAnswer answer(file);
    const platform::StatusOr<platform::HttpResponse> result =
        platform::PerformHttpRequest(request, answer);
    const std::optional<bool> ended = EndOfDownload(answer, result);
    return ended ? *ended : answer.Commit(result->last_modified);
  } catch (const std::exception& error) {
    LogTransferFailure(error.what(), file.url);
    return false;
  }
}

std::vector<bool> DownloadFiles(const std::vector<FileDownload>& files, int max_parallel) {
  std::vector<bool> results(files.size(), false);
  if (max_parallel <= 1) {
    for (size_t i = 0; i < files.size(); ++i) {
      results[i] = DownloadIfModified(files[i]);
    }
    return results;
  }
  // Bytes, not the bits of a vector<bool>: the writer thread sets some while the
  // transfers set others.
  std::vector<char> outcomes(files.size(), 0);
  try {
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
      DownloadRound(files, round, max_parallel, outcomes);
    }
  } catch (const std::exception& error) {
    // The files not committed yet count as failed.
    CTAVLogger::Log(L"Downloads abandoned: " + WStringEx::FromUtf8(error.what()), 0);
  }
  for (size_t i = 0; i < files.size(); ++i) results[i] = outcomes[i] != 0;
  return results;
}

}  // namespace MRTTAV
