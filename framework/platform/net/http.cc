#include "framework/platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>

#include "framework/platform/net/transfer_cancellation.h"
#include "tav/platform/mutex.h"

namespace MRTTAV::platform {
namespace {

constexpr size_t kMaxErrorLength = 255;

// The process-wide client state. Created on first use and never destroyed: a
// transfer may still run on some thread while the process exits.
class CurlProcess {
 public:
  static CurlProcess& Get() {
    static CurlProcess* instance = new CurlProcess();
    return *instance;
  }

  CURLSH* share() const { return share_; }

 private:
  CurlProcess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlProcess::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlProcess::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  // libcurl locks in one call and unlocks in another, and the state they guard is
  // libcurl's own: the analysis has nothing to pair or check here.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
      NO_THREAD_SAFETY_ANALYSIS {
    static_cast<CurlProcess*>(user)->MutexFor(data).Lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) NO_THREAD_SAFETY_ANALYSIS {
    static_cast<CurlProcess*>(user)->MutexFor(data).Unlock();
  }
  Mutex& MutexFor(curl_lock_data data) {
    return mutexes_[std::clamp<int>(data, 0, CURL_LOCK_DATA_LAST - 1)];
  }

  CURLSH* share_ = nullptr;
  Mutex mutexes_[CURL_LOCK_DATA_LAST];
};

bool HasHeader(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& line : headers) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

// libcurl drops a header written "Name:" (that form removes a header) and sends
// "Name;" as an empty one.
std::string CurlHeaderLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
  return line.substr(0, colon) + ";";
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The caller's lines, then removals of the headers libcurl would add on its own.
Slist BuildHeaderList(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const std::string& line : request.headers) append(CurlHeaderLine(line));
  if (!HasHeader(request.headers, "Accept")) append("Accept:");
  if (!HasHeader(request.headers, "Expect")) append("Expect:");
  if (request.method == HttpMethod::kPost && !HasHeader(request.headers, "Content-Type")) {
    append("Content-Type:");
  }
  return Slist(list);
}

bool IsStatusLine(std::string_view line) { return line.substr(0, 5) == "HTTP/"; }

// A handler's answer. Handlers run inside libcurl's callbacks, which no exception
// may cross: one that a handler throws stops the exchange with its text.
template <typename Call>
Status Guarded(const Call& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    return Status::IoError(error.what());
  } catch (...) {
    return Status::IoError("unknown exception");
  }
}

// State of one exchange, shared with the callbacks.
struct Exchange {
  CURL* easy = nullptr;
  HttpResponseHandler* handler = nullptr;
  HttpHeaders headers;
  bool responded = false;
  // Why the handler stopped the exchange; ok while it goes on.
  Status stop;

  // The status line of each response (1xx, redirects, the final one) starts afresh.
  void AddHeaderLine(std::string_view line) {
    if (IsStatusLine(line)) responded = false;
    headers.AddLine(line);
  }

  bool Respond() {
    responded = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    stop = Guarded([&] { return handler->OnResponse(static_cast<int>(status), headers); });
    return stop.ok();
  }

  bool Body(std::string_view bytes) {
    if (!responded && !Respond()) return false;
    stop = Guarded([&] { return handler->OnBody(bytes); });
    return stop.ok();
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->AddHeaderLine(std::string_view(data, size * count));
  return size * count;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  return static_cast<Exchange*>(user)->Body(std::string_view(data, size * count)) ? size * count
                                                                                   : 0;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return IsCurrentTransferCancelled() ? 1 : 0;
}

void SetTransferOptions(CURL* easy, const HttpRequest& request) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_limit);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  if (request.max_redirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle != nullptr && *bundle != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
  }
  if (request.method == HttpMethod::kPost) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
  }
}

void SetCallbacks(CURL* easy, Exchange& exchange, char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
}

// The kind of failure a client error is.
StatusCode CodeOfCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return StatusCode::kTimedOut;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return StatusCode::kUnavailable;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return StatusCode::kInvalidArgument;
    case CURLE_ABORTED_BY_CALLBACK:
      return StatusCode::kCancelled;
    default:
      return StatusCode::kIo;
  }
}

// A failure of the client, in its own words.
Status ClientError(CURLcode code, const char* error_buffer = nullptr) {
  if (code == CURLE_ABORTED_BY_CALLBACK) return Status::Cancelled(kTransferCancelledText);
  std::string text = error_buffer != nullptr && error_buffer[0] != '\0' ? error_buffer
                                                                        : curl_easy_strerror(code);
  if (text.size() > kMaxErrorLength) text.resize(kMaxErrorLength);
  return Status::Error(CodeOfCurl(code), std::move(text));
}

