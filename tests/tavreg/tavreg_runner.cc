/*
 * Starts the built tavreg program, either directly with arguments or through /bin/sh running one
 * line, and returns its exit code and both output streams for end-to-end tests. Both public
 * functions build an argument vector and pass it to RunToEnd. RunToEnd spawns the process with
 * stdin, stdout and stderr redirected to files in a fresh temporary folder, waits for it, reads
 * the files back and removes the folder.
 */
#include "tests/tavreg/tavreg_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/temp_root.h"

extern char** environ;

namespace MRTTAV::testing {

namespace {

// Runs `argv` (argv[0] the program's path) to its end.
TavregRun RunToEnd(std::vector<std::string> storage, const std::string& input) {
  TavregRun run;
  // The streams go through files in a folder of their own, so that neither side
  // can block on a full pipe.
  char pattern[] = "/tmp/tavreg-run-XXXXXX";
  // If no temporary folder can be made, the run is returned untouched: exit_code -1 and empty
  // streams.
  if (mkdtemp(pattern) == nullptr) return run;
  const std::filesystem::path folder(pattern);
  const std::string in = (folder / "in").string(), out = (folder / "out").string(),
                    err = (folder / "err").string();
  WriteFileBytes(in, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The char* pointers point into `storage`, which is taken by value and lives until after
  // posix_spawn. The list ends with the nullptr that posix_spawn needs.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A wait cut short by a signal is retried. A process ended by a signal leaves exit_code at -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

}  // namespace

TavregRun RunTavreg(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {TAVREG_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunToEnd(argv, input);
}

TavregRun RunTavregShellLine(const std::string& line, const std::filesystem::path& folder) {
  // The script defines a shell function tavreg that runs the quoted binary with all its arguments.
  // It then enters `folder`, or exits with 99 if it cannot, and runs `line`. Standard input is
  // empty.
  const std::string script = "tavreg() { '" + std::string(TAVREG_BINARY) + "' \"$@\"; }\ncd '" +
                             folder.string() + "' || exit 99\n" + line + "\n";
  return RunToEnd({"/bin/sh", "-c", script}, "");
}

}  // namespace MRTTAV::testing
