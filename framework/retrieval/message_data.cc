/*
 * The IMessageData operations are mostly delegations. Message queries build a fresh
 * CMessageQueries on this object for each call, cache-folder calls go to the engine's message
 * cache, and policy and tracking objects are built per call from the main core. Background calls
 * go to the background retrieval. Many calls run inside GuardedCall, so an exception becomes a log
 * line and a default answer. Create sets the handler up before the object is handed out, and
 * destruction stops the threads before any member is destroyed.
 */
#include "framework/retrieval/message_data.h"

#include <new>

#include "tav/logger.h"
#include "framework/context/core_constants.h"
#include "framework/names/response_xpaths.h"
#include "framework/base/guarded_call.h"
#include "framework/retrieval/request_state.h"
#include "framework/retrieval/retrieval_constants.h"
#include "framework/tracking/msg_policy.h"
#include "framework/tracking/msg_tracker.h"

namespace MRTTAV {
namespace {

// A tracker bound to the product's tracking key, for one call; null without a
// context.
TrackerPtr<WMsgTracker> MakeMessageTracker(WTAVCoreBase* main) {
  // Without a main core no tracker is made, so the tracking calls below record nothing and their
  // queries answer false.
  if (main == nullptr) return nullptr;
  TrackerPtr<WMsgTracker> tracker = MakeTracker<WMsgTracker>();
  // Each call gets its own tracker, bound to the main core's tracking registry key; nothing of it
  // is kept between calls.
  tracker->SetRegistryKey(main->GetRegistryKey(kMsgTrackRegistryName));
  return tracker;
}

}  // namespace

CMessageData* CMessageData::Create() {
  CTAVPerformanceLogger timer(kCreateMessageDataTimer);
  // The nothrow form makes memory shortage give nullptr here instead of an exception, so Create
  // itself does not throw.
  CMessageData* data = new (std::nothrow) CMessageData();
  if (data == nullptr) return nullptr;
  if (!data->engine_.GetMessageCache().SetUp()) {
    // A failed set-up frees the half-made object through Release, because the destructor is
    // protected.
    data->Release();
    return nullptr;
  }
  return data;
}

IMessageData* CreateMessageData() { return CMessageData::Create(); }

CMessageData::~CMessageData() { StopThreads(); }

void CMessageData::StopThreads() {
  // Both threads are told to stop before the join, so the join waits only until the background
  // thread notices its cancelled token, not for a whole retrieval or connectivity check.
  background_.Cancel();
  engine_.CancelConnectivityCheck();
  background_.Join();
  // The engine joins the connectivity check when it is destroyed.
}

void CMessageData::Release() { delete this; }

WTAVCoreBase* CMessageData::GetMainCore() const {
  // core_ stays empty until a CreateCore call succeeds, so every caller must handle nullptr.
  return core_ ? core_->GetMainCore() : nullptr;
}

ITAVCore* CMessageData::CreateCore(const WStringEx& module_folder,
                                   const WStringEx& resource_library,
                                   const WStringEx& language_folder, const WStringEx& library_name,
                                   const WStringEx& product_key, const WStringEx& data_file_name,
                                   const WStringEx& product_id) {
  // A second call returns nullptr and leaves the first context in place.
  if (core_) return nullptr;
  // A context made before memory ran out is kept and answered.
  GuardedCall(false, [&] {
    engine_.StartConnectivityCheck(product_key);
    TAVCorePtr core(CreateTAVPrivilegeCore(module_folder, resource_library, language_folder,
                                           library_name, product_key, data_file_name, product_id));
    if (!core) return false;
    core_ = std::move(core);
    // The engine gets the raw pointer while core_ keeps ownership, so the engine must not outlive
    // core_.
    engine_.SetProductContext(core_.get());
    engine_.RefreshSystemInfo();
    return true;
  });
  return core_.get();
}

ITAVCore* CMessageData::GetCore() { return core_.get(); }

bool CMessageData::IsRetrievalRunning() { return CMsgUtil::IsRetrievalRunning(); }

void CMessageData::IncrementLaunches() {
  // Without a context no launch is counted.
  if (GetMainCore() == nullptr) return;
  IncrementMsgSysLaunches(BaseKey());
}

void CMessageData::RefreshProductManifest() {
  GuardedCall(false, [this] {
    engine_.RefreshProductManifest();
    return true;
  });
}

void CMessageData::RefreshUserInfo() {
  GuardedCall(false, [this] {
    engine_.RefreshUserInfo();
    return true;
  });
}

void CMessageData::RefreshFileInfo() {
  GuardedCall(false, [this] {
    engine_.RefreshFileInfo();
    return true;
  });
}

void CMessageData::SetOnline(bool on) { engine_.SetOnline(on); }

bool CMessageData::IsOnline() { return engine_.IsOnline(kOnlineWaitMs); }

void CMessageData::SetAppContext(const WStringEx& app_context) {
  GuardedCall(false, [&] {
    engine_.SetAppContext(app_context);
    return true;
  });
}

WStringEx CMessageData::GetAppContext() {
  // An exception gives an empty text instead of the context.
  return GuardedCall(WStringEx(), [this] { return engine_.GetAppContext(); });
}

CMsgStatus CMessageData::RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                                          bool reset_timestamp, bool process_auto_update) {
  // The run stops every exception itself (code 1).
  return engine_.RetrieveMessages(preloaded, use_current_cache, switch_cache, reset_timestamp,
                                  process_auto_update);
}

