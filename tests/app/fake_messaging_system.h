// A messaging system, product context and message-data object that record what the
// retrieval driver asks of them, in one shared list of calls, and answer what the
// test sets. The test owns all three, so Shutdown only records.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/override_data.h"
#include "tav/message_data.h"
#include "tav/messaging_system.h"
#include "tav/tav_core.h"

namespace MRTTAV::testing {

using CallLog = std::vector<std::string>;

// Renders a flag as "1" or "0", so a logged call such as "RetrieveMessages(1,0,0,1,1)" can be
// compared as a plain string.
inline std::string Flag(bool on) { return on ? "1" : "0"; }

// Logs only SetOverrideData into the shared list. Every other member does nothing and answers
// false, 0 or empty, so a core call appears in the log only when override data is passed.
class FakeCore : public ITAVCore {
 public:
  // Keeps a reference to the log rather than a copy, so the log must outlive this object; the
  // driver fixture declares calls_ before the fakes for that reason.
  explicit FakeCore(CallLog& calls) : calls_(calls) {}
  // Joins license, source and language code with commas; for example "1111", "2222" and "en" log
  // "SetOverrideData(1111,2222,en)".
  void SetOverrideData(const WOverideData& data) override {
    calls_.push_back("SetOverrideData(" + data.GetLicense().ToUtf8() + "," +
                     data.GetSourceID().ToUtf8() + "," + data.GetLangCode().ToUtf8() + ")");
  }
  void SetLanguageCode(const WStringEx&) override {}
  void SetProductTitle(const WStringEx&) override {}
  void TrackFeatureUsage(const WStringEx&) override {}
  bool GetPolicy(const WStringEx&, wchar_t*, size_t&) override { return false; }
  bool SetPolicy(const WStringEx&, const WStringEx&, bool) override { return false; }
  int GetLaunchCount() override { return 0; }
  void SetLaunchCount(bool) override {}
  void SetServerDataValue(const WStringEx&, const WStringEx&) override {}
  WStringEx ReplaceTokens(const WStringEx&) override { return WStringEx(); }
  void SetHostUiState(const HostUiState&) override {}

 private:
  CallLog& calls_;
};

// Logs the retrieval calls, with their arguments, into the shared list, and answers from the
// public fields below, which the test sets before the run.
class FakeMessageData : public IMessageData {
 public:
  explicit FakeMessageData(CallLog& calls) : calls_(calls) {}

  CMsgStatus RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                              bool reset_timestamp, bool process_auto_update) override {
    // The five flags are logged in parameter order, so a preloaded retrieval with only the last
    // flag also set logs "RetrieveMessages(1,0,0,0,1)".
    calls_.push_back("RetrieveMessages(" + Flag(preloaded) + "," + Flag(use_current_cache) + "," +
                     Flag(switch_cache) + "," + Flag(reset_timestamp) + "," +
                     Flag(process_auto_update) + ")");
    // The callback runs after the entry is logged, so any check it makes already sees
    // RetrieveMessages in the list.
    return retrieve ? retrieve() : CMsgStatus();
  }
  WStringEx GetPreloadedMessagesFolder() override {
    calls_.push_back("GetPreloadedMessagesFolder");
    return preloaded_messages_folder;
  }
  // The flag is part of the entry, so asking for the current folder and the other one logs two
  // distinct entries, yet both get the same messages_folder answer.
  WStringEx GetMessagesFolder(bool current) override {
    calls_.push_back("GetMessagesFolder(" + Flag(current) + ")");
    return messages_folder;
  }
  // The answer never changes by itself; only the test's writes to retrieval_running change it.
  bool IsRetrievalRunning() override {
    calls_.push_back("IsRetrievalRunning");
    return retrieval_running;
  }
  void SetAutoRetrieve(bool on) override { calls_.push_back("SetAutoRetrieve(" + Flag(on) + ")"); }
  void RefreshProductManifest() override { calls_.push_back("RefreshProductManifest"); }

