#include "tools/tavcenter/request_guard.h"

#include <random>

namespace MRTTAV::tavcenter {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

bool SameText(const std::string& a, const std::string& b) { return SameSecret(a, b); }

}  // namespace

// Reads every byte of equal-length strings and ORs their differences, so the time it takes depends
// on the length, not on where the first difference lies.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

RequestGuard::RequestGuard(int port, std::string secret)
    : origin_(std::string("http://") + kLoopback + ":" + std::to_string(port)),
      host_(std::string(kLoopback) + ":" + std::to_string(port)),
      prefix_("/" + secret + "/") {}

bool RequestGuard::FromOurPage(const RequestFacts& request) const {
  if (!request.origin.empty()) return request.origin == origin_;
  const std::string page = origin_ + prefix_;
  return request.referer.size() > page.size() &&
         SameText(request.referer.substr(0, page.size()), page);
}

std::optional<Refusal> RequestGuard::Check(const RequestFacts& request) const {
  if (request.host != host_) {
    return Refusal{403, "the Host header must be " + host_};
  }
  if (request.path.size() < prefix_.size() ||
      !SameText(request.path.substr(0, prefix_.size()), prefix_)) {
    return Refusal{404, "not found"};
  }
  if (request.call && !FromOurPage(request)) {
    return Refusal{403, "calls are taken only from tavcenter's own pages"};
  }
  return std::nullopt;
}

std::string NewSecret() {
  // The system's source of randomness (getrandom on Linux), not a seeded engine.
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  // Eight 32-bit words, each written low nibble first, give 64 hexadecimal digits.
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = device();
    for (int shift = 0; shift < 32; shift += 4) secret += kDigits[(word >> shift) & 0xf];
  }
  return secret;
}

}  // namespace MRTTAV::tavcenter
