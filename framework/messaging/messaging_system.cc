/*
 * Implements the framework's messaging-system facade and forwards most calls to the CMessageData
 * that Init creates. Calls are expected in the order CreateMessagingSystem, Init, CreateCore,
 * StartMessaging. Before Init, the forwarding methods answer false, empty or zero. Shutdown ends
 * the windows, stores the message centre's position, releases the message data and deletes the
 * object. Every instance also shares a counted hold on the process-wide token table, routes
 * message boxes to its page host, and scans pending download jobs.
 */
#include "framework/messaging/messaging_system.h"

#include <exception>
#include <new>

#include "framework/context/tav_core.h"
#include "framework/jobs/dlx_params.h"
#include "framework/retrieval/background_retrieval_plan.h"
#include "framework/tracking/msg_policy.h"
#include "tav/download_jobs.h"
#include "framework/tokens/token_table.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "framework/retrieval/message_data.h"
#include "framework/context/core_constants.h"
#include "framework/base/message_box.h"
#include "framework/base/guarded_call.h"
#include "framework/names/response_xpaths.h"
#include "tav/platform/mutex.h"
#include "tav/registry_names.h"
#include "tav/thread_annotations.h"

namespace MRTTAV {

namespace {

// The token table is process-wide; it is released when the last facade ends.
platform::Mutex token_table_users_mutex;
// Read and changed only under token_table_users_mutex.
int token_table_users GUARDED_BY(token_table_users_mutex) = 0;

// Called from the constructor. With two facades, the first takes the count from 0 to 1 and builds
// the table, and the second only counts. Their destructors go from 2 to 1, then from 1 to 0, which
// releases the table.
void UseTokenTable() {
  platform::MutexLock hold(token_table_users_mutex);
  // Any lookup builds the fixed table.
  if (token_table_users++ == 0) LookupToken(FixedTokenName(kTokenLicense));
}

void StopUsingTokenTable() {
  platform::MutexLock hold(token_table_users_mutex);
  if (--token_table_users == 0) ReleaseTokenTable();
}

}  // namespace

// A failed allocation returns null instead of throwing.
IMessagingSystem* CreateMessagingSystem() {
  return GuardedCall<IMessagingSystem*>(L"CreateMessagingSystem", nullptr, [] {
    return new (std::nothrow) CMessagingSystem();
  });
}

CMessagingSystem::CMessagingSystem() : runtime_event_(kInitialRuntimeEvent) {
  replacer_.SetProvider(this);
  // A page's "LaunchMsgPrivacyDialog" opens the communication preference.
  windows_.SetPreferenceDialog(
      [this](uintptr_t parent_window) { return ShowOptInOptOutDialog(parent_window); });
  CTAVLogger::Initialize();
  UseTokenTable();
}

// Clears the message-box shower only if this object installed it. Shutdown nulls message_data_, so
// the data is not released twice when Shutdown deletes the object.
CMessagingSystem::~CMessagingSystem() {
  if (host_shows_message_boxes_) SetMessageBoxShower(nullptr);
  windows_.CloseAll();
  if (message_data_ != nullptr) message_data_->Release();
  StopUsingTokenTable();
}

// A second call keeps the existing message data and only updates its app context.
bool CMessagingSystem::Init(const WStringEx& app_context) {
  CTAVPerformanceLogger timer(kInitTimer);
  if (message_data_ == nullptr) message_data_ = CMessageData::Create();
  if (message_data_ == nullptr) return false;
  message_data_->SetAppContext(app_context);
  return true;
}

// Returns null before Init. core_map_ is refreshed only when a core was created.
ITAVCore* CMessagingSystem::CreateCore(const WStringEx& module_folder,
                                       const WStringEx& resource_library,
                                       const WStringEx& language_folder,
                                       const WStringEx& library_name, const WStringEx& product_key,
                                       const WStringEx& data_file_name,
                                       const WStringEx& product_id) {
  if (message_data_ == nullptr) return nullptr;
  CTAVPerformanceLogger timer(kCreateCoreTimer);
  ITAVCore* core = message_data_->CreateCore(module_folder, resource_library, language_folder,
                                             library_name, product_key, data_file_name, product_id);
  if (core != nullptr) core_map_ = message_data_->GetPrivilegeCore()->GetCoreMap();
  return core;
}

// The three arguments are ignored. Launches are counted and the condition inputs refreshed before
// the document is reloaded, and the retrieval starts last.
void CMessagingSystem::StartMessaging(int32_t, int32_t, int32_t) {
  if (message_data_ == nullptr) return;
  CTAVPerformanceLogger timer(kStartMessagingTimer);
  message_data_->IncrementLaunches();
  message_data_->RefreshProductManifest();
  message_data_->RefreshUserInfo();
  message_data_->RefreshFileInfo();
  ReloadMessagesDocument();
  message_data_->CheckAndStartRetrieval(false, false);
}

bool CMessagingSystem::IsOnline() {
  return message_data_ != nullptr && message_data_->IsOnline();
}

// The order matters. SaveAndReleaseSequencer needs message_data_ for the product key, so it runs
// before the release. After `delete this` the object is gone, and the caller must not use its
// pointer again.
void CMessagingSystem::Shutdown(int32_t) {
  // An open bubble ends as its timer would have ended it.
  windows_.End(PageWindowKind::kPush, kEndDialogOk);
  windows_.CloseAll();
  SaveAndReleaseSequencer();
  // Stops the background retrieval and the connectivity check, then releases the
  // product context; the messages document goes with it.
  messages_document_ = nullptr;
  if (message_data_ != nullptr) {
    message_data_->Release();
    message_data_ = nullptr;
  }
  core_map_ = nullptr;
  delete this;
}

IMessageData* CMessagingSystem::GetMessageData() { return message_data_; }

// The sequencer is cleared even before Init.
void CMessagingSystem::SetAppContext(const WStringEx& app_context) {
  if (message_data_ != nullptr) message_data_->SetAppContext(app_context);
  // Conditions may answer the app context: the centre lists its messages anew.
  if (sequencer_) sequencer_->Clear();
}

bool CMessagingSystem::GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) {
  return message_data_ != nullptr && message_data_->GetPolicy(type, value, size);
}

