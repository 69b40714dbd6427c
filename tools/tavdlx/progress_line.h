// The progress line of one file on a terminal: bytes, rate and time left,
// rewritten in place; nothing at all without an output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace MRTTAV::tavdlx {

class ProgressLine {
 public:
  ProgressLine(std::FILE* out, std::wstring name);
  // Shows `done` of `total` bytes (total -1: unknown), at most a few times a
  // second. Always true: the line never stops a transfer.
  bool Update(int64_t done, int64_t total);
  // Ends the line.
  void Finish();

 private:
  void Print(int64_t done, int64_t total);

  std::FILE* out_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  int64_t done_ = 0;
  int64_t total_ = -1;
};

// "1.5 MB" style sizes and "1:05" style times, for the line.
std::string FormatBytes(int64_t bytes);
std::string FormatDuration(int64_t seconds);

}  // namespace MRTTAV::tavdlx
