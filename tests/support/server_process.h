// A built server program (tavserver unless told otherwise) as a child process:
// started with arguments, its printed address read with a bounded wait, stopped
// with a signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace MRTTAV::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  // Another server program, which prints `marker` and its address on a line.
  ServerProcess(std::filesystem::path program, std::string marker)
      : program_(std::move(program)), marker_(std::move(marker)) {}
  ~ServerProcess();  // kills a program still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the program with `args` (after the program name); standard error goes
  // to `error_file`. True once it printed "listening on <url>" (or the marker
  // given and the address) within `wait`;
  // false when it could not be started, ended, or printed nothing in time.
  bool Start(const std::vector<std::string>& args, const std::filesystem::path& error_file,
             std::chrono::milliseconds wait = std::chrono::seconds(10));

  // Runs the program to its end (for command lines it refuses): true when it
  // ended within `wait`, with its exit code and standard output.
  bool Run(const std::vector<std::string>& args, const std::filesystem::path& error_file,
           int* exit_code, std::string* out, std::chrono::milliseconds wait = std::chrono::seconds(10));

  // Sends `signal` and waits at most `wait` for the end. The exit code, 128 + the
  // signal when a signal ended it, or -1 when it did not end in time (it is then
  // killed).
  int Stop(int signal = SIGTERM, std::chrono::milliseconds wait = std::chrono::seconds(10));

  // Sends `signal` and returns at once; false when the program is not running.
  bool Signal(int signal);

  const std::string& base_url() const { return base_url_; }  // "http://127.0.0.1:PORT"
  int port() const;
  const std::string& output() const { return output_; }       // standard output so far

 private:
  bool Spawn(const std::vector<std::string>& args, const std::filesystem::path& error_file);
  // Reads standard output until `done` holds for what was read, or end of file,
  // or the deadline. True when `done` held.
  template <typename Done>
  bool ReadOutput(std::chrono::steady_clock::time_point deadline, Done done);
  int Reap(std::chrono::steady_clock::time_point deadline);

  std::filesystem::path program_ = TAVSERVER_BINARY;
  std::string marker_ = "listening on ";
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::string base_url_;
};

}  // namespace MRTTAV::testing
