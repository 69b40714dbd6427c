// The process log started for one test at a chosen logging level, its settings
// and file below TAV_ROOT, so a test can read what the conditions traced.
#pragma once

#include <filesystem>
#include <string>

#include "tav/logger.h"
#include "tav/platform/text.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

class ConditionLog {
 public:
  ConditionLog(const TempRoot& root, int level) {
    const std::filesystem::path settings = root.path() / "settings";
    WriteFileBytes(settings / "tavlog.configure",
                   "[logging setting]\r\nLoggingLevel=" + std::to_string(level) + "\r\n");
    CTAVLogger::ResetForTesting();
    CTAVLogger::SetSettingsFolderForTesting(settings.wstring());
    CTAVLogger::Initialize();
  }
  ~ConditionLog() { CTAVLogger::ResetForTesting(); }
  ConditionLog(const ConditionLog&) = delete;
  ConditionLog& operator=(const ConditionLog&) = delete;

  std::string Text() const {
    return ReadFileBytes(platform::WideToUtf8(CTAVLogger::GetLogFilePath()));
  }
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

}  // namespace MRTTAV::testing
