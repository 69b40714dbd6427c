/*
 * Parses the download manager's arguments. It then reports a wrong call on err with exit code 2,
 * prints the version or help on out, or runs the job. Version wins when both version and help are
 * asked for.
 */
#include "tools/tavdlx/tavdlx_main.h"

#include "tav/platform/programs.h"
#include "tav/platform/text.h"
#include "tools/tavdlx/command_line.h"
#include "tools/tavdlx/job_runner.h"

namespace MRTTAV::tavdlx {

int TavdlxMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err) {
  DlxOptions options;
  std::wstring error;
  if (!ParseDlxOptions(arguments, &options, &error)) {
    std::fprintf(err, "DLX.exe: %s\n\n%s", platform::WideToUtf8(error).c_str(), DlxUsageText());
    return kExitUsage;
  }
  if (options.version) {
    std::fputs("tavdlx " TAV_VERSION "\n", out);
    return kExitDone;
  }
  if (options.help) {
    std::fputs(DlxUsageText(), out);
    return kExitDone;
  }
  RunSettings settings;
  settings.launch = options.launch;
  settings.ui_base = options.ui_base;
  // Any stream other than a terminal standard output, such as one a test passes, gets no progress
  // lines.
  if (out == stdout && platform::StandardOutputIsTerminal()) settings.progress = out;
  return RunJob(options.parameter_file, settings);
}

}  // namespace MRTTAV::tavdlx
