// Inboxer's command line: the parsed switches and the walk that fills them.
//
//   -c<license_id>  -s<source_id>  -l<language>  -p  -r<url>  -t<servertype>  -d<folder>
//
// A switch begins with "-" or "/"; its letter is case-insensitive. Values are
// lower-cased, except the -r URL and the -d folder, which keep their case. -t takes "Production",
// "Staging" or "Dev" in any case; anything else selects Staging. A switch given
// twice keeps its last value. An unknown switch prints "Unknown parameter: " and
// its lower-cased text and is otherwise ignored; an argument without a prefix is
// ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/console_text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WAppCommandLineInfo {
 public:
  // `console` receives the "Unknown parameter" lines and must outlive this object.
  explicit WAppCommandLineInfo(ConsoleText& console) : console_(console) {}
  virtual ~WAppCommandLineInfo();
  WAppCommandLineInfo(const WAppCommandLineInfo&) = delete;
  WAppCommandLineInfo& operator=(const WAppCommandLineInfo&) = delete;

  // The per-argument hook, called once per argument in argument order. `param` is
  // the argument without its "-" or "/" prefix; `is_flag` tells whether it had one;
  // `is_last` marks the last argument (it changes nothing here).
  virtual void ParseParam(std::wstring_view param, bool is_flag, bool is_last);

  WStringEx m_strLicenseId;     // -c
  WStringEx m_strSourceId;      // -s
  WStringEx m_strLanguage;      // -l
  bool m_bPreloaded = false;    // -p: the preloaded messages only
  WStringEx m_strServerUrl;     // -r, case kept
  int32_t m_nServerType = 0;    // -t: 0 Production, 1 Staging, 2 Dev
  WStringEx m_strDestination;   // -d, case kept

 private:
  ConsoleText& console_;
};

// Walks `arguments` (the program name first, then the arguments) and calls the hook
// of `info` for each argument after the program name.
void ParseCommandLine(const WStringList& arguments, WAppCommandLineInfo& info);

// What a person got wrong on the command line, in words that say how to write it,
// one line each, for standard error (the console's texts stay as they are): a
// value given apart from its switch ("-c 1111": "write the value right after the
// switch: -c1111"), a switch without a value, and a missing -c, -s or -l. Empty when
// the identifiers are all there. `arguments` as for ParseCommandLine, `info` as it
// filled it.
WStringList ArgumentHints(const WStringList& arguments, const WAppCommandLineInfo& info);

}  // namespace MRTTAV
