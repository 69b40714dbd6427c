// A TAV_ROOT of its own for each end-to-end test of the tavreg program, with
// shortcuts to run it and to look at the registry it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/registry_store.h"
#include "tests/support/temp_root.h"
#include "tests/tavreg/tavreg_runner.h"

namespace MRTTAV::testing {

inline constexpr char kNotFoundLine[] =
    "ERROR: The system was unable to find the specified registry key or value.\n";
inline constexpr char kSuccessLine[] = "The operation completed successfully.\n";
inline constexpr char kCanceledLine[] = "The operation was canceled by the user.\n";

class TavregProgramTest : public TempRootTest {
 protected:
  TavregRun Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunTavreg(args, input);
  }

  // Runs a command that must succeed (a step of a test's setup).
  void MustRun(const std::vector<std::string>& args) {
    const TavregRun run = Run(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.out, kSuccessLine);
  }

  // The raw value as the store holds it; nullopt when missing.
  std::optional<platform::RegValue> Value(platform::Hive hive, const std::wstring& path,
                                          const std::wstring& name) {
    platform::RegValue value;
    if (!platform::RegistryStore::Of(hive).GetValue(path, name, &value).ok()) {
      return std::nullopt;
    }
    return value;
  }

  bool KeyExists(platform::Hive hive, const std::wstring& path) {
    return platform::RegistryStore::Of(hive).KeyExists(path).ok();
  }

  std::string File(const std::string& name) const { return (root_.path() / name).string(); }

  // Both hives as export files, to tell whether anything changed.
  std::string Snapshot() {
    std::string all;
    for (const char* root : {"HKLM", "HKCU"}) {
      const std::string file = File(std::string("snapshot-") + root + ".reg");
      const TavregRun run = Run({"export", root, file, "/y"});
      EXPECT_EQ(run.exit_code, 0) << run.err;
      all += ReadFileBytes(file);
    }
    return all;
  }
};

}  // namespace MRTTAV::testing
