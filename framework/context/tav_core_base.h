// WTAVCoreBase: the product context, the framework's picture of one installed
// product: who it is (license, source, language, version), where its files and
// registry values live, how often it was launched, and its policies. Above all it
// is a token value provider: every request template is filled from it.
//
// Token chain. Its replacer asks the override data first (transparent until
// SetOverrideData activates it), then this context, then the token plug-ins,
// which answer every identifier that reaches them. The context answers:
//   TotalLaunchCount  the total launch count          ProductTitle  the title the host set
//   LC                GetLaunchCount()                License       the license identifier
//   SVRCKS            GetServerDataQuery()            LangPath      the language folder
//   LangCode          the language code               IsProduct     "1" without parent, else "0"
//   SourceID          "SourceID" (machine), at most 259 characters, else empty
//   Version           "version" (machine), else empty
//   MajorVersion, MajorandMinorVersion   see MajorVersionOf, MajorAndMinorVersionOf
//   storage           "file://" + the current cache's Messages folder; empty without one
//   RuntimeEvent      the runtime event number (4 until set)
//   FeatureID, trialtrackingid, ibrtrackingid and the host product's tokens (NumDays,
//   SN, HWID, ...; IsHostSuppliedToken): what the host set with SetHostTokenValue,
//   else an empty text (CHostTokenValues: host_token_values.h).
// AppContext, DELLCUSTID, DELLPRODUCT, DELLSERVICETAG and every other identifier go
// on to the plug-ins.
//
// Registry-key configuration. The host product may replace keys by name
// ("BaseRegistry" the product key itself, "MsgRetrieveRegistry",
// "MsgTrackRegistry", "FeatureTrackRegistry", "PushMsgRegistry",
// "ResourceCenterRegistry"; "DTAPathAndFile" names the data file). Nothing in this
// build supplies one: the keys given at creation are used. GetRegistryKey(name)
// answers the configured key or the product key.
//
// Folders use "/" and the module and language folders end with one. The policy
// folders and the message storage follow the identity: Initialize derives them,
// and SetLicense, SetOverrideData and SetLanguageCode derive them again (the
// policy store then reads its files from the new folders), so a console that
// applies the command line's identity stores its policies where a product of the
// same license and source reads them.
//
// Threads: the thread that created the context and the background retrieval use
// it; it has no lock. The host configures it (override data, language, title,
// host values) before background retrievals start. Registry access opens and
// closes per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "tav/override_data.h"
#include "tav/tav_core.h"
#include "framework/tokens/token_plugins.h"
#include "framework/tokens/token_replacer.h"
#include "tav/token_value_provider.h"
#include "framework/cache/message_storage_info.h"
#include "framework/tracking/msg_policy_store.h"
#include "tav/wstring_ex.h"
#include "framework/context/core_constants.h"
#include "framework/context/host_token_values.h"
#include "framework/jobs/msg_auto_update.h"

namespace MRTTAV {

// Configured registry keys by name ("BaseRegistry", "MsgTrackRegistry", ...);
// names are matched exactly.
using RegistryKeyConfiguration = std::map<WStringEx, WStringEx>;

class WTAVCoreBase : public WTokenValueProvider, public IDownloadJobLauncher {
 public:
  // Empty texts, inactive override data, runtime event 4, the token chain bound.
  WTAVCoreBase();
  ~WTAVCoreBase() override;

