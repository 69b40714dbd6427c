// --record DIR: what the server received, kept for tests and for people.
//
// Every request gets the next number (1, 2, ...; written with at least four
// digits). A request with a body leaves it byte for byte in "NNNN-post.xml" (for
// other methods "NNNN-<method>.txt"); each tracking part of a post
// ("message_tracking", "feature_usage_track", "ft") leaves its request element in
// "NNNN-<type>.xml"; and "requests.log" gets one line per request:
//   NNNN METHOD TARGET STATUS BODY-BYTES
// Files are written before the answer is sent, so a client that has its answer
// finds them. Any number of threads may record at once.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavserver {

class RequestRecorder {
 public:
  // An empty folder records nothing.
  explicit RequestRecorder(std::filesystem::path folder);

  // Creates the folder when it is missing; false when it cannot be made or the
  // log cannot be opened. Call once before recording.
  bool Open(std::string* error) EXCLUDES(log_mutex_);
  bool enabled() const { return !folder_.empty(); }

  // Takes the next number and writes the body when there is one. 0 when disabled.
  int RecordRequest(std::string_view method, std::string_view body);
  void RecordPart(int number, std::string_view type, std::string_view xml);
  void LogLine(int number, std::string_view method, std::string_view target, int status,
               size_t body_bytes) EXCLUDES(log_mutex_);

  // "0001" for 1.
  static std::string NumberText(int number);

 private:
  void Write(const std::string& name, std::string_view bytes);

  const std::filesystem::path folder_;
  std::atomic<int> last_number_{0};
  platform::Mutex log_mutex_;
  std::ofstream log_ GUARDED_BY(log_mutex_);
};

}  // namespace MRTTAV::tavserver
