// What the transport tests share: a fresh TAV_ROOT, a log that takes everything up
// to level 4 (the raw server text), and small helpers around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tav/logger.h"
#include "tav/platform/text.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

class TransportTest : public TempRootTest {
 protected:
  void SetUp() override { StartLog(4); }
  void TearDown() override { CTAVLogger::ResetForTesting(); }

  // Starts the log afresh with this logging level.
  void StartLog(int level) {
    CTAVLogger::ResetForTesting();
    std::filesystem::path settings = root_.path() / "settings";
    WriteFileBytes(settings / "tavlog.configure",
                   "[logging setting]\r\nLoggingLevel=" + std::to_string(level) + "\r\n");
    CTAVLogger::SetSettingsFolderForTesting(settings.wstring());
    CTAVLogger::Initialize();
    ASSERT_FALSE(CTAVLogger::GetLogFilePath().empty());
  }

  std::string LogText() const {
    return ReadFileBytes(std::filesystem::path(std::wstring(CTAVLogger::GetLogFilePath())));
  }

  // A path below the test's own work folder (created).
  std::filesystem::path WorkPath(const std::string& name) const {
    std::filesystem::create_directories(root_.path() / "work");
    return root_.path() / "work" / name;
  }
};

// Sets (or with nullopt unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

inline WStringEx Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// Number of times `what` occurs in `text`.
inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace MRTTAV::testing
