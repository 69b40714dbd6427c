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

}  // namespace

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
