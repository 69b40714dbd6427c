/*
 * Keeps a copy of each request the server receives under the record folder. RecordRequest hands
 * out the number that ties together a request's body file, its part files from RecordPart and its
 * LogLine entry, so callers pass that same number to all three. Numbers come from an atomic
 * counter, and files are written whole through WriteFileAtomically. The log stream is shared by
 * all threads and written under log_mutex_. With an empty folder every method returns at once.
 */
#include "tools/tavserver/request_recorder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "tav/platform/files.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A method as part of a file name: letters only, as it is when the request parsed.
std::string MethodForName(std::string_view method) {
  // Keeps only the lower-cased letters: "POST" gives "post" and "M-SEARCH" gives "msearch", while
  // a method with no letters gives "request".
  std::string name = LowerAscii(method);
  name.erase(std::remove_if(name.begin(), name.end(),
                            [](unsigned char c) { return !std::isalpha(c); }),
             name.end());
  return name.empty() ? "request" : name;
}

}  // namespace

RequestRecorder::RequestRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool RequestRecorder::Open(std::string* error) {
  if (!enabled()) return true;
  std::error_code code;
  std::filesystem::create_directories(folder_, code);
  // Checking is_directory rather than the result of the create call also accepts a folder that
  // already existed.
  if (!std::filesystem::is_directory(folder_, code)) {
    *error = "cannot create the record folder " + folder_.string();
    return false;
  }
  // Called before any recording; the lock keeps every use of log_ under it.
  platform::MutexLock lock(log_mutex_);
  // Append mode keeps the lines of earlier runs in the log.
  log_.open(folder_ / kRecordLogFile, std::ios::app | std::ios::binary);
  if (!log_) {
    *error = "cannot write " + (folder_ / kRecordLogFile).string();
    return false;
  }
  return true;
}

std::string RequestRecorder::NumberText(int number) {
  char text[16];
  // Writes at least four digits, zero-padded: 1 gives "0001", and 12345 stays "12345".
  std::snprintf(text, sizeof text, "%04d", number);
  return text;
}

int RequestRecorder::RecordRequest(std::string_view method, std::string_view body) {
  if (!enabled()) return 0;
  // The atomic increment gives each concurrent request its own number, starting at 1, and a
  // request without a body still takes one.
  int number = ++last_number_;
  if (!body.empty()) {
    std::string name = MethodForName(method);
    Write(NumberText(number) + "-" + name + (name == "post" ? ".xml" : ".txt"), body);
  }
  return number;
}

void RequestRecorder::RecordPart(int number, std::string_view type, std::string_view xml) {
  if (!enabled()) return;
  Write(NumberText(number) + "-" + std::string(type) + ".xml", xml);
}

void RequestRecorder::LogLine(int number, std::string_view method, std::string_view target,
                              int status, size_t body_bytes) {
  if (!enabled()) return;
  platform::MutexLock lock(log_mutex_);
  log_ << NumberText(number) << ' ' << (method.empty() ? "-" : method) << ' '
       << (target.empty() ? "-" : target) << ' ' << status << ' ' << body_bytes << '\n';
  // Flushed after each line so the log is current while the server runs.
  log_.flush();
}

void RequestRecorder::Write(const std::string& name, std::string_view bytes) {
  std::filesystem::path path = folder_ / name;
  const platform::Status written =
      platform::WriteFileAtomically(platform::FromNativePath(path.string()), bytes);
  // A failed write is reported on standard error only; the caller is not told, and the request
  // goes on.
  if (!written.ok()) {
    std::cerr << "tavserver: cannot write " << path.string() << ": " << written.message() << '\n';
  }
}

}  // namespace MRTTAV::tavserver
