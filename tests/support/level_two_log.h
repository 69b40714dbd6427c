// The process log started for one test at logging level 2, where warnings such as
// duplicate token names are written; settings and log file live below TAV_ROOT.
#pragma once

#include <filesystem>
#include <string>

#include "tav/logger.h"
#include "tav/platform/text.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

class LevelTwoLog {
 public:
  explicit LevelTwoLog(const TempRoot& root) {
    const std::filesystem::path settings = root.path() / "settings";
    WriteFileBytes(settings / "tavlog.configure", "[logging setting]\r\nLoggingLevel=2\r\n");
    CTAVLogger::ResetForTesting();
    CTAVLogger::SetSettingsFolderForTesting(settings.wstring());
    CTAVLogger::Initialize();
  }
  ~LevelTwoLog() { CTAVLogger::ResetForTesting(); }
  LevelTwoLog(const LevelTwoLog&) = delete;
  LevelTwoLog& operator=(const LevelTwoLog&) = delete;

  std::string Text() const {
    return ReadFileBytes(platform::WideToUtf8(CTAVLogger::GetLogFilePath()));
  }
};

}  // namespace MRTTAV::testing