// --- Background retrieval ---------------------------------------------------------------

void CMessageData::CheckAndStartRetrieval(bool force, bool update_only) {
  background_.CheckAndStart(force, update_only);
}

void CMessageData::SetAutoRetrieve(bool on) { background_.SetAutoRetrieve(on); }

// --- Cache folders ------------------------------------------------------------------

WStringEx CMessageData::GetPreloadedMessagesFolder() {
  return GuardedCall(WStringEx(),
                     [this] { return engine_.GetMessageCache().GetPreloadedMessagesFolder(); });
}

WStringEx CMessageData::GetMessagesFolder(bool current) {
  return GuardedCall(WStringEx(),
                     [this, current] { return engine_.GetMessageCache().GetMessagesFolder(current); });
}

bool CMessageData::HasCacheNumberChanged() {
  return engine_.GetMessageCache().HasCacheNumberChanged();
}

void CMessageData::SwitchCache(bool current) {
  engine_.GetMessageCache().SwitchCache(current);
}

// --- The messages document -----------------------------------------------------------

XmlDocument* CMessageData::LoadMessages() { return CMessageQueries(*this).LoadMessages(); }

// True when the handler holds a document or one could be loaded; the document stays with the
// handler.
bool CMessageData::LoadMessagesDocument() { return LoadMessages() != nullptr; }

WStringList CMessageData::GetMessageIds(const WStringEx& type, bool filtered,
                                        const WStringEx& contexts) {
  return CMessageQueries(*this).GetMessageIds(type, filtered, contexts);
}

int CMessageData::CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) {
  // The count is the size of the full id list, so it costs as much as GetMessageIds; the size is
  // cast to int.
  return static_cast<int>(GetMessageIds(type, filtered, contexts).size());
}

WStringEx CMessageData::GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) {
  return CMessageQueries(*this).GetMessageAttribute(message_id, name);
}

bool CMessageData::GetContentAttribute(const WStringEx& message_id, const WStringEx& content_type,
                                       const WStringEx& attribute, WStringEx& value) {
  return CMessageQueries(*this).GetContentAttribute(message_id, content_type, attribute, value);
}

bool CMessageData::GetDisplayContentAttribute(const WStringEx& message_id,
                                              const WStringEx& attribute, WStringEx& value) {
  return CMessageQueries(*this).GetDisplayContentAttribute(message_id, attribute, value);
}

WStringEx CMessageData::GetDisplayContentPath(const WStringEx& message_id) {
  WStringEx local_path;
  // Two steps: an empty text when the display content has no local path attribute, else the path
  // resolved against the loaded document's folder, which is also empty when it would leave that
  // folder.
  if (!GetDisplayContentAttribute(message_id, kLocalPathAttribute, local_path)) return WStringEx();
  return ResolveContentPath(local_path);
}

