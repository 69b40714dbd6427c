// The outcome of a platform call that can fail for a reason worth a log line: ok, or
// an error with a message saying what failed and why ("rename /a/.b.tmp to /a/b: No
// space left on device"). The platform writes the message from the system's or
// SQLite's own text, in one place (framework/platform/errors.h); nothing above it sees
// an errno or a SQLite code.
//
// There is no conversion to bool: a caller says `.ok()`, which keeps each place that
// drops a reason visible.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace MRTTAV::platform {

class Status {
 public:
  // Ok.
  Status() = default;
  // An error; an empty message becomes "unknown error", so an error never looks ok.
  static Status Error(std::string message) {
    Status status;
    status.message_ = message.empty() ? std::string("unknown error") : std::move(message);
    return status;
  }

  bool ok() const { return message_.empty(); }
  // Why it failed; empty when ok.
  const std::string& message() const { return message_; }
  // "OK" or the message.
  std::string ToString() const { return ok() ? "OK" : message_; }
  // The same error with `context` before its message ("save x: " + message); an ok
  // status stays ok.
  Status WithContext(std::string_view context) const {
    if (ok()) return *this;
    return Error(std::string(context) + ": " + message_);
  }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  std::string message_;
};

std::ostream& operator<<(std::ostream& out, const Status& status);

}  // namespace MRTTAV::platform
