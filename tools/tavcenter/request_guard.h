// Who may talk to tavcenter's local web server. It listens on the loopback address
// only, but any web page the user opens can make the browser send requests to
// 127.0.0.1, and a hostile name server can point a name of its own there (DNS
// rebinding). So every request must carry the per-run secret as the first
// component of its path, name our own address and port in its Host header, and a
// call (a bridge call or a page command, which act) must come from one of our own
// pages: its Origin our origin, or without Origin its Referer one of our pages.
#pragma once

#include <optional>
#include <string>

namespace MRTTAV::tavcenter {

struct RequestFacts {
  std::string path;  // decoded, as the server routes it
  std::string host;  // the Host header; empty when missing
  std::string origin;
  std::string referer;
  bool call = false;  // a request that acts (POST to a call endpoint)
};

struct Refusal {
  int status;
  std::string reason;
};

class RequestGuard {
 public:
  RequestGuard(int port, std::string secret);

  // Why the request is refused; nothing when it may go on.
  std::optional<Refusal> Check(const RequestFacts& request) const;

  // "http://127.0.0.1:<port>", the origin of every page served.
  const std::string& origin() const { return origin_; }
  // "/<secret>/", which every path begins with.
  const std::string& prefix() const { return prefix_; }

 private:
  bool FromOurPage(const RequestFacts& request) const;

  std::string origin_;
  std::string host_;
  std::string prefix_;
};

// A fresh secret: 32 random bytes as 64 lower-case hexadecimal digits.
std::string NewSecret();

// Whether two secrets are the same, compared without an early exit, so that the
// time taken says nothing of how much of a guessed secret was right.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace MRTTAV::tavcenter
