/*
 * Parses DLX's command line. Each argument is a flag or "-name=value". The help and version flags
 * return at once, ignoring any arguments after them and the need for -file. Any other argument
 * ends parsing with an error, and when an option repeats, its last value wins.
 */
#include "tools/tavdlx/command_line.h"

#include <cwchar>

namespace MRTTAV::tavdlx {
namespace {

bool TakeValue(const std::wstring& argument, const wchar_t* name, std::wstring* value) {
  const std::wstring prefix = std::wstring(name) + L"=";
  // The "=" is part of the match, so "-file" without it counts as an unknown argument.
  if (argument.compare(0, prefix.size(), prefix) != 0) return false;
  *value = argument.substr(prefix.size());
  return true;
}

}  // namespace

bool ParseDlxOptions(const std::vector<std::wstring>& arguments, DlxOptions* options,
                     std::wstring* error) {
  for (const std::wstring& argument : arguments) {
    std::wstring value;
    if (argument == L"--help" || argument == L"-h" || argument == L"/?") {
      options->help = true;
      return true;
    }
    if (argument == L"--version") {
      options->version = true;
      return true;
    }
    if (TakeValue(argument, L"-file", &value)) {
      options->parameter_file = value;
    } else if (TakeValue(argument, L"-launch", &value)) {
      wchar_t* end = nullptr;
      const long code = std::wcstol(value.c_str(), &end, 10);
      // The whole value must be a decimal number from 0 to 4. "3x" fails the end check, "" fails
      // the empty test, and "07" gives 7, which is out of range.
      if (value.empty() || *end != L'\0' || code < 0 || code > 4) {
        *error = L"-launch takes a trigger code from 0 to 4, not \"" + value + L"\"";
        return false;
      }
      options->launch = static_cast<int>(code);
    } else if (TakeValue(argument, L"-uibase", &value)) {
      options->ui_base = value;
    } else {
      *error = L"unknown argument \"" + argument + L"\"";
      return false;
    }
  }
  // -file is required only when neither help nor version was asked for.
  if (options->parameter_file.empty()) {
    *error = L"-file=\"<parameter file>\" is required";
    return false;
  }
  return true;
}

const char* DlxUsageText() {
  return "Usage: DLX.exe -file=\"<parameter file>\" [-launch=<code>] [-uibase=\"<folder>\"]\n"
         "\n"
         "The download manager: downloads the files of the job that the parameter file\n"
         "(dlx_params.xml) describes, keeps the job's state in the registry and runs its\n"
         "install commands when the trigger allows it.\n"
         "\n"
         "  -file=\"<file>\"     the job's parameter file, written by the framework\n"
         "  -launch=<code>      the trigger of this run: 0 application launch, 1 application\n"
         "                      exit, 2 explicit request (default), 3 logon, 4 other\n"
         "  -uibase=\"<folder>\" the folder the job's dialog pages are relative to\n"
         "  -h, --help, /?      this text\n"
         "  --version           the version\n"
         "\n"
         "Exit codes: 0 the job did what the trigger allows, 1 the job failed (the\n"
         "download log DLXLog.txt in the temporary folder says why), 2 a wrong call,\n"
         "3 another download manager runs the job, 4 the job was cancelled.\n";
}

}  // namespace MRTTAV::tavdlx