bool CMessagingSystem::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  return message_data_ != nullptr && message_data_->SetPolicy(type, value, from_server);
}

void CMessagingSystem::RecordEvent(const WStringEx& message_id, const WStringEx& source,
                                   const WStringEx& type) {
  if (message_data_ != nullptr) message_data_->RecordEvent(message_id, source, type);
}

void CMessagingSystem::SetDoNotDisplay(const WStringEx& message_id) {
  if (message_data_ != nullptr) message_data_->SetDoNotDisplay(message_id);
}

WStringList CMessagingSystem::GetMessageIds(const WStringEx& type, bool filtered,
                                            const WStringEx& contexts) {
  if (message_data_ == nullptr) return WStringList();
  return message_data_->GetMessageIds(type, filtered, contexts);
}

int CMessagingSystem::CountMessages(const WStringEx& type, bool filtered,
                                    const WStringEx& contexts) {
  return message_data_ != nullptr ? message_data_->CountMessages(type, filtered, contexts) : 0;
}

WStringEx CMessagingSystem::GetMessageAttribute(const WStringEx& message_id,
                                                const WStringEx& name) {
  if (message_data_ == nullptr) return WStringEx();
  return message_data_->GetMessageAttribute(message_id, name);
}

// Empty when the message has no body local path or the path does not resolve.
WStringEx CMessagingSystem::GetMessageBodyFile(const WStringEx& message_id) {
  WStringEx local_path;
  if (message_data_ == nullptr ||
      !message_data_->GetContentAttribute(message_id, kBodyContentType, kLocalPathAttribute,
                                          local_path)) {
    return WStringEx();
  }
  return message_data_->ResolveContentPath(local_path);
}

// Reads the value from HKEY_LOCAL_MACHINE under the product key's hub pages subkey. A failure
// gives an empty string.
WStringEx CMessagingSystem::GetHighPriorityIcon() {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return WStringEx();
  return GuardedCall(L"GetHighPriorityIcon", WStringEx(), [&] {
    return RegReadString(HKEY_LOCAL_MACHINE, main->GetProductKey() + kHubPagesSubkey,
                         kHighPriorityIconValue);
  });
}

void CMessagingSystem::SetPageHost(ITAVWindowHost* host, ITAVUIResources* resources) {
  windows_.CloseAll();
  windows_.SetHost(host, resources);
  // Another system's host keeps its boxes until this one has a host of its own.
  if (host != nullptr) {
    SetMessageBoxShower([host](const WStringEx& text) { host->ShowMessageBox(text); });
  } else if (host_shows_message_boxes_) {
    SetMessageBoxShower(nullptr);
  }
  // Tracks whether this object installed the current shower, for the destructor and the next call.
  host_shows_message_boxes_ = host != nullptr;
}

