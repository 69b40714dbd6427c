#include "app/command_line.h"

#include "tav/message_servers.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kUnknownParameter[] = L"Unknown parameter: ";

// -t: the three server names, compared without regard to case. Anything else (the
// empty value too) is Staging, so a mistyped name never reaches Production.
int32_t ServerTypeFromName(const WStringEx& name) {
  if (name.EqualsNoCase(L"Production")) return kProductionServer;
  if (name.EqualsNoCase(L"Staging")) return kStagingServer;
  if (name.EqualsNoCase(L"Dev")) return kDevServer;
  return kStagingServer;
}

// The switches that take a value, what the value is, and an example of it.
struct ValueSwitch {
  wchar_t letter;
  const wchar_t* value;
  const wchar_t* placeholder;
  const wchar_t* example;
};
constexpr ValueSwitch kValueSwitches[] = {
    {L'c', L"license identifier", L"-c<license_id>", L"-c1111"},
    {L's', L"source identifier", L"-s<source_id>", L"-s2222"},
    {L'l', L"language code", L"-l<language>", L"-len"},
    {L'r', L"server URL", L"-r<url>", L"-rhttp://127.0.0.1:8080/servlet/MessageCenterServer"},
    {L't', L"server type (production, staging or dev)", L"-t<type>", L"-tproduction"},
    {L'd', L"destination folder", L"-d<folder>", L"-d/tmp/messages"},
};

const ValueSwitch* ValueSwitchOf(std::wstring_view argument) {
  if (argument.size() != 2 || (argument[0] != L'-' && argument[0] != L'/')) return nullptr;
  const wchar_t letter = WStringEx(argument.substr(1)).Lower()[0];
  for (const ValueSwitch& entry : kValueSwitches) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

bool IsSwitch(std::wstring_view argument) {
  return !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
}

}  // namespace

WStringList ArgumentHints(const WStringList& arguments, const WAppCommandLineInfo& info) {
  WStringList hints;
  // A switch without its value: the value may be the next argument, parted by a blank.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const ValueSwitch* entry = ValueSwitchOf(arguments[i]);
    if (entry == nullptr) continue;
    const WStringEx written = WStringEx(L"-") + entry->letter;
    if (i + 1 < arguments.size() && !IsSwitch(arguments[i + 1]) && !arguments[i + 1].empty()) {
      hints.push_back(written + L" was given without a value and " + arguments[i + 1] +
                      L" apart from it: write the value right after the switch: " + written +
                      arguments[i + 1]);
      ++i;
    } else {
      hints.push_back(written + L" was given without a value: write the " + entry->value +
                      L" right after the switch, for example " + entry->example);
    }
  }
  // An identifier the command line lacks altogether (not given, or given empty above).
  struct Required {
    const WStringEx& value;
    const ValueSwitch& entry;
  };
  const Required kRequired[] = {{info.m_strLicenseId, kValueSwitches[0]},
                                {info.m_strSourceId, kValueSwitches[1]},
                                {info.m_strLanguage, kValueSwitches[2]}};
  for (const Required& required : kRequired) {
    if (!required.value.empty()) continue;
    const WStringEx written = WStringEx(L"-") + required.entry.letter;
    bool mentioned = false;
    for (const WStringEx& hint : hints) mentioned = mentioned || hint.StartsWith(written + L" ");
    if (mentioned) continue;
    hints.push_back(WStringEx(L"no ") + required.entry.value + L" was given: add " +
                    required.entry.placeholder + L", for example " + required.entry.example);
  }
  return hints;
}

WAppCommandLineInfo::~WAppCommandLineInfo() = default;

void WAppCommandLineInfo::ParseParam(std::wstring_view param, bool is_flag, bool /*is_last*/) {
  if (!is_flag) return;
  const WStringEx lowered = WStringEx(param).Lower();
  const wchar_t letter = lowered.empty() ? L'\0' : lowered[0];
  const WStringEx value = lowered.Mid(lowered.empty() ? 0 : 1);
  switch (letter) {
    case L'c':
      m_strLicenseId = value;
      break;
    case L'd':
      // A folder keeps its case: on a case-sensitive file system the lower-cased
      // name would be another folder, whose language sub-folder the copy replaces.
      m_strDestination = WStringEx(param.substr(1));
      break;
    case L'l':
      m_strLanguage = value;
      break;
    case L'p':
      m_bPreloaded = true;
      break;
    case L'r':
      m_strServerUrl = WStringEx(param.substr(1));
      break;
    case L's':
      m_strSourceId = value;
      break;
    case L't':
      m_nServerType = ServerTypeFromName(value);
      break;
    default:
      console_.WriteLine(WStringEx(kUnknownParameter) + lowered);
      break;
  }
}

void ParseCommandLine(const WStringList& arguments, WAppCommandLineInfo& info) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::wstring_view argument = arguments[i];
    const bool is_flag = !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
    if (is_flag) argument.remove_prefix(1);
    info.ParseParam(argument, is_flag, i + 1 == arguments.size());
  }
}

}  // namespace MRTTAV
