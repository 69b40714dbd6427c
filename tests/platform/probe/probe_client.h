// Starts tav_probe with its standard input and output on pipes, so that a test can
// see when the probe holds something and tell it when to let go. Every wait is
// bounded; a probe still running at the end is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace MRTTAV::testing {

inline constexpr int kProbeWaitMs = 10000;

// Waits until `condition` holds, checking every few milliseconds, at most `timeout_ms`.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kProbeWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ProbeProcess {
 public:
  explicit ProbeProcess(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> all = {TAV_PROBE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TAV_PROBE_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~ProbeProcess() {
    if (pid_ > 0) Kill();
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line the probe prints; empty when none comes within the bound.
  std::string ReadLine(int timeout_ms = kProbeWaitMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      struct pollfd item = {output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&item, 1, static_cast<int>(left.count())) <= 0) return {};
      char c;
      if (read(output_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  // Ends the probe's input, so that it lets go and exits; returns its exit code
  // (-1 when it did not end within the bound).
  int Release() {
    close(input_);
    input_ = -1;
    return WaitExit();
  }

  // Kills the probe and reaps it.
  void Kill() {
    kill(pid_, SIGKILL);
    WaitExit();
  }

 private:
  int WaitExit() {
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace MRTTAV::testing
