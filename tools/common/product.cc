/*
 * Decides which product a tool works on and opens it. Identity switches among the leftover
 * arguments fill a ProductIdentity; ChooseIniFile picks the ini file and ReadProductSettings
 * parses its key=value lines into ProductSettings. OpenProduct joins these: it reads the settings,
 * lets --registry-key win over the file, creates and initialises the messaging system, builds the
 * product context from the settings and applies the identity as override data. Each failure comes
 * back as a Status rather than a half-made system.
 */
#include "tools/common/product.h"

#include <cwctype>

#include "tav/override_data.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"

namespace MRTTAV::tools {
namespace {

constexpr wchar_t kIniName[] = L"Inboxer.ini";
// Appended to the executable folder with no separator, because it begins with "/" itself.
constexpr wchar_t kInstalledIni[] = L"/../lib/tav/Inboxer.ini";
// Inboxer's own app context: the decisions are the ones it would take.
constexpr wchar_t kAppContext[] = L"Create";
constexpr size_t kMaxIniBytes = 64 * 1024;

std::wstring Lower(std::wstring text) {
  // Each character is folded separately through towlower.
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring FolderOf(const std::wstring& path) {
  // Only '/' counts as a separator: "/opt/x/Inboxer.ini" gives "/opt/x", "/Inboxer.ini" gives "/",
  // and a bare "Inboxer.ini" gives ".".
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return L".";
  return slash == 0 ? L"/" : path.substr(0, slash);
}

std::wstring* SettingFor(const std::wstring& key, ProductSettings* settings) {
  // Unknown keys give null, and the caller then ignores the line.
  const std::wstring name = Lower(key);
  if (name == L"dllname") return &settings->dllname;
  if (name == L"registrykey") return &settings->registrykey;
  if (name == L"dtafilename") return &settings->dtafilename;
  if (name == L"productid") return &settings->productid;
  if (name == L"langdir") return &settings->langdir;
  if (name == L"nlrdllname") return &settings->nlrdllname;
  return nullptr;
}

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }

}  // namespace

bool TakeIdentitySwitch(const std::wstring& argument, ProductIdentity* identity) {
  // The argument needs a leading '-' or '/' and a letter; anything starting with "--" is left for
  // the options, e.g. "/S2222" gives source "2222".
  if (argument.size() < 2 || (argument[0] != L'-' && argument[0] != L'/')) return false;
  if (argument.size() > 2 && argument[1] == L'-') return false;
  const wchar_t letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(argument[1])));
  std::wstring* target = nullptr;
  if (letter == L'c') target = &identity->license;
  if (letter == L's') target = &identity->source;
  if (letter == L'l') target = &identity->language;
  // A bare "-c" with no value is not taken, and neither is any letter other than c, s or l.
  if (target == nullptr || argument.size() == 2) return false;
  *target = Lower(argument.substr(2));
  return true;
}

platform::StatusOr<ProductSettings> ReadProductSettings(const std::wstring& path) {
  std::string bytes;
  const platform::Status read = platform::ReadRegularFile(path, kMaxIniBytes, &bytes);
  if (!read.ok()) return read.WithContext("cannot read " + Utf8(path));
  ProductSettings settings;
  settings.folder = FolderOf(path);
  // langdir starts as the ini file's folder; a langdir line in the file replaces it.
  settings.langdir = settings.folder;
  const std::wstring text = platform::NarrowToWide(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // Lines are split on '\n' and a trailing '\r' is dropped, so CRLF files read the same.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    const size_t equals = line.find(L'=');
    // equals > 0 skips lines with an empty key such as "=x", and lines without '=' are skipped
    // too; the value after '=' is kept verbatim, spaces included.
    if (equals != std::wstring::npos && equals > 0) {
      // A key given twice keeps the later value.
      if (std::wstring* setting = SettingFor(line.substr(0, equals), &settings)) {
        *setting = line.substr(equals + 1);
      }
    }
    // After the last line, end + 1 reaches past text.size() and the loop stops.
    start = end + 1;
  }
  return settings;
}

std::wstring ChooseIniFile(const ProductIdentity& identity) {
  if (!identity.ini_file.empty()) return identity.ini_file;
  const std::wstring beside = platform::ExecutableFolder() + L"/" + kIniName;
  // Only openability is tested here; if the read fails later it is reported, and the installed
  // path is not tried.
  if (platform::FileOpenableForReading(beside)) return beside;
  return platform::ExecutableFolder() + kInstalledIni;
}

platform::StatusOr<SystemPtr> OpenProduct(const ProductIdentity& identity) {
  const std::wstring ini = ChooseIniFile(identity);
  platform::StatusOr<ProductSettings> read = ReadProductSettings(ini);
  if (!read.ok()) {
    const platform::Status& failure = read.status();
    // Keeps the read failure's code and message and appends the hint about --ini.
    return platform::Status::Error(
        failure.code(), failure.message() + " (give the product's Inboxer.ini with --ini FILE)");
  }
  ProductSettings& settings = *read;
  // The command line's key takes precedence over the one in the file.
  if (!identity.registry_key.empty()) settings.registrykey = identity.registry_key;
  if (settings.registrykey.empty()) {
    return platform::Status::InvalidArgument(
        Utf8(ini) + " names no registrykey: give it there or with --registry-key KEY");
  }
  SystemPtr system(CreateMessagingSystem());
  // A null system, or one whose Init fails, yields Unavailable; a non-null one is shut down by
  // SystemPtr's deleter when it goes out of scope here.
  if (!system || !system->Init(kAppContext)) {
    return platform::Status::Unavailable("the messaging system cannot be initialised");
  }
  ITAVCore* core = system->CreateCore(settings.folder, settings.nlrdllname, settings.langdir,
                                      settings.dllname, settings.registrykey,
                                      settings.dtafilename, settings.productid);
  if (core == nullptr) {
    return platform::Status::Unavailable("the product context for " +
                                         Utf8(settings.registrykey) + " cannot be created");
  }
  WOverideData overrides;
  overrides.SetLicense(identity.license);
  overrides.SetSourceID(identity.source);
  overrides.SetLangCode(identity.language);
  // The identity is applied once the core exists and before IsOnline below.
  core->SetOverrideData(overrides);
  // The connectivity check started with the product context decides the
  // "online" flag that conditions read: its outcome first, so that an answer
  // does not depend on how far the check got.
  system->IsOnline();
  return system;
}

}  // namespace MRTTAV::tools
