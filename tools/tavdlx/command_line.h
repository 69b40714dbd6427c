// The download manager's command line, as the framework writes it:
//   -file="<parameter file>" -launch=<code> [-uibase="<folder>"]
// (the quotes are gone once the command line is split into arguments).
#pragma once

#include <string>
#include <vector>

namespace MRTTAV::tavdlx {

struct DlxOptions {
  std::wstring parameter_file;
  int launch = 2;  // the trigger code
  std::wstring ui_base;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name. False, with `error` saying what is
// wrong, when an argument is unknown, a value is empty or not a number, or the
// parameter file is missing. "--help", "-h" and "/?" ask for help, "--version" for
// the version.
bool ParseDlxOptions(const std::vector<std::wstring>& arguments, DlxOptions* options,
                     std::wstring* error);

// The usage text, ending with a line feed.
const char* DlxUsageText();

}  // namespace MRTTAV::tavdlx