bool CMessagingSystem::OpenMessageCenter() {
  CTAVPerformanceLogger timer(kMessageCenterTimer);
  return windows_.OpenMessageCenter(message_data_);
}

bool CMessagingSystem::OpenMessageArchive(const WStringEx& message_id) {
  return windows_.OpenMessageArchive(message_data_, message_id);
}

bool CMessagingSystem::OpenWorkflow(const WStringEx& name) {
  return windows_.OpenWorkflow(message_data_, name);
}

void CMessagingSystem::CloseMessageCenter() { windows_.Close(PageWindowKind::kCenter); }
void CMessagingSystem::CloseMessageArchive() { windows_.Close(PageWindowKind::kArchive); }
void CMessagingSystem::CloseMessageWindow() { windows_.Close(PageWindowKind::kMessage); }
void CMessagingSystem::CloseWorkflow() { windows_.Close(PageWindowKind::kWizard); }

// Returns -1 without a main core. Otherwise it returns 0 whether or not the scan completed. The
// document is reloaded because the scan may have retrieved new messages.
int CMessagingSystem::ProcessPendingDownloadJobs(int trigger) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return -1;
  // The scan's failures leave jobs as they were; the next trigger tries again.
  GuardedCall(L"ProcessPendingDownloadJobs", false, [&] {
    ScanPendingDownloadJobs(main->GetProductKey(), trigger, PendingJobHost(*main));
    ReloadMessagesDocument();
    return true;
  });
  return 0;
}

// The scan asks the messages document this object holds, retrieves at most once
// when the product may communicate, and starts jobs from the product context.
PendingJobScanHost CMessagingSystem::PendingJobHost(WTAVCoreBase& main) {
  // The lambdas hold this object and `main` by reference, so the host is usable only while both
  // live.
  PendingJobScanHost host;
  host.find_message = [this](const WStringEx& id) {
    PendingJobMessage message;
    // A message counts as found when its id attribute is non-empty.
    message.found = !message_data_->GetMessageAttribute(id, kIdAttribute).empty();
    if (message.found) {
      message.type = message_data_->GetMessageAttribute(id, kTypeAttribute);
      message.valid_and_visible =
          message_data_->IsMessageValid(id) && message_data_->IsMessageVisible(id);
    }
    return message;
  };
  // Retrieves only when the retrieve setting is exactly 1 and communication is enabled. It returns
  // whether the new messages document loaded.
  host.retrieve = [this, &main] {
    if (ReadRetrieveSetting(main.GetProductKey()) != 1 ||
        !CMsgPolicy(&main.GetPolicyStore()).IsCommunicationEnabled()) {
      return false;
    }
    message_data_->RetrieveMessages(false, false, true, false, false);
    return message_data_->LoadMessagesDocument();
  };
  host.launch = [&main](const WStringEx& id, int code) { main.LaunchPendingJob(id, code); };
  host.parameter_file = [&main](const WStringEx& id) {
    return PendingJobParameterFile(main.GetDownloadsFolder(), id);
  };
  if (main.GetUIService() != nullptr) host.ui_base = main.GetUIService()->GetUIBaseFolder();
  // The host chooses among the jobs under way, and the archive shows their messages
  // (a job's id is the id of the message that offered it).
  if (download_jobs_callback_) {
    // Set only when a download-jobs callback exists. The archive opens with no message of its own
    // selected.
    host.offer_jobs = [this](const WStringEx& jobs) {
      download_jobs_callback_(jobs);
      windows_.SetArchiveSelection(jobs, WStringEx());
      OpenMessageArchive(WStringEx());
    };
  }
  return host;
}

// Returns -1 without a main core.
int CMessagingSystem::GetDownloadJobStatus(const WStringEx& job_id) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return -1;
  return MRTTAV::GetDownloadJobStatus(main->GetProductKey(), job_id);
}

// Answers the app-context and runtime-event tokens here. The app context is empty but still
// succeeds before Init, and the runtime event is written in decimal. Every other id is forwarded.
bool CMessagingSystem::GetTokenValue(int id, WStringEx& value) {
  if (id == kTokenAppContext) {
    value = message_data_ != nullptr ? message_data_->GetAppContext() : WStringEx();
    return true;
  }
  if (id == kTokenRuntimeEvent) {
    value = WStringEx::Format(L"%d", runtime_event_);
    return true;
  }
  return ForwardTokenValue(id, value);
}

}  // namespace MRTTAV
