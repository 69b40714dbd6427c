// CMessagingSystem: the messaging system facade (IMessagingSystem). It owns the
// message-data object, reaches the product context through it, and answers the
// tokens AppContext and RuntimeEvent for its own token replacer.
//
// Created by CreateMessagingSystem (tav/messaging_system.h), destroyed by
// Shutdown. Construction initialises the process-wide log and the token table;
// the token table is released when the last messaging system of the process is
// destroyed (so that two facades in one process do not pull it from each other).
//
// Members, in order: the page windows opened through the host's window service
// (closed before the message-data object goes), the message-data object (created
// by Init, released by Shutdown), the messages document StartMessaging loaded (the
// handler's, owned by the message-data object), the product's core map (set by
// CreateCore), the token replacer bound to this object and the runtime event
// number (4 at start). The opt-in/opt-out and update dialogs and the resource
// centre (dialogs.cc) run modally in the host's window service; there is no
// dialog worker thread. Push messages (push_messages.cc) are chosen here and
// handed to the display the host registered, else opened in a push window of the
// host's; the facade remembers whether it showed a popup. The message centre's
// sequencer and the script bridge's calls (message_center.cc) live here too: the
// sequencer is made on first use and its position saved at Shutdown.
//
// Threads: the host calls it from one thread. Shutdown stops the message-data
// object's threads with the bounded waits of CMessageData (framework/retrieval/
// message_data.h). No operation throws.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "framework/jobs/pending_job_scan.h"
#include "framework/messaging/message_inspector_source.h"
#include "framework/presentation/msg_center_sequencer.h"
#include "framework/presentation/page_names.h"
#include "framework/presentation/page_windows.h"
#include "framework/presentation/script_bridge_target.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "framework/schedules/push_choice.h"
#include "framework/tokens/token_replacer.h"
#include "tav/token_value_provider.h"
#include "framework/cache/xml_helpers.h"
#include "tav/messaging_system.h"

