// The faults a test wrapper of a seam was told to inject, and the counts of the
// calls it saw: which call of which operation on which path fails, with what
// reason and kind. The file system's and the registry files' wrappers keep one each.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "tav/platform/status.h"

namespace MRTTAV::testing {

template <typename Op, int kOpCount>
class FaultTable {
 public:
  static constexpr int kEveryCall = -1;

  // Fails the `nth` call (from 1) of `op` whose path contains `path_part` (any path
  // when empty), with `reason` and `code`; with `times` > 1 also as many matching
  // calls after it, with kEveryCall all of them.
  void Add(Op op, std::string reason, int nth, std::string path_part, int times,
           platform::StatusCode code) {
    Fault& fault = faults_.emplace_back();
    fault.op = op;
    fault.reason = std::move(reason);
    fault.code = code;
    fault.first = nth;
    fault.last = times == kEveryCall ? kEveryCall : nth + times - 1;
    fault.path_part = std::move(path_part);
  }

  // Counts the call of `op` on `path`; the error to return instead of making it
  // ("<call>: <reason>", `describe()` naming the call as the real messages do), or ok.
  template <typename Describe>
  platform::Status Check(Op op, std::string_view path, const Describe& describe) {
    ++calls_[static_cast<int>(op)];
    platform::Status failure;
    for (Fault& fault : faults_) {
      if (fault.op != op || path.find(fault.path_part) == std::string_view::npos) continue;
      const int call = ++fault.matched;
      if (failure.ok() && call >= fault.first && (fault.last == kEveryCall || call <= fault.last)) {
        failure = platform::Status::Error(fault.code, describe() + ": " + fault.reason);
      }
    }
    if (!failure.ok()) ++failures_;
    return failure;
  }

  // Calls of `op` seen, failed or not.
  int calls(Op op) const { return calls_[static_cast<int>(op)].load(); }
  // Calls failed.
  int failures() const { return failures_.load(); }

 private:
  struct Fault {
    Op op;
    std::string reason;
    platform::StatusCode code;
    int first;  // the first matching call to fail, from 1
    int last;   // the last one; kEveryCall: no end
    std::string path_part;
    std::atomic<int> matched{0};
  };

  std::deque<Fault> faults_;
  std::atomic<int> calls_[kOpCount] = {};
  std::atomic<int> failures_{0};
};

}  // namespace MRTTAV::testing
