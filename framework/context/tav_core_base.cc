#include "framework/context/tav_core_base.h"

#include <limits>
#include <vector>

#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/platform/locations.h"
#include "framework/cache/folder_template.h"
#include "framework/jobs/job_names.h"
#include "framework/tokens/token_table.h"
#include "framework/tracking/feature_tracker.h"
#include "framework/context/core_constants.h"
#include "framework/names/file_names.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kRefusedDownloadsLog[] =
    L"Downloads folder not set: license or source is no folder name: ";
constexpr wchar_t kRefusedPolicyFolderLog[] =
    L"Policy folders not set: license or source is no folder name: ";

// The tokens the context computes itself.
bool IsOwnToken(int id) {
  switch (id) {
    case kTokenTotalLaunchCount:
    case kTokenProductTitle:
    case kTokenLC:
    case kTokenLicense:
    case kTokenSVRCKS:
    case kTokenLangPath:
    case kTokenLangCode:
    case kTokenSourceID:
    case kTokenIsProduct:
    case kTokenVersion:
    case kTokenMajorVersion:
    case kTokenMajorandMinorVersion:
    case kTokenStorage:
    case kTokenRuntimeEvent:
      return true;
    default:
      return false;
  }
}

// The file name of a path written with either separator.
WStringEx FileNameOf(const WStringEx& path) {
  const size_t separator = path.find_last_of(L"/\\");
  return separator == std::wstring::npos ? path : path.Mid(separator + 1);
}

}  // namespace

WTAVCoreBase::WTAVCoreBase() : replacer_(&override_data_) {
  override_data_.SetNextProvider(this);
  SetNextProvider(&plugins_);
}

WTAVCoreBase::~WTAVCoreBase() = default;

int WTAVCoreBase::Initialize(const WStringEx& module_folder, const WStringEx& resource_library,
                             const WStringEx& language_folder, const WStringEx& library_name,
                             const WStringEx& product_key, const WStringEx& data_file_name,
                             const WStringEx& product_id) {
  // 1. Identity and the configured replacements.
  const auto base = key_configuration_.find(kBaseRegistryName);
  product_key_ = base != key_configuration_.end() ? base->second : product_key;
  const auto data_file = key_configuration_.find(kDTAPathAndFileName);
  data_file_name_ =
      data_file != key_configuration_.end() ? FileNameOf(data_file->second) : data_file_name;
  resource_library_ = resource_library;
  library_name_ = library_name;
  product_id_ = product_id;
  // 2.-4. Folders. There is no UI resource service in this build, so none is kept
  // or referenced here.
  module_folder_ = WithTrailingSlash(module_folder.empty() ? WStringEx(platform::ExecutableFolder())
                                                           : module_folder);
  language_folder_ = WithTrailingSlash(language_folder.empty() ? module_folder_ : language_folder);
  // 5.-7. Language and the framework's version for the server.
  language_code_ = RegReadString(HKEY_LOCAL_MACHINE, product_key_, kDefaultLangValue);
  SetServerDataValue(kTavVersionItem,
                     WStringEx::Format(kTavVersionTemplate, kTavMajorVersion, kTavMinorVersion));
  if (language_code_.empty()) language_code_ = kDefaultLanguageCode;
  // 8.-9. A host product would start its UI service and its data handler here
  // (with the module folder, resource library, product id, key and override
  // data); without a host product nothing takes part, and the license and the
  // host's token values stay empty until the host sets them.
  // 10.-11. The plug-ins get their key before the policy folders are replaced:
  // they load once, at the first token that reaches them, and a token in
  // "PolicyFolder" must not make them load without it. The license they get is
  // the same as after the policies.
  LoadTotalLaunchCount();
  const int plugins_started = plugins_.Initialize(product_key_, module_folder_, license_);
  initialized_ = true;
  DerivePolicyFolders();
  if (!policy_store_.Load()) return 0;
  // 12. The workflow engine joins here once workflows are built.
  SetUpMessageStorage();
  // 13.
  return plugins_started == 1 ? 1 : 0;
}

WStringEx WTAVCoreBase::PolicyFolderTemplate() const {
  // The registry names a relative folder the Windows way; our paths use "/", and
  // separators at its ends or doubled inside it name no folder of their own.
  const WStringEx configured = RegReadString(HKEY_LOCAL_MACHINE, product_key_, kPolicyFolderValue);
  WStringEx relative;
  for (wchar_t c : configured) {
    if (c == L'\\') c = L'/';
    if (c == L'/' && (relative.empty() || relative.back() == L'/')) continue;
    relative.push_back(c);
  }
  while (!relative.empty() && relative.back() == L'/') relative.pop_back();
  return relative.empty() ? WStringEx(kPolicyFolderTemplate) : relative;
}