  // The driver uses none of these.
  void CheckAndStartRetrieval(bool, bool) override {}
  ITAVCore* CreateCore(const WStringEx&, const WStringEx&, const WStringEx&, const WStringEx&,
                       const WStringEx&, const WStringEx&, const WStringEx&) override {
    return nullptr;
  }
  void Release() override {}
  void IncrementLaunches() override {}
  void SetOnline(bool) override {}
  bool IsOnline() override { return false; }
  void RefreshUserInfo() override {}
  void RefreshFileInfo() override {}
  void SetAppContext(const WStringEx&) override {}
  WStringEx GetAppContext() override { return {}; }
  ITAVCore* GetCore() override { return nullptr; }
  bool HasCacheNumberChanged() override { return false; }
  void SwitchCache(bool) override {}
  bool LoadMessagesDocument() override { return false; }
  WStringList GetMessageIds(const WStringEx&, bool, const WStringEx&) override { return {}; }
  int CountMessages(const WStringEx&, bool, const WStringEx&) override { return 0; }
  WStringEx GetMessageAttribute(const WStringEx&, const WStringEx&) override { return {}; }
  bool GetContentAttribute(const WStringEx&, const WStringEx&, const WStringEx&,
                           WStringEx&) override {
    return false;
  }
  bool GetDisplayContentAttribute(const WStringEx&, const WStringEx&, WStringEx&) override {
    return false;
  }
  WStringEx GetDisplayContentPath(const WStringEx&) override { return {}; }
  bool IsMessageValid(const WStringEx&) override { return false; }
  bool IsMessageVisible(const WStringEx&) override { return false; }
  bool EvaluateCondition(const WStringEx&) override { return false; }
  bool GetPolicy(const WStringEx&, wchar_t*, size_t&) override { return false; }
  bool SetPolicy(const WStringEx&, const WStringEx&, bool) override { return false; }
  void RecordEvent(const WStringEx&, const WStringEx&, const WStringEx&) override {}
  bool HasEvents(const WStringEx&, const WStringEx&, const WStringEx&) override { return false; }
  void SetCustomData(const WStringEx&, const WStringEx&, const WStringEx&) override {}
  void SetDoNotDisplay(const WStringEx&) override {}
  bool IsDoNotDisplay(const WStringEx&) override { return false; }
  WStringList GetPushMessageIds(int32_t, bool) override { return WStringList(); }

  // The answer to GetMessagesFolder, whatever its flag.
  WStringEx messages_folder;
  WStringEx preloaded_messages_folder;
  bool retrieval_running = false;
  // What the retrieval does (write files, look at folders) and answers; status 0
  // when unset.
  std::function<CMsgStatus()> retrieve;

 private:
  CallLog& calls_;
};

// Logs Init, CreateCore, StartMessaging, IsOnline and Shutdown in call order, and answers from the
// public fields. GetMessageData is not logged, so a test sees the message data only through the
// calls made on it later.
class FakeMessagingSystem : public IMessagingSystem {
 public:
  explicit FakeMessagingSystem(CallLog& calls) : calls_(calls) {}

