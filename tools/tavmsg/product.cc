/*
 * Reads the product's key=value ini settings and builds from them a messaging system with its
 * product context. OpenProduct picks the ini file and reads it. It then lets the command line
 * replace the registry key, initialises the system, creates the core from the settings and sets
 * the license, source and language overrides on it. Any failure returns null with a message in
 * error. A system already made is shut down through SystemPtr's deleter when it is dropped.
 */
#include "tools/tavmsg/product.h"

#include <cwctype>

#include "tav/override_data.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"

namespace MRTTAV::tavmsg {
namespace {

constexpr wchar_t kIniName[] = L"Inboxer.ini";
constexpr wchar_t kInstalledIni[] = L"/../lib/tav/Inboxer.ini";
// Inboxer's own app context: the decisions are the ones it would take.
constexpr wchar_t kAppContext[] = L"Create";
// Passed to ReadRegularFile as the size limit for the ini file (64 KiB).
constexpr size_t kMaxIniBytes = 64 * 1024;

// "/opt/p/x.ini" gives "/opt/p", "/x.ini" gives "/" and a bare "x.ini" gives ".".
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return L".";
  return slash == 0 ? L"/" : path.substr(0, slash);
}

// Lower-cases the key so DllName and DLLNAME both match; an unknown key gives null and its line is
// ignored.
std::wstring* SettingFor(std::wstring key, ProductSettings* settings) {
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (key == L"dllname") return &settings->dllname;
  if (key == L"registrykey") return &settings->registrykey;
  if (key == L"dtafilename") return &settings->dtafilename;
  if (key == L"productid") return &settings->productid;
  if (key == L"langdir") return &settings->langdir;
  if (key == L"nlrdllname") return &settings->nlrdllname;
  return nullptr;
}

}  // namespace

bool ReadProductSettings(const std::wstring& path, ProductSettings* settings,
                         std::wstring* error) {
  std::string bytes;
  const platform::Status read = platform::ReadRegularFile(path, kMaxIniBytes, &bytes);
  if (!read.ok()) {
    *error = L"cannot read " + path + L": " + platform::Utf8ToWide(read.message());
    return false;
  }
  settings->folder = FolderOf(path);
  // langdir defaults to the ini folder; a langdir line replaces it.
  settings->langdir = settings->folder;
  const std::wstring text = platform::NarrowToWide(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // Strips a trailing return so files with CRLF line ends give the same values.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    const size_t equals = line.find(L'=');
    // Lines without '=' or starting with it are skipped; the key is not trimmed, so " dllname=x"
    // matches nothing, and for a key given twice the later line wins.
    if (equals != std::wstring::npos && equals > 0) {
      if (std::wstring* setting = SettingFor(line.substr(0, equals), settings)) {
        *setting = line.substr(equals + 1);
      }
    }
    start = end + 1;
  }
  return true;
}

std::wstring ChooseIniFile(const Options& options) {
  if (!options.ini_file.empty()) return options.ini_file;
  const std::wstring beside = platform::ExecutableFolder() + L"/" + kIniName;
  if (platform::FileOpenableForReading(beside)) return beside;
  // kInstalledIni begins with a slash, so it is appended to the folder directly.
  return platform::ExecutableFolder() + kInstalledIni;
}

SystemPtr OpenProduct(const Options& options, std::wstring* error) {
  ProductSettings settings;
  const std::wstring ini = ChooseIniFile(options);
  if (!ReadProductSettings(ini, &settings, error)) {
    *error += L" (give the product's Inboxer.ini with --ini FILE)";
    return nullptr;
  }
  if (!options.registry_key.empty()) settings.registrykey = options.registry_key;
  // Checked before the system is made, so a missing key fails before any system exists.
  if (settings.registrykey.empty()) {
    *error = ini + L" names no registrykey: give it there or with --registry-key KEY";
    return nullptr;
  }
  SystemPtr system(CreateMessagingSystem());
  if (!system || !system->Init(kAppContext)) {
    *error = L"the messaging system cannot be initialised";
    return nullptr;
  }
  ITAVCore* core = system->CreateCore(settings.folder, settings.nlrdllname, settings.langdir,
                                      settings.dllname, settings.registrykey,
                                      settings.dtafilename, settings.productid);
  if (core == nullptr) {
    *error = L"the product context for " + settings.registrykey + L" cannot be created";
    return nullptr;
  }
  WOverideData overrides;
  overrides.SetLicense(options.license);
  overrides.SetSourceID(options.source);
  overrides.SetLangCode(options.language);
  core->SetOverrideData(overrides);
  // The connectivity check started with the product context decides the
  // "online" flag that conditions read: its outcome first, so that an answer
  // does not depend on how far the check got.
  system->IsOnline();
  return system;
}

}  // namespace MRTTAV::tavmsg
