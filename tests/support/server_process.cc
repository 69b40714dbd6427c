/*
 * Launches a server program as a child with posix_spawn, with its standard output on a pipe and
 * its standard error in a file, and reads that output against deadlines. Start spawns the child
 * and reads until a line holding the marker appears, and the rest of that line becomes base_url_.
 * Run and Stop read until end of file or the deadline and then call Reap. Reap waits on a process
 * descriptor until the deadline and kills a child that has not ended, so pid_ is -1 after every
 * Reap.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace MRTTAV::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline that has already passed gives 0, so poll returns at once instead of blocking.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  if (out_fd_ >= 0) close(out_fd_);
}

bool ServerProcess::Spawn(const std::vector<std::string>& args,
                          const std::filesystem::path& error_file) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the copy that dup2 places on standard
  // output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv[0] is the program path, and the strings stay alive in argv_text until posix_spawn
  // returns.
  std::vector<std::string> argv_text = {program_.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  int error = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once the child's copy is gone.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    pid_ = -1;
    return false;
  }
  out_fd_ = pipe_fds[0];
  return true;
}

template <typename Done>
bool ServerProcess::ReadOutput(Clock::time_point deadline, Done done) {
  while (!done(output_)) {
    pollfd fd = {out_fd_, POLLIN, 0};
    int ready = poll(&fd, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done(output_);
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool ServerProcess::Start(const std::vector<std::string>& args,
                          const std::filesystem::path& error_file, std::chrono::milliseconds wait) {
  if (!Spawn(args, error_file)) return false;
  auto has_line = [this](const std::string& out) {
    size_t start = out.find(marker_);
    return start != std::string::npos && out.find('\n', start) != std::string::npos;
  };
  if (!ReadOutput(Clock::now() + wait, has_line)) return false;
  size_t start = output_.find(marker_) + marker_.size();
  base_url_ = output_.substr(start, output_.find('\n', start) - start);
  return true;
}

bool ServerProcess::Run(const std::vector<std::string>& args,
                        const std::filesystem::path& error_file, int* exit_code, std::string* out,
                        std::chrono::milliseconds wait) {
  if (!Spawn(args, error_file)) return false;
  Clock::time_point deadline = Clock::now() + wait;
  // The output ends when the program does.
  ReadOutput(deadline, [](const std::string&) { return false; });
  *exit_code = Reap(deadline);
  *out = output_;
  return *exit_code != -1;
}

bool ServerProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

int ServerProcess::Stop(int signal, std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  Clock::time_point deadline = Clock::now() + wait;
  ReadOutput(deadline, [](const std::string&) { return false; });
  return Reap(deadline);
}

int ServerProcess::Reap(Clock::time_point deadline) {
  // A process descriptor becomes readable when the child ends, so the wait is
  // bounded without polling.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (process >= 0) {
    pollfd fd = {process, POLLIN, 0};
    while (poll(&fd, 1, MillisecondsUntil(deadline)) < 0 && errno == EINTR) {
    }
    close(process);
  }
  int status = 0;
  // By now the child has either ended or the deadline has passed. A child that is still running is
  // killed and reaped without WNOHANG so that no zombie is left, and -1 is returned.
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done != pid_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM (15) gives 143.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int ServerProcess::port() const {
  size_t colon = base_url_.rfind(':');
  // The port is read from the digits after the last colon of base_url_; a base_url_ with no colon
  // gives -1.
  return colon == std::string::npos ? -1 : std::stoi(base_url_.substr(colon + 1));
}

}  // namespace MRTTAV::testing
