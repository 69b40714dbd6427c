// CMessagingSystem: the messaging system facade (IMessagingSystem). It owns the
// message-data object, reaches the product context through it, and answers the
// tokens AppContext and RuntimeEvent for its own token replacer.
//
// Created by CreateMessagingSystem (tav/messaging_system.h), destroyed by
// Shutdown. Construction initialises the process-wide log and the token table;
// the token table is released when the last messaging system of the process is
// destroyed (so that two facades in one process do not pull it from each other).
//
// Members, in order: the message-data object (created by Init, released by
// Shutdown), the messages document StartMessaging loaded (the handler's, owned by
// the message-data object), the product's core map (set by CreateCore), the token
// replacer bound to this object and the runtime event number (4 at start). There
// are no windows, dialogs, dialog worker thread or UI service on this system:
// their operations answer "nothing"; the push display's popup-shown flag comes
// with the push messages.
//
// Threads: the host calls it from one thread. Shutdown stops the message-data
// object's threads with the bounded waits of CMessageData (framework/retrieval/
// message_data.h). No operation throws.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "framework/jobs/pending_job_scan.h"
#include "framework/tokens/token_replacer.h"
#include "tav/token_value_provider.h"
#include "framework/store/xml_helpers.h"
#include "tav/messaging_system.h"

namespace MRTTAV {

class CMessageData;
class WTAVCoreBase;
class WTAVCoreMap;

// The facade's performance timers.
inline constexpr wchar_t kInitTimer[] = L"MS::Init";
inline constexpr wchar_t kCreateCoreTimer[] = L"MS::CP";
inline constexpr wchar_t kStartMessagingTimer[] = L"MD";

class CMessagingSystem : public IMessagingSystem, public WTokenValueProvider {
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
  WStringEx GetHighPriorityIcon() override;

  int ProcessPendingDownloadJobs(int trigger) override;
  int GetDownloadJobStatus(const WStringEx& job_id) override;
  void SetDownloadJobsCallback(std::function<void(const WStringEx&)> callback) override {
    download_jobs_callback_ = std::move(callback);
  }

  bool OpenMessageCenter() override { return false; }
  bool OpenMessageArchive(const WStringEx&) override { return false; }
  bool ShowMessage(const WStringEx&) override { return false; }
  bool ShowOptInOptOutDialog() override { return false; }
  bool ShowUpdateDialog() override { return false; }

  // AppContext: the message-data object's app context (empty before Init);
  // RuntimeEvent: the runtime event number in decimal. Everything else goes on.
  bool GetTokenValue(int id, WStringEx& value) override;

  // Framework side: the messages document StartMessaging loaded (null before), the
  // core map CreateCore kept (null before), and this object's token replacer.
  XmlDocument* GetMessagesDocument() const { return messages_document_; }
  WTAVCoreMap* GetCoreMap() const { return core_map_; }
  WTokenReplacer& GetTokenReplacer() { return replacer_; }

 protected:
  // Releases the message-data object when Shutdown did not, and the token table.
  ~CMessagingSystem() override;

 private:
  PendingJobScanHost PendingJobHost(WTAVCoreBase& main);

  CMessageData* message_data_ = nullptr;     // owned; ended with Release
  XmlDocument* messages_document_ = nullptr;  // the handler's; not owned
  WTAVCoreMap* core_map_ = nullptr;           // the product context's; not owned
  WTokenReplacer replacer_;
  int32_t runtime_event_;
  std::function<void(const WStringEx&)> download_jobs_callback_;
};

}  // namespace MRTTAV