  // Sets the context up from the seven texts (any may be empty). Returns 1 when
  // the policy store loaded and the token plug-ins started (with the product key,
  // the module folder and the license as product code), else 0; the message
  // storage is set up only after the policies loaded.
  //   - Product key: configured "BaseRegistry", else `product_key`; data file: the
  //     file name of the configured "DTAPathAndFile", else `data_file_name`.
  //   - Module folder: `module_folder`, else the executable's folder; language
  //     folder: `language_folder`, else the module folder; each ending with "/".
  //   - Language code: "DefaultLang" (machine), else "en".
  //   - Writes the server data item "tavversion" = "11.1"; loads the total launch
  //     count; sets the policy folders and loads the policy store.
  virtual int Initialize(const WStringEx& module_folder, const WStringEx& resource_library,
                         const WStringEx& language_folder, const WStringEx& library_name,
                         const WStringEx& product_key, const WStringEx& data_file_name,
                         const WStringEx& product_id);
  // The buffer form of token replacement (WTokenReplacer::ReplaceTokens).
  virtual bool ReplaceTokens(wchar_t* buffer, size_t& size);
  // Keeps the code lower-cased and sets the message storage and the policy
  // folders up again.
  virtual void SetLanguageCode(const WStringEx& code);
  // Makes this context a further product of `parent` (not owned): IsProduct "0".
  virtual void SetParent(WTAVCoreBase* parent);
  virtual void SetProductTitle(const WStringEx& title);
  // One use of the feature, under the configured "FeatureTrackRegistry" key, else
  // the product key (HKEY_CURRENT_USER).
  virtual void TrackFeatureUsage(const WStringEx& feature_id);
  // The policy store's GetPolicy and SetPolicy (`from_server`: the machine file).
  virtual bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size);
  virtual bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server);
  // "Launches" (current user) plus 1; 1 when missing.
  virtual int GetLaunchCount();
  // `reset` false: "Launches" + 1 written back (0 + 1 when missing); true: 0.
  virtual void SetLaunchCount(bool reset);
  // The server data item under the product key; an empty value deletes it.
  virtual void SetServerDataValue(const WStringEx& name, const WStringEx& value);
  // Starts the prepared job of `handler`: logs "Before LaunchDLXEXE - DLX
  // Folder: " with the download manager's folder and the parameters (level 0)
  // and starts "DLX.exe" there, waiting for it when `wait`. False (nothing
  // started) when the handler has no parameter file.
  virtual bool RunDownloadJob(CDownloadJobParams& handler, bool wait);
  virtual WTokenReplacer& GetTokenReplacer();
  virtual CMessageStorageInfo& GetMessageStorage();

  bool GetTokenValue(int id, WStringEx& value) override;

  // Prepares the job with the product key and the downloads folder, writes its
  // parameter file and runs it (RunDownloadJob). A failing preparation starts
  // nothing and leaves the job state as it was.
  bool LaunchDownloadJob(CDownloadJobParams& handler, const wchar_t* description, uint32_t length,
                         const WStringEx& page_path, bool silent, bool no_wait) override;
  // Starts the pending job `job_id` with `trigger` without waiting: -1 when its
  // parameter file (in the default job folder) is missing, else 6.
  int LaunchPendingJob(const WStringEx& job_id, int trigger);
  // Where "DLX.exe" is started from: the folder set here, else the running
  // program's folder.
  void SetDownloadManagerFolder(const WStringEx& folder) { download_manager_folder_ = folder; }
  WStringEx GetDownloadManagerFolder() const;
  // The product's UI resource service for download dialogs (not owned); none
  // unless the host sets one.
  void SetUIService(IDownloadUIService* ui) { ui_service_ = ui; }
  IDownloadUIService* GetUIService() const { return ui_service_; }

  // Copies `data` into the context's own override data, activates it and sets the
  // message storage and the policy folders up again, so that they take the
  // overridden values.
  void SetOverrideData(const WOverideData& data);
  // "name=value&..." of the server data under the product key.
  WStringEx GetServerDataQuery() const;
  WStringEx GetServerDataValue(const WStringEx& name) const;
  // "totallaunchcount" (current user), 0 when missing.
  void LoadTotalLaunchCount();
  // Adds 1 unless the count is -1 (or already the largest number) and writes it.
  void IncrementTotalLaunchCount();
  // `text` with its tokens replaced through the context's chain.
  WStringEx ReplaceTokens(const WStringEx& text) const;

  // "<all-users folder>/Mirat/Downloads/<License>_<SourceID>" with the tokens
  // replaced now (so the override applies); empty, and logged, when the license
  // or source is no folder name (see ExpandFolderTemplate).
  WStringEx GetDownloadsFolder() const;
  // The policy folders of the identity known now, each ending with "/": the
  // all-users and the user's application data folder followed by "PolicyFolder"
  // (machine, relative, "\\" or "/" separated) when set, else by
  // "Mirat/Messages/<License>_<SourceID>", tokens replaced. Empty while a token of
  // it has an empty value (never a folder "_"), or when a value is no folder name
  // (ExpandFolderTemplate; logged); a "PolicyFolder" without tokens names the same
  // folder whatever the identity. The store writes nothing without a folder.
  const WStringEx& GetMachinePolicyFolder() const { return machine_policy_folder_; }
  const WStringEx& GetUserPolicyFolder() const { return user_policy_folder_; }

  // Registry-key configuration; applied by the next Initialize (the product key
  // and data file) and answered by GetRegistryKey at once.
  void SetRegistryKeyConfiguration(const RegistryKeyConfiguration& configuration);
  // The key configured under `name`, else the product key.
  WStringEx GetRegistryKey(const WStringEx& name) const;

  // Values the host product holds. The license identifier: the message storage
  // and the policy folders are set up again. Host tokens: false (nothing kept) for an identifier that is
  // not one of them.
  void SetLicense(const WStringEx& license);
  bool SetHostTokenValue(int id, const WStringEx& value);
  void SetRuntimeEvent(int32_t event) { runtime_event_ = event; }
  // The host product's answers about showing UI now (tav/tav_core.h).
  void SetHostUiState(const HostUiState& state) { host_ui_state_ = state; }
  const HostUiState& GetHostUiState() const { return host_ui_state_; }

  const WStringEx& GetModuleFolder() const { return module_folder_; }
  const WStringEx& GetLanguageFolder() const { return language_folder_; }
  const WStringEx& GetProductKey() const { return product_key_; }
  const WStringEx& GetDataFileName() const { return data_file_name_; }
  const WStringEx& GetProductId() const { return product_id_; }
  const WStringEx& GetResourceLibrary() const { return resource_library_; }
  const WStringEx& GetLibraryName() const { return library_name_; }
  const WStringEx& GetLanguageCode() const { return language_code_; }
  const WStringEx& GetProductTitle() const { return product_title_; }
  const WStringEx& GetLicense() const { return license_; }
  int32_t GetTotalLaunchCount() const { return total_launch_count_; }
  int32_t GetRuntimeEvent() const { return runtime_event_; }
  WTAVCoreBase* GetParent() const { return parent_; }
  WOverideData& GetOverrideData() { return override_data_; }
  CMsgPolicyStore& GetPolicyStore() { return policy_store_; }
  CTAVPlugIn& GetPlugIns() { return plugins_; }

 private:
  // The relative policy folder: "PolicyFolder" with "/" separators, or the template.
  WStringEx PolicyFolderTemplate() const;
  // Sets both policy folders (GetMachinePolicyFolder) and hands them to the store.
  void DerivePolicyFolders();
  // After license, source or language changed: the message storage set up again,
  // and, once initialized, the policy folders derived again and the store's files
  // read from them when they moved.
  void FollowIdentity();
  void SetUpMessageStorage();
  // The product's own value of `id`, for the identifiers the context owns.
  WStringEx OwnTokenValue(int id);
  WStringEx ReadSourceID() const;
  WStringEx ReadVersion() const;

  WStringEx module_folder_;
  WStringEx language_folder_;
  WStringEx product_key_;
  WStringEx data_file_name_;
  WStringEx product_id_;
  WStringEx resource_library_;
  WStringEx library_name_;
  WStringEx language_code_;
  WStringEx product_title_;
  WStringEx license_;
  bool initialized_ = false;  // Initialize reached the policies
  int32_t total_launch_count_ = 0;
  int32_t runtime_event_ = kInitialRuntimeEvent;
  WTAVCoreBase* parent_ = nullptr;  // not owned
  WStringEx download_manager_folder_;
  IDownloadUIService* ui_service_ = nullptr;  // not owned
  WStringEx machine_policy_folder_;
  WStringEx user_policy_folder_;
  RegistryKeyConfiguration key_configuration_;
  CHostTokenValues host_token_values_;
  HostUiState host_ui_state_;
  WOverideData override_data_;
  CTAVPlugIn plugins_;
  WTokenReplacer replacer_;  // override data -> this -> plug-ins
  CMessageStorageInfo storage_;
  CMsgPolicyStore policy_store_;
};

// The version up to its first "." after the first character; the whole version
// when there is none ("15.2.0.661" -> "15", "15" -> "15").
WStringEx MajorVersionOf(const WStringEx& version);
// The version up to its second "."; the whole version when it has fewer
// ("15.2.0.661" -> "15.2", "15" -> "15").
WStringEx MajorAndMinorVersionOf(const WStringEx& version);

}  // namespace MRTTAV
