/*
 * Reads per-product exchange limits from the registry, keeps the calling thread's active limits
 * behind a thread-local pointer that ScopedExchangeLimits swaps and restores, and counts response
 * bodies against a size bound. ResponseSizeGuard starts with its bound equal to the limit, and a
 * valid Content-Length may lower it. Each body chunk is added to the total, and once the total
 * passes the bound every later call returns the same error.
 */
#include "framework/transport/exchange_limits.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

const ExchangeLimits kDefaultLimits;
// More parallel downloads than this only burden the server.
constexpr uint32_t kMostHostConnections = 64;
// Every thread starts at the defaults, so CurrentExchangeLimits is usable before any scope is
// installed.
thread_local const ExchangeLimits* t_current = &kDefaultLimits;

// The first valid Content-Length of a response, if any.
std::optional<uint64_t> AnnouncedLength(const platform::HttpHeaders& headers) {
  for (std::string_view value : headers.Values("Content-Length")) {
    uint64_t length = 0;
    auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // A value such as "12abc" or "-1" is skipped, and the next Content-Length is tried.
    if (error == std::errc() && end_of_number == value.data() + value.size() && !value.empty()) {
      return length;
    }
  }
  return std::nullopt;
}

}  // namespace

ExchangeLimits ReadExchangeLimits(const WStringEx& key) {
  ExchangeLimits limits;
  uint32_t value = 0;
  if (RegReadNumber(HKEY_LOCAL_MACHINE, key, kMaxResponseSizeValue, value) && value > 0) {
    limits.max_response_bytes = value;
  }
  value = 0;
  if (RegReadNumber(HKEY_LOCAL_MACHINE, key, kExchangeDeadlineValue, value) && value > 0) {
    limits.deadline = std::chrono::seconds(value);
  }
  value = 0;
  if (RegReadNumber(HKEY_LOCAL_MACHINE, key, kMaxHostConnectionsValue, value) && value > 0) {
    // A stored 100 becomes 64.
    limits.max_host_connections = static_cast<int>(std::min<uint32_t>(value, kMostHostConnections));
  }
  return limits;
}

const ExchangeLimits& CurrentExchangeLimits() { return *t_current; }

ScopedExchangeLimits::ScopedExchangeLimits(const ExchangeLimits& limits)
    : previous_(t_current), limits_(limits) {
  // Points at the copy held here; scopes must end in reverse order, since each restores the
  // pointer it saw.
  t_current = &limits_;
}

ScopedExchangeLimits::~ScopedExchangeLimits() { t_current = previous_; }

std::string DeadlineText(std::chrono::milliseconds deadline) {
  return "Operation timed out after " + std::to_string(deadline.count()) + " milliseconds";
}

platform::Status ResponseSizeGuard::AcceptHeaders(const platform::HttpHeaders& headers) {
  if (std::optional<uint64_t> announced = AnnouncedLength(headers)) {
    if (*announced > limit_) exceeded_ = true;
    // With a 64 MiB limit and Content-Length 1000, the bound becomes 1000, so a 1001st body byte
    // is an error.
    bound_ = std::min(limit_, *announced);
  }
  return Verdict();
}

platform::Status ResponseSizeGuard::AcceptBody(size_t bytes) {
  received_ += bytes;
  if (received_ > bound_) exceeded_ = true;
  return Verdict();
}

platform::Status ResponseSizeGuard::Verdict() const {
  if (!exceeded_) return platform::Status();
  return platform::Status::InvalidArgument("Response larger than " + std::to_string(limit_) +
                                           " bytes abandoned");
}

}  // namespace MRTTAV
