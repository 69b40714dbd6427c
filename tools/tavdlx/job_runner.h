// One run of the download manager for one job: downloads what is missing,
// resuming partial files, then installs when the trigger and the job allow it.
//
// The job's "state" (HKEY_CURRENT_USER, below the job's base_regkey): 1 while
// downloading, 2 when the downloads are done and the installation is pending, 3
// when installed (or, for a download-only job, when its files are all there).
// "Canceled" stops the job between files. Every step goes to the download log.
//
// Safety: a file name ("saveas" or the URL's last segment) that would leave the
// download folder is refused; install commands run only when every file of the
// job came over https (certificates verified) or matches its "sha256" attribute;
// a "sha256" that does not match deletes the file and fails the job.
#pragma once

#include <cstdio>
#include <string>

#include "tav/download_jobs.h"

namespace MRTTAV::tavdlx {

// The exit codes of the download manager.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBusy = 3;
inline constexpr int kExitCancelled = 4;

struct RunSettings {
  int launch = 2;          // the trigger code of this run
  std::wstring ui_base;
  std::FILE* progress = nullptr;  // where progress lines go; null: nowhere
};

// Runs the job of `parameter_file`. Returns one of the exit codes above.
int RunJob(const std::wstring& parameter_file, const RunSettings& settings);

}  // namespace MRTTAV::tavdlx
