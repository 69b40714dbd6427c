// Runs the built tavreg program for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace MRTTAV::testing {

struct TavregRun {
  int exit_code = -1;  // -1 when the program could not be run or did not exit normally
  std::string out;
  std::string err;
};

// Runs tavreg with `args` in the current environment (so under the test's
// TAV_ROOT), `input` as its whole standard input, and waits for it.
TavregRun RunTavreg(const std::vector<std::string>& args, const std::string& input = "");

// Runs `line` as a shell (/bin/sh) runs a line pasted into it, in `folder`, with
// "tavreg" standing for the built program: what a reader gets from an example.
TavregRun RunTavregShellLine(const std::string& line, const std::filesystem::path& folder);

}  // namespace MRTTAV::testing