namespace MRTTAV {

class CMessageData;
class WTAVCoreBase;
class WTAVCoreMap;

// The facade's performance timers.
inline constexpr wchar_t kInitTimer[] = L"MS::Init";
inline constexpr wchar_t kCreateCoreTimer[] = L"MS::CP";
inline constexpr wchar_t kStartMessagingTimer[] = L"MD";
inline constexpr wchar_t kMessageCenterTimer[] = L"MS::CMCW";
inline constexpr wchar_t kPushMessageDueTimer[] = L"MS::IsRCSd";
inline constexpr wchar_t kResourceCenterDueTimer[] = L"MS::IsRCSd";

// Whether a push call with `which` asks for popups, and for bubbles in `phase`
// (bubbles come at launch and at other times only).
bool AsksPushPopups(int which);
bool AsksPushBubbles(int phase, int which);

class CMessagingSystem : public IMessagingSystem,
                         public WTokenValueProvider,
                         private IMessageInspectorSource,
                         private ScriptBridgeTarget {
 public:
  CMessagingSystem();

  bool Init(const WStringEx& app_context) override;
  ITAVCore* CreateCore(const WStringEx& module_folder, const WStringEx& resource_library,
                       const WStringEx& language_folder, const WStringEx& library_name,
                       const WStringEx& product_key, const WStringEx& data_file_name,
                       const WStringEx& product_id) override;
  // The three numbers are the host product's and are not used by this system.
  void StartMessaging(int32_t a, int32_t b, int32_t c) override;
  bool IsOnline() override;
  void Shutdown(int32_t flag) override;
  IMessageData* GetMessageData() override;

  void SetAppContext(const WStringEx& app_context) override;
  bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) override;
  bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) override;
  void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                   const WStringEx& type) override;
  void SetDoNotDisplay(const WStringEx& message_id) override;
  WStringList GetMessageIds(const WStringEx& type, bool filtered,
                            const WStringEx& contexts) override;
  int CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) override;
  WStringEx GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) override;
  WStringEx GetMessageBodyFile(const WStringEx& message_id) override;
  bool GetMessageText(const WStringEx& type, bool filtered, const WStringEx& contexts, size_t index,
                      const WStringEx& xpath, wchar_t* buffer, size_t& size) override;
  WStringEx GetHighPriorityIcon() override;

  void SetPageHost(ITAVWindowHost* host, ITAVUIResources* resources) override;
  bool OpenMessageCenter() override;
  bool OpenMessageArchive(const WStringEx& message_id) override;
  bool ShowMessage(const WStringEx& message_id, const WStringEx& page_name) override;
  bool ShowMessageBody(const WStringEx& type, bool filtered, const WStringEx& contexts,
                       size_t index) override;
  bool OpenWorkflow(const WStringEx& name) override;
  bool SetPageText(const WStringEx& text) override { return windows_.SetPageText(text); }
  void SetArchiveSelection(const WStringEx& message_ids, const WStringEx& category) override {
    windows_.SetArchiveSelection(message_ids, category);
  }
  ITAVPage* CreateMessagePage(ITAVHostWindow& window, const WStringEx& message_id,
                              const WStringEx& page_name) override {
    return windows_.CreateMessagePage(message_data_, window, message_id, page_name);
  }
  void CloseMessageCenter() override;
  void CloseMessageArchive() override;
  void CloseMessageWindow() override;
  void CloseWorkflow() override;
  void SetPushMessageDisplay(IPushMessageDisplay* display) override { push_display_ = display; }
  bool IsPushMessageScheduled(const WStringEx& message_id, bool commit) override;
  bool IsPushMessageDue(int32_t phase, int32_t which) override;
  int32_t InvokePushMessage(int32_t phase, int32_t which, uintptr_t parent_window) override;
  int ProcessPendingDownloadJobs(int trigger) override;
  int GetDownloadJobStatus(const WStringEx& job_id) override;
  void SetDownloadJobsCallback(std::function<void(const WStringEx&)> callback) override {
    download_jobs_callback_ = std::move(callback);
  }

  // The modal dialogs (dialogs.cc): the communication preference, the update
  // dialog and the resource centre.
  bool ShowOptInOptOutDialog(uintptr_t parent_window) override;
  bool ShowUpdateDialog(uintptr_t parent_window) override;
  bool IsResourceCenterDue(int32_t event) override;
  int32_t InvokeResourceCenter(int32_t event, uintptr_t parent_window) override;

  std::unique_ptr<IScriptBridge> CreateScriptBridge(IScriptBridgeHost* host,
                                                    uintptr_t parent_window) override;
  bool SetMessageRotation(bool resume) override {
    return windows_.CallScript(PageWindowKind::kCenter, kSetMsgRotation, ScriptValue(resume));
  }
  IMessageInspectorSource* GetInspectorSource() override { return this; }

  // AppContext: the message-data object's app context (empty before Init);
  // RuntimeEvent: the runtime event number in decimal. Everything else goes on.
  bool GetTokenValue(int id, WStringEx& value) override;

  // Framework side: the messages document StartMessaging loaded (null before), the
  // core map CreateCore kept (null before), and this object's token replacer.
  XmlDocument* GetMessagesDocument() const { return messages_document_; }
  WTAVCoreMap* GetCoreMap() const { return core_map_; }
  WTokenReplacer& GetTokenReplacer() { return replacer_; }
  // The push choice with the record of every candidate looked at (`commit` false
  // only looks): what IsPushMessageDue and InvokePushMessage decide, for whoever
  // must explain it, with the messages filtering left out in `report` when given.
  // No choice without a product context.
  // `look_only` writes nothing at all, not even a first schedule (the inspector).
  PushChoice ChoosePushPopup(int phase, bool commit, PushFilterReport* report = nullptr,
                             bool look_only = false) override;
  PushChoice ChoosePushBubble(bool commit, PushFilterReport* report = nullptr,
                              bool look_only = false) override;
  // Whether the product context holds push popups of `phase` back.
  bool ArePushPopupsHeldBack(int phase) const override;
  // The clock of the push schedules (null: the wall clock), for tests.
  void SetScheduleClock(ScheduleClock clock) { schedule_clock_ = clock; }
  bool WasPushPopupShown() const { return push_popup_shown_; }
  // The message centre's sequencer, created on first use (or anew with
  // `recreate`, the old one released): given the messages document, its position
  // restored from "MessageSequenceLastMsgID". Null without a product context.
  WMsgCenterIterativeSequencer* GetSequencer(bool recreate = false);

 protected:
  // Releases the message-data object when Shutdown did not, and the token table.
  ~CMessagingSystem() override;

 private:
  PendingJobScanHost PendingJobHost(WTAVCoreBase& main);
  CMessageData* GetInspectedData() override { return message_data_; }

  CPageWindows windows_;  // closed before the message-data object they use
  CMessageData* message_data_ = nullptr;     // owned; ended with Release
  XmlDocument* messages_document_ = nullptr;  // the handler's; not owned
  WTAVCoreMap* core_map_ = nullptr;           // the product context's; not owned
  WTokenReplacer replacer_;
  int32_t runtime_event_;
  IPushMessageDisplay* push_display_ = nullptr;  // the host's; not owned
  bool push_popup_shown_ = false;
  ScheduleClock schedule_clock_ = nullptr;
  // The host's window service shows the framework's message boxes (message_box.h).
  bool host_shows_message_boxes_ = false;

  // --- The message centre (message_center.cc) ---------------------------------------
  // The messages document, loaded again; the sequencer takes it and lists anew.
  void ReloadMessagesDocument();
  // The messages document, loaded first when StartMessaging has not; null
  // without a product context or messages.
  XmlDocument* MessagesDocument();
  // Writes the sequencer's next position as "MessageSequenceLastMsgID" and
  // releases it.
  void SaveAndReleaseSequencer();
  // The script bridge's calls (script_bridge_target.h).
  XmlNode GetNextMessage() override;
  XmlNode GetMessage(const WStringEx& message_id) override;
  MessageList GetListedMessages(bool all) override;
  bool HasEvents(const WStringEx& message_id, const WStringEx& source,
                 const WStringEx& action) override;
  WStringEx GetPolicyValue(const WStringEx& type) override;
  WStringEx QualifyRelativePath(const WStringEx& path) override;
  WStringEx GetMessageLocalPath(const WStringEx& message_id) override;
  bool EvaluateCondition(const WStringEx& expression) override;
  WStringEx ReplaceTokens(const WStringEx& text) override;
  bool IsArchiveOpen() override { return windows_.IsOpen(PageWindowKind::kArchive); }
  void EndArchive(int code) override { windows_.End(PageWindowKind::kArchive, code); }
  void OpenArchive(uintptr_t) override { OpenMessageArchive(WStringEx()); }
  void ShowCommunicationPreferences(uintptr_t parent_window) override {
    ShowOptInOptOutDialog(parent_window);
  }
  bool CheckForUpdates(uintptr_t parent_window) override { return ShowUpdateDialog(parent_window); }
  SequencerPtr sequencer_;

  // The two halves of InvokePushMessage; true when a message was chosen.
  bool ShowPushPopup(int phase, uintptr_t parent_window);
  bool ShowPushBubble(uintptr_t parent_window);
  // The chosen message in a push window of the host's window service; false when
  // none opened.
  bool OpenPushDialog(const PushMessageDisplay& shown);
  std::function<void(const WStringEx&)> download_jobs_callback_;
};

}  // namespace MRTTAV