void WTAVCoreBase::DerivePolicyFolders() {
  WStringEx common;
  GetCommonAppDataFolder(common);
  const WStringEx user = GetUserAppDataFolder();
  const WStringEx relative = PolicyFolderTemplate();
  machine_policy_folder_.clear();
  user_policy_folder_.clear();
  // Without a license or a source (a console's context before the command line's
  // identity is applied, a host's before it sets its license) the template names
  // a folder no product owns, such as "_": the policies wait for the identity.
  // Without a root the folder stays empty rather than relative to the working
  // folder. Only the relative part is a template: the roots are real folders.
  if (!HasEmptyToken(replacer_, relative)) {
    if (!common.empty()) {
      machine_policy_folder_ = WithTrailingSlash(ExpandFolderTemplate(replacer_, common, relative));
    }
    if (!user.empty()) {
      user_policy_folder_ = WithTrailingSlash(ExpandFolderTemplate(replacer_, user, relative));
    }
    if ((!common.empty() && machine_policy_folder_.empty()) ||
        (!user.empty() && user_policy_folder_.empty())) {
      CTAVLogger::Log(WStringEx(kRefusedPolicyFolderLog) + ReplaceTokens(relative), 0);
    }
  }
  policy_store_.SetFolders(module_folder_);
  policy_store_.SetMachineFolder(machine_policy_folder_);
  policy_store_.SetUserFolder(user_policy_folder_);
}

void WTAVCoreBase::FollowIdentity() {
  SetUpMessageStorage();
  // Before Initialize there is no product key to read the folders under;
  // Initialize derives them.
  if (!initialized_) return;
  const WStringEx machine = machine_policy_folder_;
  const WStringEx user = user_policy_folder_;
  DerivePolicyFolders();
  if (machine != machine_policy_folder_ || user != user_policy_folder_) {
    policy_store_.ReloadFiles();
  }
}

void WTAVCoreBase::SetUpMessageStorage() { storage_.Initialize(product_key_, replacer_); }

bool WTAVCoreBase::ReplaceTokens(wchar_t* buffer, size_t& size) {
  return replacer_.ReplaceTokens(buffer, size);
}

WStringEx WTAVCoreBase::ReplaceTokens(const WStringEx& text) const {
  return replacer_.ReplaceTokens(text);
}

void WTAVCoreBase::SetLanguageCode(const WStringEx& code) {
  language_code_ = code.Lower();
  FollowIdentity();
}

void WTAVCoreBase::SetParent(WTAVCoreBase* parent) { parent_ = parent; }

void WTAVCoreBase::SetProductTitle(const WStringEx& title) { product_title_ = title; }

void WTAVCoreBase::SetLicense(const WStringEx& license) {
  license_ = license;
  FollowIdentity();
}

void WTAVCoreBase::TrackFeatureUsage(const WStringEx& feature_id) {
  TrackerPtr<WFeatureTracker> tracker = MakeTracker<WFeatureTracker>();
  tracker->SetRegistryKey(GetRegistryKey(kFeatureTrackRegistryName));
  tracker->RecordFeatureUsage(feature_id);
}

bool WTAVCoreBase::GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) {
  return policy_store_.GetPolicy(type, value, size);
}

bool WTAVCoreBase::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  return policy_store_.SetPolicy(type, value, from_server);
}

int WTAVCoreBase::GetLaunchCount() {
  uint32_t launches = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, product_key_, kLaunchesValue, launches)) return 1;
  return static_cast<int>(launches + 1);
}

void WTAVCoreBase::SetLaunchCount(bool reset) {
  uint32_t launches = 0;
  if (!reset) {
    RegReadNumber(HKEY_CURRENT_USER, product_key_, kLaunchesValue, launches);
    ++launches;
  }
  RegWriteNumber(HKEY_CURRENT_USER, product_key_, kLaunchesValue, launches);
}

void WTAVCoreBase::SetServerDataValue(const WStringEx& name, const WStringEx& value) {
  MRTTAV::SetServerDataValue(product_key_, name, value);
}

WStringEx WTAVCoreBase::GetServerDataQuery() const { return MRTTAV::GetServerDataQuery(product_key_); }

WStringEx WTAVCoreBase::GetServerDataValue(const WStringEx& name) const {
  return MRTTAV::GetServerDataValue(product_key_, name);
}

void WTAVCoreBase::LoadTotalLaunchCount() {
  total_launch_count_ = 0;
  RegReadNumber(HKEY_CURRENT_USER, product_key_, kTotalLaunchCountValue, total_launch_count_);
}

void WTAVCoreBase::IncrementTotalLaunchCount() {
  if (total_launch_count_ != kFrozenTotalLaunchCount &&
      total_launch_count_ != std::numeric_limits<int32_t>::max()) {
    ++total_launch_count_;
  }
  RegWriteNumber(HKEY_CURRENT_USER, product_key_, kTotalLaunchCountValue,
                 static_cast<uint32_t>(total_launch_count_));
}

WTokenReplacer& WTAVCoreBase::GetTokenReplacer() { return replacer_; }

CMessageStorageInfo& WTAVCoreBase::GetMessageStorage() { return storage_; }

void WTAVCoreBase::SetOverrideData(const WOverideData& data) {
  override_data_.Assign(data);
  override_data_.Activate();
  FollowIdentity();
}

