/*
 * Starts the test's child processes with posix_spawn and collects what they write. RunProgram
 * sends standard output and standard error to two pipes, reads both until they close, then reaps
 * the child. BackgroundProgram sends both streams to one file; the caller can later ask IsRunning,
 * call Wait with a time limit, or call Kill. HttpStatusLineAsUser is built on RunProgram.
 * ChildEnvironment and Pointers build the argv and envp arrays, whose char pointers point into
 * string vectors, so those vectors must outlive the spawn call. The exit code stays -1 when the
 * spawn fails or the child does not exit normally.
 */
#include "tests/app/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/temp_root.h"

// The parent's own environment; ChildEnvironment and BackgroundProgram::Start read it.
extern char** environ;

namespace MRTTAV::testing {
namespace {

// Copies each parent entry whose name no override matches, then appends the overrides. For
// example, {{"TAV_ROOT", "/x"}} drops the parent's "TAV_ROOT=..." and appends "TAV_ROOT=/x".
// Because the name is compared together with its "=", "TAV_ROOTS=..." is kept. An override named
// twice is appended twice.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    bool overridden = false;
    for (const auto& [name, value] : overrides) {
      if (text.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
    }
    if (!overridden) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// Takes a non-const reference because posix_spawn needs char* and only a non-const string's data()
// gives one. The pointers stay valid only while `texts` is not changed. The trailing nullptr ends
// the array, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their ends; they are drained together so that a child that
// fills one of them never blocks.
void DrainPipes(int out_fd, int err_fd, ProgramResult& result) {
  // poll's timeout of -1 waits without limit. The loop ends only when both pipes have reached
  // their end or poll fails with something other than EINTR.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe is marked by fd -1, which poll also skips. revents may report POLLHUP
      // without POLLIN; the read that follows then returns 0 and closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec, so that programs that other threads start meanwhile do not hold
  // these pipes open (the child's ends are dup2'ed, which clears the flag).
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  // If the second pipe cannot be made, both ends of the first are closed before returning the
  // default result, so no descriptor leaks.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the write ends become stdout and stderr and the read ends are closed, so the
  // child holds no reader of its own output.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

  // argv[0] is the program path, followed by the caller's arguments.
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = ChildEnvironment(environment);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);

  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copies of the write ends before draining. While the parent holds a
  // writer, read never returns 0 and DrainPipes would never end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  // The pipes are drained before waitpid. A child that fills a pipe buffer can then still finish,
  // where waiting first would deadlock.
  DrainPipes(out_pipe[0], err_pipe[0], result);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit sets exit_code; a child ended by a signal leaves it at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Wait with a zero limit only checks. A child still running is sent SIGKILL and reaped there, so
// no zombie outlives the object.
BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) Wait(std::chrono::milliseconds(0));
}

bool BackgroundProgram::Start(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              const std::filesystem::path& output_file) {
  // Kept so that Wait can read the output after the child ends.
  output_file_ = output_file;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is created or truncated in the child before exec, so a second Start to the same file
  // does not append to the first run's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // stderr duplicates stdout, so both streams share one file offset and appear in the order they
  // were written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(argv_texts);
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // On failure pid_ goes back to -1, so IsRunning, Wait and the destructor do nothing.
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

bool BackgroundProgram::IsRunning() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT: only asks; the program is reaped by Wait.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

ProgramResult BackgroundProgram::Wait(std::chrono::milliseconds wait) {
  ProgramResult result;
  if (pid_ <= 0) return result;
  // A process descriptor becomes readable when the child ends: a bounded wait
  // without polling.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // If pidfd_open fails, there is no wait at all. The WNOHANG check below then kills any child
  // that has not already ended.
  if (process >= 0) {
    pollfd fd = {process, POLLIN, 0};
    // The limit is passed to poll in milliseconds; 0 turns the wait into a check.
    while (poll(&fd, 1, static_cast<int>(wait.count())) < 0 && errno == EINTR) {
    }
    close(process);
  }
  int status = 0;
  // A child that has not ended by now is killed and reaped with a blocking waitpid; exit_code then
  // stays -1.
  if (waitpid(pid_, &status, WNOHANG) != pid_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  // Resetting pid_ makes a second Wait and the destructor no-ops.
  pid_ = -1;
  // The output file is read even after a kill, so a killed program's partial output still reaches
  // the caller.
  result.out = ReadFileBytes(output_file_);
  return result;
}

// After SIGKILL, Wait allows up to ten seconds for the child to end. A child ended by a signal
// reports exit code -1.
ProgramResult BackgroundProgram::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  return Wait(std::chrono::seconds(10));
}

std::string HttpStatusLineAsUser(unsigned uid, int port, const std::string& request) {
  const std::string id = std::to_string(uid);
  // setpriv sets the real and effective user and group IDs to uid and clears the supplementary
  // groups. bash receives the port as $0 and the request as $1. printf '%s' sends the request
  // without treating it as a format. head returns the first line of the reply.
  const ProgramResult sent = RunProgram(
      "/usr/bin/setpriv",
      {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/bash", "-c",
       "exec 3<>/dev/tcp/127.0.0.1/$0 && printf '%s' \"$1\" >&3 && head -n 1 <&3",
       std::to_string(port), request});
  // Cuts at the first CR or LF: "HTTP/1.1 403 Forbidden\r" becomes "HTTP/1.1 403 Forbidden". With
  // no output, find gives npos and the result is empty.
  return sent.out.substr(0, sent.out.find_first_of("\r\n"));
}

}  // namespace MRTTAV::testing