StatusOr<HttpResponse> Finish(CURLcode code, Exchange& exchange, const char* error_buffer) {
  if (code == CURLE_OK && !exchange.responded) exchange.Respond();
  // The handler's reason comes first: its refusal is what ended the transfer.
  if (!exchange.stop.ok()) return std::move(exchange.stop);
  if (code != CURLE_OK) return ClientError(code, error_buffer);
  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  curl_off_t file_time = -1;
  if (curl_easy_getinfo(exchange.easy, CURLINFO_FILETIME_T, &file_time) == CURLE_OK && file_time >= 0) {
    response.last_modified = static_cast<int64_t>(file_time);
  }
  response.headers = std::move(exchange.headers);
  return response;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A thread's handle for its exchanges on the shared connection cache. A fresh
// handle per exchange would build (and tear down) its own internal multi handle
// with a socket pair each time, which for a thousand small downloads costs more
// than the transfers.
struct ThreadHandle {
  EasyHandle easy;
  bool busy = false;  // an exchange runs on it (one started from a callback gets its own)
};

ThreadHandle& CurrentThreadHandle() {
  thread_local ThreadHandle handle;
  return handle;
}

// The handle of one exchange. The thread's handle is lent when the exchange
// shares connections and the handle is free; otherwise, as for the connectivity
// probe, which keeps its own connection, a fresh one that goes with the exchange.
// A lent handle is reset when given back: no option of one exchange (callbacks,
// buffers, header lists on its stack) outlives it, while the handle keeps what
// reset keeps, its share and its internal multi handle.
class EasyLease {
 public:
  explicit EasyLease(bool reuse) {
    ThreadHandle& mine = CurrentThreadHandle();
    if (reuse && !mine.busy) {
      if (!mine.easy) mine.easy.reset(curl_easy_init());
      if (mine.easy) {
        mine.busy = true;
        lent_ = &mine;
        easy_ = mine.easy.get();
        return;
      }
    }
    own_.reset(curl_easy_init());
    easy_ = own_.get();
  }
  ~EasyLease() {
    if (lent_ == nullptr) return;
    curl_easy_reset(easy_);
    lent_->busy = false;
  }
  EasyLease(const EasyLease&) = delete;
  EasyLease& operator=(const EasyLease&) = delete;

  CURL* get() const { return easy_; }

 private:
  ThreadHandle* lent_ = nullptr;
  EasyHandle own_;
  CURL* easy_ = nullptr;
};

// Sets every option of one exchange on `easy`; the exchange, the buffer and the
// header list must live until the exchange ends.
void PrepareExchange(CURL* easy, const HttpRequest& request, CURLSH* share, Exchange& exchange,
                     char* error_buffer, Slist& headers) {
  exchange.easy = easy;
  if (share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  SetTransferOptions(easy, request);
  headers = BuildHeaderList(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  SetCallbacks(easy, exchange, error_buffer);
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// How long the batch waits for its sockets before it looks at the cancellation
// token again.
constexpr int kBatchPollMilliseconds = 100;
// A bound on the parallel transfers whatever the caller asks for.
constexpr int kMaxParallelTransfers = 64;

// One of a batch's places for a running exchange; its handle is reused from one
// exchange to the next so that a batch sets up at most max_parallel clients.
struct BatchSlot {
  EasyHandle easy;
  Exchange exchange;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Slist headers;
  size_t index = 0;
  bool busy = false;
};

class Batch {
 public:
  Batch(const std::vector<HttpTransfer>& transfers, int max_parallel, const HttpTransferDone& done)
      : transfers_(transfers), done_(done) {
    const size_t parallel = static_cast<size_t>(std::clamp(max_parallel, 1, kMaxParallelTransfers));
    slots_.resize(std::min(parallel, transfers.size()));
    multi_.reset(curl_multi_init());
    if (multi_) {
      curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(parallel));
    }
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Every exchange has ended (Run returned) before the handles go.
  ~Batch() = default;

  void Run() {
    if (!multi_) {
      while (next_ < transfers_.size()) {
        done_(next_++, ClientError(CURLE_OUT_OF_MEMORY));
      }
      return;
    }
    for (;;) {
      StartWaiting();
      if (running_ == 0) break;
      int still_running = 0;
      curl_multi_perform(multi_.get(), &still_running);
      const bool ended = CollectFinished();
      if (IsCurrentTransferCancelled()) {
        CancelRunning();
        continue;
      }
      // A place freed goes to the next transfer at once, not after the others'
      // next answer.
      if (running_ > 0 && !ended) {
        curl_multi_poll(multi_.get(), nullptr, 0, kBatchPollMilliseconds, nullptr);
      }
    }
  }

 private:
  // Fills the free slots with the next transfers; once the token is cancelled
  // they end at once instead.
  void StartWaiting() {
    for (BatchSlot& slot : slots_) {
      while (!slot.busy && next_ < transfers_.size()) {
        const size_t index = next_++;
        if (IsCurrentTransferCancelled()) {
          done_(index, ClientError(CURLE_ABORTED_BY_CALLBACK));
          continue;
        }
        Start(slot, index);
      }
    }
  }

  void Start(BatchSlot& slot, size_t index) {
    if (!slot.easy) slot.easy.reset(curl_easy_init());
    if (!slot.easy) {
      done_(index, ClientError(CURLE_OUT_OF_MEMORY));
      return;
    }
    const HttpTransfer& transfer = transfers_[index];
    slot.exchange = Exchange();
    slot.exchange.handler = transfer.handler;
    slot.error_buffer[0] = '\0';
    PrepareExchange(slot.easy.get(), transfer.request, CurlProcess::Get().share(), slot.exchange,
                    slot.error_buffer, slot.headers);
    if (curl_multi_add_handle(multi_.get(), slot.easy.get()) != CURLM_OK) {
      curl_easy_reset(slot.easy.get());
      done_(index, ClientError(CURLE_OUT_OF_MEMORY));
      return;
    }
    slot.index = index;
    slot.busy = true;
    ++running_;
  }

  // Whether any transfer ended.
  bool CollectFinished() {
    bool ended = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (BatchSlot& slot : slots_) {
        if (slot.busy && slot.easy.get() == message->easy_handle) {
          End(slot, message->data.result);
          ended = true;
          break;
        }
      }
    }
    return ended;
  }

  void CancelRunning() {
    for (BatchSlot& slot : slots_) {
      if (slot.busy) End(slot, CURLE_ABORTED_BY_CALLBACK);
    }
  }

  // Takes the slot's exchange out of the batch and reports it; the handle keeps
  // no option of it.
  void End(BatchSlot& slot, CURLcode code) {
    curl_multi_remove_handle(multi_.get(), slot.easy.get());
    StatusOr<HttpResponse> result = Finish(code, slot.exchange, slot.error_buffer);
    curl_easy_reset(slot.easy.get());
    slot.headers.reset();
    slot.busy = false;
    --running_;
    done_(slot.index, std::move(result));
  }

  const std::vector<HttpTransfer>& transfers_;
  const HttpTransferDone& done_;
  // Declared before the slots, so destroyed after them: an easy handle is
  // cleaned up while its multi handle still exists.
  MultiHandle multi_;
  std::vector<BatchSlot> slots_;
  size_t next_ = 0;
  int running_ = 0;
};

}  // namespace

bool HttpHeaders::NameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

HttpHeaders HttpHeaders::Parse(std::string_view raw) {
  HttpHeaders headers;
  for (size_t end = raw.find('\n'); end != std::string_view::npos; end = raw.find('\n')) {
    headers.AddLine(raw.substr(0, end + 1));
    raw.remove_prefix(end + 1);
  }
  return headers;
}

void HttpHeaders::AddLine(std::string_view line) {
  if (IsStatusLine(line)) fields_.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  fields_.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
}

namespace {

std::string_view WithoutBlanks(std::string_view value) {
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string_view> HttpHeaders::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  const auto [begin, end] = fields_.equal_range(name);
  for (auto field = begin; field != end; ++field) values.push_back(WithoutBlanks(field->second));
  return values;
}

std::optional<std::string_view> HttpHeaders::First(std::string_view name) const {
  std::optional<std::string_view> value = FirstAsSent(name);
  if (value) value = WithoutBlanks(*value);
  return value;
}

std::optional<std::string_view> HttpHeaders::FirstAsSent(std::string_view name) const {
  // The first of equal names: find() may give any of them.
  const auto field = fields_.lower_bound(name);
  if (field == fields_.end() || NameLess()(name, field->first)) return std::nullopt;
  return std::string_view(field->second);
}

StatusOr<HttpResponse> PerformHttpRequest(const HttpRequest& request,
                                          HttpResponseHandler& handler) {
  if (IsCurrentTransferCancelled()) return ClientError(CURLE_ABORTED_BY_CALLBACK);
  CurlProcess& process = CurlProcess::Get();
  const bool shared = request.share_connections && process.share() != nullptr;
  EasyLease easy(shared);
  if (easy.get() == nullptr) {
    return ClientError(CURLE_OUT_OF_MEMORY);
  }

  Exchange exchange;
  exchange.handler = &handler;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Slist headers;
  PrepareExchange(easy.get(), request, shared ? process.share() : nullptr, exchange, error_buffer,
                  headers);
  CURLcode code = curl_easy_perform(easy.get());
  return Finish(code, exchange, error_buffer);
}

void PerformHttpRequests(const std::vector<HttpTransfer>& transfers, int max_parallel,
                         const HttpTransferDone& done) {
  if (transfers.empty()) return;
  Batch batch(transfers, max_parallel, done);
  batch.Run();
}

}  // namespace MRTTAV::platform