WStringEx WTAVCoreBase::GetDownloadsFolder() const {
  WStringEx common;
  GetCommonAppDataFolder(common);
  if (common.empty()) return WStringEx();
  const WStringEx folder = ExpandFolderTemplate(replacer_, common, kDownloadsFolderTemplate);
  if (folder.empty()) {
    CTAVLogger::Log(WStringEx(kRefusedDownloadsLog) + ReplaceTokens(kDownloadsFolderTemplate), 0);
  }
  return folder;
}

WStringEx WTAVCoreBase::GetDownloadManagerFolder() const {
  return download_manager_folder_.empty() ? WStringEx(platform::ExecutableFolder())
                                          : download_manager_folder_;
}

bool WTAVCoreBase::RunDownloadJob(CDownloadJobParams& handler, bool wait) {
  const WStringEx parameters = handler.DownloadManagerCommandLine();
  if (parameters.empty()) return false;
  const WStringEx folder = GetDownloadManagerFolder();
  CTAVLogger::Log(WStringEx(kBeforeLaunchLog) + folder + kBeforeLaunchParamsLog + parameters, 0);
  return StartDownloadManager(folder, parameters, wait);
}

bool WTAVCoreBase::LaunchDownloadJob(CDownloadJobParams& handler, const wchar_t* description,
                                     uint32_t length, const WStringEx& page_path, bool silent,
                                     bool no_wait) {
  if (!handler.PrepareDownloadJob(product_key_, GetDownloadsFolder(), ui_service_, description,
                                  length, page_path, silent) ||
      !handler.WriteDownloadParameters()) {
    return false;
  }
  return RunDownloadJob(handler, !no_wait);
}

int WTAVCoreBase::LaunchPendingJob(const WStringEx& job_id, int trigger) {
  return LaunchPendingDownloadJob(GetDownloadManagerFolder(), GetDownloadsFolder(), job_id, trigger,
                                  ui_service_);
}

void WTAVCoreBase::SetRegistryKeyConfiguration(const RegistryKeyConfiguration& configuration) {
  key_configuration_ = configuration;
}

WStringEx WTAVCoreBase::GetRegistryKey(const WStringEx& name) const {
  const auto configured = key_configuration_.find(name);
  return configured != key_configuration_.end() ? configured->second : product_key_;
}

// --- The context as a token value provider ------------------------------------------

WStringEx MajorVersionOf(const WStringEx& version) {
  const int dot = version.Find(L'.', 1);
  return dot < 0 ? version : version.Left(static_cast<size_t>(dot));
}

WStringEx MajorAndMinorVersionOf(const WStringEx& version) {
  const int first = version.Find(L'.');
  const int second = first < 0 ? -1 : version.Find(L'.', first + 1);
  return second < 0 ? version : version.Left(static_cast<size_t>(second));
}

bool WTAVCoreBase::SetHostTokenValue(int id, const WStringEx& value) {
  return host_token_values_.Set(id, value);
}

bool WTAVCoreBase::GetTokenValue(int id, WStringEx& value) {
  if (IsOwnToken(id)) {
    value = OwnTokenValue(id);
    return true;
  }
  if (IsHostSuppliedToken(id)) {
    value = host_token_values_.Get(id);
    return true;
  }
  return ForwardTokenValue(id, value);
}

WStringEx WTAVCoreBase::OwnTokenValue(int id) {
  switch (id) {
    case kTokenTotalLaunchCount:
      return WStringEx::Format(L"%d", total_launch_count_);
    case kTokenProductTitle:
      return product_title_;
    case kTokenLC:
      return WStringEx::Format(L"%d", GetLaunchCount());
    case kTokenLicense:
      return license_;
    case kTokenSVRCKS:
      return GetServerDataQuery();
    case kTokenLangPath:
      return language_folder_;
    case kTokenLangCode:
      return language_code_;
    case kTokenSourceID:
      return ReadSourceID();
    case kTokenIsProduct:
      return parent_ == nullptr ? L"1" : L"0";
    case kTokenVersion:
      return ReadVersion();
    case kTokenMajorVersion:
      return MajorVersionOf(ReadVersion());
    case kTokenMajorandMinorVersion:
      return MajorAndMinorVersionOf(ReadVersion());
    case kTokenStorage: {
      // A file URL of the current cache's Messages folder, an absolute "/" path.
      const WStringEx folder = storage_.GetMessagesFolder(true);
      return folder.empty() ? WStringEx() : WStringEx(kFileUrlScheme) + folder;
    }
    case kTokenRuntimeEvent:
      return WStringEx::Format(L"%d", runtime_event_);
    default:
      return WStringEx();
  }
}

WStringEx WTAVCoreBase::ReadSourceID() const {
  std::vector<wchar_t> buffer(kTextCapacity);
  if (!RegReadString(HKEY_LOCAL_MACHINE, product_key_, kSourceIDValue, buffer.data(),
                     buffer.size())) {
    return WStringEx();
  }
  return WStringEx(buffer.data());
}

WStringEx WTAVCoreBase::ReadVersion() const {
  return RegReadString(HKEY_LOCAL_MACHINE, product_key_, kVersionValue);
}

}  // namespace MRTTAV
