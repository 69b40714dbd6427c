// The outcome of a call that can fail for a reason worth a log line: ok, or an error
// with a code saying what kind of failure it is and a message saying what failed and
// why ("rename /a/.b.tmp to /a/b: No space left on device"). The platform writes the
// code and the message from the system's or SQLite's own error, in one place
// (framework/platform/errors.h); nothing above it sees an errno or a SQLite code.
// A caller that must act on the kind of failure (a missing key is no error, a full
// disk is a status to report) asks code(); everyone else passes the status on or logs
// its message.
//
// There is no conversion to bool: a caller says `.ok()`, which keeps each place that
// drops a reason visible.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace MRTTAV::platform {

// The kinds of failure, after abseil's canonical codes, cut down to the ones this
// system tells apart.
enum class StatusCode : uint8_t {
  kOk = 0,
  kNotFound,         // no such file, folder, key, value or node
  kAlreadyExists,    // something is already where a new entry was to go
  kInvalidArgument,  // the caller's input cannot be used: a bad path, name or text
  kPermission,       // not allowed: access denied, read-only, wrong owner, a link refused
  kNoSpace,          // the disk or a quota is full, or a size bound is passed
  kIo,               // the system or a library failed to read or write
  kCorrupt,          // stored or received data does not parse or fails its checks
  kCancelled,        // stopped on request
  kTimedOut,         // a deadline passed
  kUnavailable,      // busy, locked by another or unreachable now: worth a retry later
};

// "ok", "not found", "already exists", "invalid argument", "permission denied",
// "no space", "i/o error", "corrupt", "cancelled", "timed out", "unavailable".
std::string_view StatusCodeName(StatusCode code);

class Status {
 public:
  // Ok.
  Status() = default;
  // An error of kind `code`; an empty message becomes the code's name, so an error
  // never looks ok. kOk as the code makes it kIo: an error is never ok.
  static Status Error(StatusCode code, std::string message) {
    Status status;
    status.code_ = code == StatusCode::kOk ? StatusCode::kIo : code;
    status.message_ =
        message.empty() ? std::string(StatusCodeName(status.code_)) : std::move(message);
    return status;
  }
  static Status NotFound(std::string message) {
    return Error(StatusCode::kNotFound, std::move(message));
  }
  static Status AlreadyExists(std::string message) {
    return Error(StatusCode::kAlreadyExists, std::move(message));
  }
  static Status InvalidArgument(std::string message) {
    return Error(StatusCode::kInvalidArgument, std::move(message));
  }
  static Status PermissionDenied(std::string message) {
    return Error(StatusCode::kPermission, std::move(message));
  }
  static Status NoSpace(std::string message) {
    return Error(StatusCode::kNoSpace, std::move(message));
  }
  static Status IoError(std::string message) { return Error(StatusCode::kIo, std::move(message)); }
  static Status Corrupt(std::string message) {
    return Error(StatusCode::kCorrupt, std::move(message));
  }
  static Status Cancelled(std::string message) {
    return Error(StatusCode::kCancelled, std::move(message));
  }
  static Status TimedOut(std::string message) {
    return Error(StatusCode::kTimedOut, std::move(message));
  }
  static Status Unavailable(std::string message) {
    return Error(StatusCode::kUnavailable, std::move(message));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // Why it failed; empty when ok.
  const std::string& message() const { return message_; }
  // "OK" or the message.
  std::string ToString() const { return ok() ? "OK" : message_; }
  // The same error with `context` before its message ("save x: " + message); an ok
  // status stays ok, and the code stays.
  Status WithContext(std::string_view context) const {
    if (ok()) return *this;
    return Error(code_, std::string(context) + ": " + message_);
  }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

std::ostream& operator<<(std::ostream& out, const Status& status);

// A value, or the error that kept it from being made (abseil's StatusOr, cut down).
// Made from an ok Status it holds an error instead: a StatusOr without a value is
// never ok.
template <typename T>
class StatusOr {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value or a status converts, as the
  // result of a function that returns either.
  StatusOr(T value) : value_(std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  StatusOr(Status status) : status_(std::move(status)) {
    if (status_.ok()) status_ = Status::IoError("a result was made without a value");
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const& { return status_; }
  Status status() && { return std::move(status_); }

  // The value; only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value, or `fallback` when there is none.
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
  T value_or(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace MRTTAV::platform