  bool Init(const WStringEx& app_context) override {
    // The app context is part of the entry; the driver tests expect "Init(Create)".
    calls_.push_back("Init(" + app_context.ToUtf8() + ")");
    return init_result;
  }
  ITAVCore* CreateCore(const WStringEx& a, const WStringEx& b, const WStringEx& c,
                       const WStringEx& d, const WStringEx& e, const WStringEx& f,
                       const WStringEx& g) override {
    calls_.push_back("CreateCore");
    // Overwrites any earlier arguments, keeping the seven in order. A test can thus check what was
    // passed even when core is nullptr and the caller stops there.
    create_core_arguments = {a, b, c, d, e, f, g};
    // nullptr unless the test set core; the driver tests rely on this to reach "Error: Failed to
    // create TAV!".
    return core;
  }
  void StartMessaging(int32_t a, int32_t b, int32_t c) override {
    calls_.push_back("StartMessaging(" + std::to_string(a) + "," + std::to_string(b) + "," +
                     std::to_string(c) + ")");
  }
  bool IsOnline() override {
    calls_.push_back("IsOnline");
    return online;
  }
  // The mode argument is not recorded; the entry is always just "Shutdown".
  void Shutdown(int32_t) override {
    calls_.push_back("Shutdown");
    // The hook runs after logging, so it can inspect the log and the files as they stand at
    // shutdown.
    if (on_shutdown) on_shutdown();
  }
  // Not logged; nullptr by default, which the driver reports as having no message data interface.
  IMessageData* GetMessageData() override { return message_data; }
  // The driver uses none of these.
  void SetAppContext(const WStringEx&) override {}
  bool GetPolicy(const WStringEx&, wchar_t*, size_t&) override { return false; }
  bool SetPolicy(const WStringEx&, const WStringEx&, bool) override { return false; }
  void RecordEvent(const WStringEx&, const WStringEx&, const WStringEx&) override {}
  void SetDoNotDisplay(const WStringEx&) override {}
  WStringList GetMessageIds(const WStringEx&, bool, const WStringEx&) override { return {}; }
  int CountMessages(const WStringEx&, bool, const WStringEx&) override { return 0; }
  WStringEx GetMessageAttribute(const WStringEx&, const WStringEx&) override { return {}; }
  WStringEx GetMessageBodyFile(const WStringEx&) override { return {}; }
  bool GetMessageText(const WStringEx&, bool, const WStringEx&, size_t, const WStringEx&, wchar_t*,
                      size_t& size) override {
    // Size is reported as 0 with the false result, so a caller reading size sees no text.
    size = 0;
    return false;
  }
  bool SetPageText(const WStringEx&) override { return false; }
  void SetArchiveSelection(const WStringEx&, const WStringEx&) override {}
  ITAVPage* CreateMessagePage(ITAVHostWindow&, const WStringEx&, const WStringEx&) override {
    return nullptr;
  }
  WStringEx GetHighPriorityIcon() override { return {}; }
  void SetPageHost(ITAVWindowHost*, ITAVUIResources*) override {}
  bool OpenMessageCenter() override { return false; }
  bool OpenWorkflow(const WStringEx&) override { return false; }
  void CloseMessageCenter() override {}
  void CloseMessageArchive() override {}
  void CloseMessageWindow() override {}
  void CloseWorkflow() override {}
  bool OpenMessageArchive(const WStringEx&) override { return false; }
  bool ShowMessage(const WStringEx&, const WStringEx&) override { return false; }
  bool ShowMessageBody(const WStringEx&, bool, const WStringEx&, size_t) override { return false; }
  bool ShowOptInOptOutDialog(uintptr_t) override { return false; }
  bool ShowUpdateDialog(uintptr_t) override { return false; }
  bool IsResourceCenterDue(int32_t) override { return false; }
  int32_t InvokeResourceCenter(int32_t, uintptr_t) override { return -1; }
  void SetPushMessageDisplay(IPushMessageDisplay*) override {}
  bool IsPushMessageScheduled(const WStringEx&, bool) override { return false; }
  bool IsPushMessageDue(int32_t, int32_t) override { return false; }
  int32_t InvokePushMessage(int32_t, int32_t, uintptr_t) override { return -1; }
  int ProcessPendingDownloadJobs(int) override { return -1; }
  int GetDownloadJobStatus(const WStringEx&) override { return -1; }
  void SetDownloadJobsCallback(std::function<void(const WStringEx&)>) override {}
  std::unique_ptr<IScriptBridge> CreateScriptBridge(IScriptBridgeHost*, uintptr_t) override {
    return nullptr;
  }
  bool SetMessageRotation(bool) override { return false; }

  // true, so Init succeeds unless a test sets it to false.
  bool init_result = true;
  bool online = true;
  // Not owned; the test owns the object it points here, and it must outlive the run.
  ITAVCore* core = nullptr;
  // Not owned, like core.
  IMessageData* message_data = nullptr;
  // Empty until CreateCore is first called.
  WStringList create_core_arguments;
  // Empty means Shutdown only logs.
  std::function<void()> on_shutdown;

 private:
  CallLog& calls_;
};

}  // namespace MRTTAV::testing
