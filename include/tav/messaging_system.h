// IMessagingSystem: the one object through which a host (the Inboxer console, or a
// product that hosts the framework in-process) drives the message framework.
//
// Lifecycle: CreateMessagingSystem() → Init → CreateCore → StartMessaging → queries
// and retrievals → Shutdown, which stops the framework's threads with bounded waits
// and destroys the object. The host calls it from one thread. No operation throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "tav/message_data.h"
#include "tav/page_host.h"
#include "tav/push_message_display.h"
#include "tav/script_bridge.h"
#include "tav/tav_core.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// What the message inspector (tav/message_inspector.h) reads of a messaging
// system; only the framework's own messaging system has one.
class IMessageInspectorSource;

class IMessagingSystem {
 public:
  // Creates the message-data object and stores `app_context` in it (the console
  // passes "Create"). False when the message-data object cannot be created.
  virtual bool Init(const WStringEx& app_context) = 0;
  // Creates the product context from seven texts, passed on unchanged and in this
  // order: module folder, resource library name, language folder, library name,
  // product key (registry key), data file name, product id. Returns the context
  // (owned by the message-data object) or nullptr when Init did not succeed or the
  // context cannot be created; the object stays usable for Shutdown.
  virtual ITAVCore* CreateCore(const WStringEx& module_folder, const WStringEx& resource_library,
                               const WStringEx& language_folder, const WStringEx& library_name,
                               const WStringEx& product_key, const WStringEx& data_file_name,
                               const WStringEx& product_id) = 0;
  // Counts the launch, refreshes what requests and conditions need, reloads the
  // current messages document and lets a background retrieval start when it is due.
  // The three numbers concern the product context only (the console passes 0, 1, 0).
  virtual void StartMessaging(int32_t a, int32_t b, int32_t c) = 0;
  // False without a message-data object; otherwise whether the message server is
  // reachable (waits at most 3000 ms for the connectivity check).
  virtual bool IsOnline() = 0;
  // Stops the worker and background threads with bounded waits, releases the
  // message-data object and everything else, and destroys this object: the pointer
  // is invalid afterwards. `flag` is ignored.
  virtual void Shutdown(int32_t flag) = 0;
  // The message-data object (owned by this object), or nullptr before Init.
  virtual IMessageData* GetMessageData() = 0;

