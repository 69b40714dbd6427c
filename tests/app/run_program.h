// Runs a built program as a child process and collects what it wrote.
#pragma once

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

}  // namespace MRTTAV::testing
