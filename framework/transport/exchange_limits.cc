#include "framework/transport/exchange_limits.h"

#include <algorithm>
#include <cctype>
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
thread_local const ExchangeLimits* t_current = &kDefaultLimits;

// The Content-Length of raw response headers, when there is a valid one.
std::optional<uint64_t> AnnouncedLength(const std::string& raw_headers) {
  static constexpr std::string_view kName = "content-length:";
  for (size_t start = 0; start < raw_headers.size();) {
    size_t end = raw_headers.find("\r\n", start);
    if (end == std::string::npos) end = raw_headers.size();
    std::string_view line(raw_headers.data() + start, end - start);
    start = end + 2;
    if (line.size() <= kName.size()) continue;
    bool same = true;
    for (size_t i = 0; i < kName.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
    }
    if (!same) continue;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    uint64_t length = 0;
    auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), length);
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
    limits.max_host_connections = static_cast<int>(std::min<uint32_t>(value, kMostHostConnections));
  }
  return limits;
}

const ExchangeLimits& CurrentExchangeLimits() { return *t_current; }

ScopedExchangeLimits::ScopedExchangeLimits(const ExchangeLimits& limits)
    : previous_(t_current), limits_(limits) {
  t_current = &limits_;
}

ScopedExchangeLimits::~ScopedExchangeLimits() { t_current = previous_; }

std::string DeadlineText(std::chrono::milliseconds deadline) {
  return "Operation timed out after " + std::to_string(deadline.count()) + " milliseconds";
}

bool ResponseSizeGuard::AcceptHeaders(const std::string& raw_headers) {
  if (std::optional<uint64_t> announced = AnnouncedLength(raw_headers)) {
    if (*announced > limit_) exceeded_ = true;
    bound_ = std::min(limit_, *announced);
  }
  return !exceeded_;
}

bool ResponseSizeGuard::AcceptBody(size_t bytes) {
  received_ += bytes;
  if (received_ > bound_) exceeded_ = true;
  return !exceeded_;
}

std::string ResponseSizeGuard::FailureText() const {
  return "Response larger than " + std::to_string(limit_) + " bytes abandoned";
}

}  // namespace MRTTAV
