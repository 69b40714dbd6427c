// Starts the registry worker program (registry_worker.cc) from a test.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace MRTTAV::testing {

// Starts the worker with `arguments` and the test's environment (TAV_ROOT included);
// the descriptors in `close_in_child` are closed in the worker. The process id, or
// -1 when it could not be started.
inline pid_t StartRegistryWorker(const std::vector<std::string>& arguments,
                                 const std::vector<int>& close_in_child = {}) {
  std::vector<std::string> all{REGISTRY_WORKER_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : close_in_child) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for a started worker; its exit code, or -1 when it did not exit normally.
inline int WaitForRegistryWorker(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline int RunRegistryWorker(const std::vector<std::string>& arguments) {
  return WaitForRegistryWorker(StartRegistryWorker(arguments));
}

}  // namespace MRTTAV::testing
