// CMessageData: the message-data object of one product (IMessageData). It creates
// and owns the product context, embeds the retrieval engine CMsgUtil (which owns
// the XML handler), and answers the cache folders, the policies and the tracking
// calls itself. Two pieces serve it: the messages document and its queries
// (CMessageQueries: message_queries.h) and the background retrieval, at most one at
// a time (CBackgroundRetrieval: background_retrieval.h).
//
// Members, in order: the background retrieval (its switch, on from construction,
// and its thread, absent until started), the product context (owned, absent until
// CreateCore), the engine.
//
// Threads. The host calls every operation from one thread. Other threads: the
// engine's connectivity check (started by CreateCore) and the background
// retrieval, which calls only the online test and RetrieveMessages. The handler and
// the storages are the engine's message cache's, which locks them in each of its
// operations; a retrieval storing a response is one of them, so a query during a
// background retrieval waits for that step (msg_util.h gives the locks' order).
//
// Stopping. A thread cannot be killed safely here, so both threads are cancelled
// and joined: Release (and the destructor) cancels the background retrieval's
// transfer token and the connectivity check, then joins both threads. A cancelled
// transfer ends within about a second, a cancelled retrieval stops at its next
// step, a waiting background thread looks at its token every 20 ms, and the
// connectivity check is bounded to about 8 s (100 ms once cancelled). No thread
// outlives the objects it uses; the retrieval lock is released by its holder.
//
// Errors: no operation throws; failures give false, nothing, empty texts or a
// CMsgStatus (code 1 for an exception inside a retrieval).
#pragma once

#include <chrono>

#include "framework/context/tav_core.h"
#include "framework/retrieval/background_retrieval.h"
#include "framework/retrieval/message_queries.h"
#include "framework/retrieval/msg_util.h"
#include "tav/message_data.h"

namespace MRTTAV {

class CMessageData : public IMessageData {
 public:
  // Allocates the object and sets up its XML handler; timed "CIMSGD". nullptr when
  // memory is short or the set-up fails. The caller ends it with Release.
  static CMessageData* Create();

  void CheckAndStartRetrieval(bool force, bool update_only) override;
  // Starts the connectivity check for `product_key`, creates the product context
  // (CreateTAVPrivilegeCore), gives it to the engine and refreshes the system
  // information (waiting up to 3000 ms for the check). Returns the context, or
  // nullptr when it does not initialise or one was created before.
  ITAVCore* CreateCore(const WStringEx& module_folder, const WStringEx& resource_library,
                       const WStringEx& language_folder, const WStringEx& library_name,
                       const WStringEx& product_key, const WStringEx& data_file_name,
                       const WStringEx& product_id) override;
  void Release() override;
  bool IsRetrievalRunning() override;
  void IncrementLaunches() override;
  void SetAutoRetrieve(bool on) override;
  CMsgStatus RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                              bool reset_timestamp, bool process_auto_update) override;
  WStringEx GetPreloadedMessagesFolder() override;
  WStringEx GetMessagesFolder(bool current) override;
  void SetOnline(bool on) override;
  bool IsOnline() override;
  void RefreshProductManifest() override;
  void RefreshUserInfo() override;
  void RefreshFileInfo() override;
  void SetAppContext(const WStringEx& app_context) override;
  WStringEx GetAppContext() override;
  ITAVCore* GetCore() override;
  bool HasCacheNumberChanged() override;
  void SwitchCache(bool current) override;

  bool LoadMessagesDocument() override;
  WStringList GetMessageIds(const WStringEx& type, bool filtered,
                            const WStringEx& contexts) override;
  int CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) override;
  WStringEx GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) override;
  bool GetContentAttribute(const WStringEx& message_id, const WStringEx& content_type,
                           const WStringEx& attribute, WStringEx& value) override;
  bool GetDisplayContentAttribute(const WStringEx& message_id, const WStringEx& attribute,
                                  WStringEx& value) override;
  WStringEx GetDisplayContentPath(const WStringEx& message_id) override;
  bool IsMessageValid(const WStringEx& message_id) override;
  bool IsMessageVisible(const WStringEx& message_id) override;
  bool EvaluateCondition(const WStringEx& condition) override;
  WStringList GetPushMessageIds(int32_t display_type, bool filtered) override;

  bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) override;
  bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) override;

  void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                   const WStringEx& type) override;
  bool HasEvents(const WStringEx& message_id, const WStringEx& source,
                 const WStringEx& type) override;
  void SetCustomData(const WStringEx& message_id, const WStringEx& name,
                     const WStringEx& value) override;
  void SetDoNotDisplay(const WStringEx& message_id) override;
  bool IsDoNotDisplay(const WStringEx& message_id) override;

  // --- Framework side -----------------------------------------------------------------
  // LoadMessagesDocument's document: the handler's, valid until the next load or
  // Release; nullptr without a context or when none could be loaded.
  XmlDocument* LoadMessages();
  // A local path of the loaded document's folder as a full path (the handler's
  // GetContentPath); empty when it would leave the folder or nothing is loaded.
  WStringEx ResolveContentPath(const WStringEx& local_path);
  // One message's push schedule and the push choice (CMessageQueries);
  // `look_only` writes nothing (PushScheduleContext).
  bool IsPushMessageScheduled(const WStringEx& message_id, bool commit,
                              ScheduleClock clock = nullptr,
                              ScheduleDecision* decision = nullptr, bool look_only = false);
  PushChoice ChoosePushMessage(int display_type, int phase, bool commit,
                               ScheduleClock clock = nullptr, PushFilterReport* report = nullptr,
                               bool look_only = false);
  // The messages of `type` ("" for all) that are valid and visible now, as the
  // message centre lists them: copies in document order, which the list keeps.
  MessageList GetListedMessages(const WStringEx& type);
  // The main product context, or nullptr.
  WTAVCoreBase* GetMainCore() const;
  CTAVPrivilegeCore* GetPrivilegeCore() const { return core_.get(); }
  CMsgUtil& GetEngine() { return engine_; }
  // True once this object started a background retrieval thread (the last one
  // started is remembered until Release).
  bool HasBackgroundThread() const { return background_.WasStarted(); }
  // Waits at most `timeout` for the background retrieval to end; true when none runs.
  bool WaitForBackgroundRetrieval(std::chrono::milliseconds timeout) const {
    return background_.WaitFinished(timeout);
  }

 protected:
  CMessageData() = default;
  // Stops and joins both threads first (see above).
  ~CMessageData() override;

 private:
  // The product's base registry key; empty without a context.
  WStringEx BaseKey() const { return engine_.GetBaseRegistryKey(); }
  void StopThreads();

  CBackgroundRetrieval background_{*this};
  TAVCorePtr core_;
  CMsgUtil engine_;
};

// CMessageData::Create, for callers that only know the interface.
IMessageData* CreateMessageData();

}  // namespace MRTTAV