  // --- Forwarded to the message-data object -------------------------------------------
  // Each answers its "nothing" value (false, empty, 0) before Init and, where a
  // product context is needed, before CreateCore. See IMessageData.
  // The host's situation, answered as token AppContext ("Create" for the console).
  virtual void SetAppContext(const WStringEx& app_context) = 0;
  virtual bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) = 0;
  virtual bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) = 0;
  virtual void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                           const WStringEx& type) = 0;
  virtual void SetDoNotDisplay(const WStringEx& message_id) = 0;
  virtual WStringList GetMessageIds(const WStringEx& type, bool filtered,
                                    const WStringEx& contexts) = 0;
  virtual int CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) = 0;
  // An attribute of a message of the messages document StartMessaging loaded.
  virtual WStringEx GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) = 0;
  // The file of the message's body content ("contents/content[@type='body']/@localpath"
  // in the cache folder); empty when it has none.
  virtual WStringEx GetMessageBodyFile(const WStringEx& message_id) = 0;

  // A text of the `index`-th message (from 0) of GetMessageIds(type, filtered,
  // contexts): the text of the node `xpath` selects in the message element
  // ("@title", "contents/content[@type='body']/@localpath"). `size` in and out, in
  // characters, as ITAVCore::GetPolicy: with no buffer true and the text's length;
  // a text shorter than `size` is copied with its terminator, true; otherwise
  // false, and `size` ends as the text's length. False with `size` 0 when there is
  // no such message or node.
  virtual bool GetMessageText(const WStringEx& type, bool filtered, const WStringEx& contexts,
                              size_t index, const WStringEx& xpath, wchar_t* buffer,
                              size_t& size) = 0;

  // "HighPriorityIcon" under the product key + "\HUB\Pages\" in
  // HKEY_LOCAL_MACHINE; empty when missing or before CreateCore.
  virtual WStringEx GetHighPriorityIcon() = 0;

  // --- Windows and dialogs ---------------------------------------------------------
  // The pages open through the host's windows (tav/page_host.h): without a host, or
  // before CreateCore, each answers false and shows nothing. The asset library
  // client is not available on this system.
  //
  // The host's window service and the product's UI resources (pages by resource
  // name, localized strings, the UI folder); both stay the host's and must outlive
  // the windows. Either may be null.
  virtual void SetPageHost(ITAVWindowHost* host, ITAVUIResources* resources) = 0;
  // The message centre: the page "msgcenter", else TAVUI/MsgCenter.htm in the
  // product's folder, in the window "Center".
  virtual bool OpenMessageCenter() = 0;
  // The archive: "msgarchive", else TAVUI/MsgArchive.htm, with "?msgid=" and the
  // message id when one is given, in the window "Archive".
  virtual bool OpenMessageArchive(const WStringEx& message_id) = 0;
  // One message, in the window "MsgWnd": the page `page_name` ("msgcenter" when
  // empty), else TAVUI/`page_name` (or MsgCenter.htm) in the product's folder, else
  // about:blank, followed by "?msgid=" and the id; a page name with a query
  // ("page.htm?x=1") keeps it, and "&msgid=" and the id follow it. It replaces an
  // open message window.
  virtual bool ShowMessage(const WStringEx& message_id, const WStringEx& page_name) = 0;
  // The body of the `index`-th message (from 0) of GetMessageIds(type, filtered,
  // contexts): its body file in the cache (GetMessageBodyFile) opened in the
  // window "MsgWnd", replacing an open message window. False, and logged, when
  // there is no such message or it has no body file in the cache.
  virtual bool ShowMessageBody(const WStringEx& type, bool filtered, const WStringEx& contexts,
                               size_t index) = 0;
  // The wizard of workflow `name` on the container page of the current cache's
  // workflows, in the window "Wizard"; false also when the workflow has no step.
  virtual bool OpenWorkflow(const WStringEx& name) = 0;
  // The page object that renders message `message_id` in a window of the host's
  // own (`window` outlives it): the host sends it the window's navigations, close
  // box and timers (ITAVPage) and it runs the commands of a message page through
  // the window; its "SetSchedule" sets that message's display schedule. Its clicks
  // are tracked with the source `page_name`, the name of the window it stands for
  // ("Center", "Push"). The caller ends it with ITAVPage::Release before Shutdown.
  // Null before CreateCore.
  virtual ITAVPage* CreateMessagePage(ITAVHostWindow& window, const WStringEx& message_id,
                                      const WStringEx& page_name) = 0;
  // A text for the archive: kept for the archives opened later (their address
  // carries it as "pagetext=") and given to the open archive's page through its
  // script function "setPageText". False when no archive is open.
  virtual bool SetPageText(const WStringEx& text) = 0;
  // What the next archive shows: its address carries "MsgIDList=" and the message
  // ids (comma-separated) when there are any, else "Category=" and the category
  // when there is one. Both are cleared once an archive has opened.
  virtual void SetArchiveSelection(const WStringEx& message_ids, const WStringEx& category) = 0;
  // Each closes its window when it is open; Shutdown closes them all.
  virtual void CloseMessageCenter() = 0;
  virtual void CloseMessageArchive() = 0;
  virtual void CloseMessageWindow() = 0;
  virtual void CloseWorkflow() = 0;
  // The communication preference: the page "optinout", else TAVUI/OptInOut.htm,
  // with "?communication_option=" and the current value, run as the modal dialog
  // "OptInOut" over `parent_window` (ITAVWindowHost::RunModal). The page stores its
  // choice ("tavcmd://StoreParam?communication_option=opt-in" or "opt-out") and
  // ends with "tavcmd://Continue"; the choice becomes the current user's message
  // policy "communication_option" and the answer is true. Cancelled, ended without
  // one of the two choices, no page, or a host without modal dialogs: nothing is
  // written, the log says why, false.
  virtual bool ShowOptInOptOutDialog(uintptr_t parent_window) = 0;
  // The update dialog: when the message server is reachable (IsOnline), the page
  // "update", else TAVUI/Update.htm, with "?url=" and the message server's URL
  // (encoded), run as the modal dialog "Update" over `parent_window`. Accepted
  // ("tavcmd://Continue") reloads the messages document and answers true. Offline,
  // no page, declined or not shown: the log says why, false.
  virtual bool ShowUpdateDialog(uintptr_t parent_window) = 0;
  // Whether the resource centre is due at runtime event `event`: the product's UI
  // resources decide (ITAVUIResources::IsResourceCenterDue); false before
  // CreateCore, without UI resources, and for event 0 once this object has shown
  // a push popup. Timed as "MS::IsRCSd".
  virtual bool IsResourceCenterDue(int32_t event) = 0;
  // The resource centre: keeps `event` as the runtime event (token RuntimeEvent),
  // fills the product's "rc_configure" query (ITAVUIResources::GetConfiguration;
  // "event=<RuntimeEvent>&context=<AppContext>" when it has none) and runs the
  // page "rc_container", else TAVUI/rc_container.htm, with "?" and that query as
  // the modal dialog "ResourceCenter" over `parent_window`. Answers the code the
  // page ended the dialog with; -1 before CreateCore, without a container page
  // ("Resource Center Container file cannot be find." in the log) or when the host
  // did not show it.
  virtual int32_t InvokeResourceCenter(int32_t event, uintptr_t parent_window) = 0;

  // --- Push messages -------------------------------------------------------------------
  // Phases: 0 product launch, 1 product exit, 2 any other time. Which: 0 popup or
  // bubble, 1 bubble only, 2 popup only. Candidates are the messages of the loaded
  // messages document (StartMessaging) of that display type that are valid,
  // visible and not marked "do not display", smallest "priority" first; a popup
  // must be triggered by the phase ("launch", "exit"), and the first candidate
  // whose display schedule is due is the one. Popups are held back while the
  // product context's HostUiState suppresses them; bubbles come at launch and at
  // other times only. Each answers false (or -1) before CreateCore.
  //
  // The display that shows chosen messages; not owned, null for none.
  virtual void SetPushMessageDisplay(IPushMessageDisplay* display) = 0;
  // Whether the message's own display schedule is due now at startup; `commit`
  // records the evaluation. False for an id not in the document.
  virtual bool IsPushMessageScheduled(const WStringEx& message_id, bool commit) = 0;
  // Whether a push message would be shown now; records nothing.
  virtual bool IsPushMessageDue(int32_t phase, int32_t which) = 0;
  // Chooses the due popup and bubble (committing their schedules) and hands them
  // to the registered display; what it does not take opens in a push window
  // ("Push", on the product's page "pushmsg") of the host's window service, a
  // bubble at the corner of the host's work area until its duration has passed.
  // 0 when a message was chosen or popups are held back; -1 when nothing applied.
  virtual int32_t InvokePushMessage(int32_t phase, int32_t which, uintptr_t parent_window) = 0;

  // --- Download jobs (the job state itself: tav/download_jobs.h) ----------------------
  // Re-examines the product's pending download jobs at a trigger (0 application
  // launch, 1 application exit, 3 logon): jobs whose message no longer passes its
  // conditions are deleted; jobs under way, new "Update" jobs (at launch) and jobs
  // whose message is gone are started in the download manager. At exit one
  // retrieval may run first to find a missing message. 0, or -1 before CreateCore.
  virtual int ProcessPendingDownloadJobs(int trigger) = 0;
  // The job's "state" under the product key: -1 missing, 0 not started, 1 and 2
  // under way, 3 installed; -1 before CreateCore.
  virtual int GetDownloadJobStatus(const WStringEx& job_id) = 0;
  // The host's choice among several jobs under way that want to install at one
  // trigger: receives their ids, comma-separated, and the archive then opens on
  // their messages (SetArchiveSelection with that list). Without a callback each
  // is started. An empty function removes it.
  virtual void SetDownloadJobsCallback(std::function<void(const WStringEx& job_ids)> callback) = 0;

  // --- Message centre rotation and script bridge -----------------------------------------
  // A script bridge (tav/script_bridge.h) for a page the host shows, bound to this
  // messaging system: `host` is the window's side (may be null), `parent_window` the
  // parent of the dialogs it opens. The caller owns it and drops it before
  // Shutdown. Its "GetNextMessageID" and "GetNextMessage" advance the message
  // centre's one rotation, shared by every bridge of this object; the rotation's
  // position is kept as "MessageSequenceLastMsgID" across runs.
  virtual std::unique_ptr<IScriptBridge> CreateScriptBridge(IScriptBridgeHost* host,
                                                            uintptr_t parent_window) = 0;
  // Resumes (true) or pauses (false) the rotation of the open message centre's page
  // (its script function "setMsgRotation"); false when the centre is not open.
  virtual bool SetMessageRotation(bool resume) = 0;

  // What the message inspector reads of this system; null (the default) for a
  // messaging system that offers none, whose inspections then answer nothing.
  virtual IMessageInspectorSource* GetInspectorSource() { return nullptr; }

 protected:
  // Destroyed by Shutdown only.
  virtual ~IMessagingSystem() = default;
};

// Creates the messaging system. Returns nullptr when it cannot be created; the
// caller owns the result and ends it with Shutdown.
IMessagingSystem* CreateMessagingSystem();

}  // namespace MRTTAV