MessageList CMessageData::GetListedMessages(const WStringEx& type) {
  // The list is always filtered, over all contexts (empty context text), so it holds only the
  // messages valid and visible now.
  return CMessageQueries(*this).GetMessages(type, true, WStringEx());
}

WStringEx CMessageData::ResolveContentPath(const WStringEx& local_path) {
  return CMessageQueries(*this).ResolveContentPath(local_path);
}

bool CMessageData::IsMessageValid(const WStringEx& message_id) {
  return CMessageQueries(*this).IsMessageValid(message_id);
}

bool CMessageData::IsMessageVisible(const WStringEx& message_id) {
  return CMessageQueries(*this).IsMessageVisible(message_id);
}

bool CMessageData::EvaluateCondition(const WStringEx& condition) {
  return CMessageQueries(*this).EvaluateCondition(condition);
}

WStringList CMessageData::GetPushMessageIds(int32_t display_type, bool filtered) {
  return CMessageQueries(*this).GetPushMessageIds(display_type, filtered);
}

bool CMessageData::IsPushMessageScheduled(const WStringEx& message_id, bool commit,
                                          ScheduleClock clock, ScheduleDecision* decision,
                                          bool look_only) {
  return CMessageQueries(*this).IsPushMessageScheduled(message_id, commit, clock, decision,
                                                       look_only);
}

PushChoice CMessageData::ChoosePushMessage(int display_type, int phase, bool commit,
                                           ScheduleClock clock, PushFilterReport* report,
                                           bool look_only) {
  return CMessageQueries(*this).ChoosePushMessage(display_type, phase, commit, clock, report,
                                                  look_only);
}

// --- Policies -----------------------------------------------------------------------------

bool CMessageData::GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) {
  WTAVCoreBase* main = GetMainCore();
  // Without a main core both policy calls answer false before any store is touched; otherwise a
  // CMsgPolicy is built around the main core's policy store for this one call.
  if (main == nullptr) return false;
  return GuardedCall(false, [&] { return CMsgPolicy(&main->GetPolicyStore()).GetPolicy(type, value, size); });
}

bool CMessageData::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  WTAVCoreBase* main = GetMainCore();
  if (main == nullptr) return false;
  return GuardedCall(false, [&] {
    return CMsgPolicy(&main->GetPolicyStore()).SetPolicy(type, value, from_server);
  });
}

// --- Message tracking ---------------------------------------------------------------------

void CMessageData::RecordEvent(const WStringEx& message_id, const WStringEx& source,
                               const WStringEx& type) {
  GuardedCall(false, [&] {
    // With no context the event is dropped silently; the call still reports success to
    // GuardedCall.
    if (auto tracker = MakeMessageTracker(GetMainCore()))
      tracker->RecordEvent(message_id, source, type);
    return true;
  });
}

bool CMessageData::HasEvents(const WStringEx& message_id, const WStringEx& source,
                             const WStringEx& type) {
  return GuardedCall(false, [&] {
    auto tracker = MakeMessageTracker(GetMainCore());
    // False both without a context and when the tracker finds no matching events; the two cases
    // cannot be told apart.
    return tracker && tracker->HasEvents(message_id, source, type);
  });
}

void CMessageData::SetCustomData(const WStringEx& message_id, const WStringEx& name,
                                 const WStringEx& value) {
  GuardedCall(false, [&] {
    if (auto tracker = MakeMessageTracker(GetMainCore()))
      tracker->SetCustomData(message_id, name, value);
    return true;
  });
}

void CMessageData::SetDoNotDisplay(const WStringEx& message_id) {
  GuardedCall(false, [&] {
    if (auto tracker = MakeMessageTracker(GetMainCore())) tracker->SetDoNotDisplay(message_id);
    return true;
  });
}

bool CMessageData::IsDoNotDisplay(const WStringEx& message_id) {
  return GuardedCall(false, [&] {
    auto tracker = MakeMessageTracker(GetMainCore());
    // False without a context, so a message is not hidden when no tracking key can be read.
    return tracker && tracker->IsDoNotDisplay(message_id);
  });
}

}  // namespace MRTTAV
