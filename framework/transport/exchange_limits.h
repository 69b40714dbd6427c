// The bounds of one retrieval's exchanges with the message server: how large a
// response (or a downloaded file) may grow and how long one exchange may take in
// all, whatever the server does. A server that sends more, or takes longer, has
// its exchange abandoned like a failed one, with a log line that says why.
//
// The bounds are the calling thread's: a retrieval installs its product's bounds
// for its own duration (ScopedExchangeLimits), and every post and download on that
// thread keeps to them; a thread that installed none keeps to the defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/platform/net/http.h"
#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

struct ExchangeLimits {
  // The most bytes a response body (or one downloaded file) may have: a body
  // announced larger is refused before it is read, one that grows larger is
  // abandoned as it streams.
  uint64_t max_response_bytes = 64ull * 1024 * 1024;
  // The time one exchange may take, from its first connect to its last byte,
  // redirects of a post included.
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};
  // How many of a response's files are downloaded at once, and so the most
  // connections to one server; 1 downloads them one after the other.
  int max_host_connections = 4;
  // Set while a product takes signed answers only: a listed download is fetched
  // only with the "sha256" its signed answer gave it, and stored only when its
  // bytes match (download_file.h).
  bool downloads_need_signed_hash = false;
};

// The limits of the product key `key`: "MaxResponseSize" (bytes),
// "ExchangeDeadline" (seconds) and "MaxHostConnections" (at most 64), REG_DWORD
// values under it in HKEY_LOCAL_MACHINE; a missing value, or 0, keeps the default.
ExchangeLimits ReadExchangeLimits(const WStringEx& key);

// The limits the calling thread's exchanges keep to now.
const ExchangeLimits& CurrentExchangeLimits();

// Installs `limits` for the calling thread until destruction, when the previous
// ones come back.
class ScopedExchangeLimits {
 public:
  explicit ScopedExchangeLimits(const ExchangeLimits& limits);
  ~ScopedExchangeLimits();
  ScopedExchangeLimits(const ScopedExchangeLimits&) = delete;
  ScopedExchangeLimits& operator=(const ScopedExchangeLimits&) = delete;

 private:
  const ExchangeLimits* previous_;
  ExchangeLimits limits_;
};

// The log text of an exchange whose deadline passed between two of its requests,
// worded as the HTTP client words its own time-out.
std::string DeadlineText(std::chrono::milliseconds deadline);

// Counts one response body against a limit as it streams. A body over the limit
// is an error of kind kInvalidArgument, with the log text "Response larger than
// <limit> bytes abandoned": the limit is the product's term, and a larger answer
// will not fit it however often it is asked for.
class ResponseSizeGuard {
 public:
  explicit ResponseSizeGuard(uint64_t limit) : limit_(limit) {}

  // An error when the first valid Content-Length announces more than the limit.
  // An announced length also bounds the body from then on.
  platform::Status AcceptHeaders(const platform::HttpHeaders& headers);
  // Adds `bytes` to the body seen; an error once it is more than the bound.
  platform::Status AcceptBody(size_t bytes);

 private:
  platform::Status Verdict() const;

  uint64_t limit_;
  uint64_t bound_ = limit_;
  uint64_t received_ = 0;
  bool exceeded_ = false;
};

}  // namespace MRTTAV
