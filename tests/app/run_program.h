// Runs a built program as a child process and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace MRTTAV::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when the program could not be started or did not exit
  std::string out;     // standard output, bytes as written
  std::string err;     // standard error
};

// Runs `program` with `arguments` (argv[0] is the program path) in the current
// environment, TAV_ROOT included, with `environment` overriding single variables.
// Waits for the program to end.
ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

// Sends the raw HTTP `request` to 127.0.0.1:`port` as the user `uid` (bash through
// setpriv, which only root may run so) and returns the status line of the answer
// ("HTTP/1.1 403 Forbidden"), or empty when none came.
std::string HttpStatusLineAsUser(unsigned uid, int port, const std::string& request);

// A program started in the background, in the current environment, with its
// standard output and standard error going to one file.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  ~BackgroundProgram();  // kills and reaps a program still running
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // False when it could not be started.
  bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& output_file);
  // True while the program has not ended (it is not reaped).
  bool IsRunning() const;
  // Waits at most `wait` for the end. The exit code and the output written; exit
  // code -1 when the program did not end in time (it is then killed).
  ProgramResult Wait(std::chrono::milliseconds wait);
  // Kills the program (SIGKILL), as a crash would end it, and reaps it.
  ProgramResult Kill();

 private:
  pid_t pid_ = -1;
  std::filesystem::path output_file_;
};

}  // namespace MRTTAV::testing
