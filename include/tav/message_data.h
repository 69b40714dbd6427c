// IMessageData: everything about one product's messages, reached through the
// messaging system (IMessagingSystem::GetMessageData). It creates and owns the
// product context, owns the retrieval engine, and decides when a retrieval runs in
// the background. The messaging system owns it; hosts never release it themselves.
//
// Every operation that needs the product context answers false, nothing or an empty
// path while no context exists (before CreateCore, or after it failed). No operation
// throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class ITAVCore;

class IMessageData {
 public:
  // Starts a background retrieval when the "Retrieve" setting, the message policy,
  // the auto-retrieve switch and the daily schedule allow it and no retrieval runs
  // (`force` skips all but the last and asks for a full retrieval without
  // auto-update). `update_only` asks for "Update" messages only. Returns at once.
  // The daily schedule (under the "MsgRetrieveRegistry" key, value names in
  // tav/registry_names.h) is due at the first check of the product's first day and
  // then once a day at least 24 hours after the last due check: a product retrieves
  // in the background at most once a day, and a day whose retrieval failed is
  // retried the next day, not at the next start.
  virtual void CheckAndStartRetrieval(bool force, bool update_only) = 0;
  // Creates the product context from the seven texts, in this order: module folder,
  // resource library name, language folder, library name, product key (registry
  // key), data file name, product id. Any may be empty. Starts the connectivity
  // check for the product key and waits up to 3000 ms for it. Returns the context,
  // which this object owns, or nullptr when it cannot be initialised or a context
  // was created before.
  virtual ITAVCore* CreateCore(const WStringEx& module_folder, const WStringEx& resource_library,
                               const WStringEx& language_folder, const WStringEx& library_name,
                               const WStringEx& product_key, const WStringEx& data_file_name,
                               const WStringEx& product_id) = 0;
  // Stops the background retrieval and the connectivity check and waits for their
  // threads: both are cancelled first (a transfer in progress ends within about a
  // second, a retrieval stops at its next step), so Release returns within about a
  // second plus the local file and registry work of the step in progress. Then
  // releases the product context and destroys this object.
  virtual void Release() = 0;
  // True while some process holds the system-wide retrieval lock.
  virtual bool IsRetrievalRunning() = 0;
  // Counts one more launch of the product for the request state.
  virtual void IncrementLaunches() = 0;

  // Switches background retrieval on or off; switching it on while no retrieval runs
  // starts one at once, without policy or schedule. On from creation.
  virtual void SetAutoRetrieve(bool on) = 0;
  // One synchronous retrieval. `preloaded` asks for the preloaded messages only;
  // `use_current_cache` writes into the current cache instead of the other one;
  // `switch_cache` makes the written cache current after a success; `reset_timestamp`
  // sends the request timestamp "0" and no update filter; `process_auto_update` lets
  // "Update" messages of a full retrieval start their download jobs. Code 0 on
  // success; any failure inside gives its code (1 when another retrieval holds the
  // lock, without a context, or when an exception was caught; 2 when the server
  // did not answer; 4 for a response that is no XML; 5 when storing failed).
  virtual CMsgStatus RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                                      bool reset_timestamp, bool process_auto_update) = 0;
  // "Messages" folder of the preloaded (all-users) cache; empty without a context.
  virtual WStringEx GetPreloadedMessagesFolder() = 0;
  // "Messages" folder of the current (`current` true) or the other cache; empty
  // without a context.
  virtual WStringEx GetMessagesFolder(bool current) = 0;
  // Records whether the message server is reachable, for message conditions.
  virtual void SetOnline(bool on) = 0;
  // Waits at most 3000 ms for the connectivity check, then reports its outcome.
  virtual bool IsOnline() = 0;
  // Rebuild the product manifest, the user information and the file information
  // that requests and message conditions use.
  virtual void RefreshProductManifest() = 0;
  virtual void RefreshUserInfo() = 0;
  virtual void RefreshFileInfo() = 0;
  // The host's situation ("Create" for the console), answered as token AppContext.
  virtual void SetAppContext(const WStringEx& app_context) = 0;
  virtual WStringEx GetAppContext() = 0;

  // The product context created by CreateCore (owned by this object), or nullptr.
  virtual ITAVCore* GetCore() = 0;
  // Whether another process switched the product's current cache since this one
  // read it; false without a context.
  virtual bool HasCacheNumberChanged() = 0;
  // Makes the other cache (`current` false) the current one in memory, for the
  // product and every further product; `current` true keeps it.
  virtual void SwitchCache(bool current) = 0;

  // --- Messages document and queries ---------------------------------------------------
  // Loads Messages.xml of the current cache, or of the preloaded cache when the
  // current one has none; the queries below read it. True when a document is held
  // afterwards (a missing file keeps what was held).
  virtual bool LoadMessagesDocument() = 0;
  // The ids of the messages of `type` ("" for every type) in document order.
  // `filtered`: only those valid and visible now that match `contexts` (the
  // message's context ids, see the message files); otherwise all of the type,
  // narrowed to `contexts` when it is not empty. Loads the document when none is
  // held.
  virtual WStringList GetMessageIds(const WStringEx& type, bool filtered,
                                    const WStringEx& contexts) = 0;
  // The number of messages GetMessageIds would give.
  virtual int CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) = 0;
  // An attribute of the first message with the id `message_id`; empty when there
  // is no such message or attribute. The content queries below find it the same way.
  virtual WStringEx GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) = 0;
  // The attribute `attribute` of the message's content of type `content_type`
  // ("body", "detail", ...). False when the message or the attribute is missing.
  virtual bool GetContentAttribute(const WStringEx& message_id, const WStringEx& content_type,
                                   const WStringEx& attribute, WStringEx& value) = 0;
  // The same for the content the message is shown from ("body" when it has a local
  // path, else "detail"); false when it has neither.
  virtual bool GetDisplayContentAttribute(const WStringEx& message_id, const WStringEx& attribute,
                                          WStringEx& value) = 0;
  // The file of the content the message is shown from, in the loaded cache
  // folder; empty when there is none (or its path would leave the folder).
  virtual WStringEx GetDisplayContentPath(const WStringEx& message_id) = 0;
  // The message's "validity" (and expiry) and "visibility" (and start) conditions,
  // now. False for a message that is not in the document.
  virtual bool IsMessageValid(const WStringEx& message_id) = 0;
  virtual bool IsMessageVisible(const WStringEx& message_id) = 0;
  // A condition expression against the condition documents and the registry.
  virtual bool EvaluateCondition(const WStringEx& condition) = 0;

  // --- Policies ------------------------------------------------------------------------
  // The effective policy of `type`, as ITAVCore::GetPolicy; false without a context.
  virtual bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) = 0;
  // Writes a policy to the current user's file, or with `from_server` to the
  // all-users one; true when saved.
  virtual bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) = 0;

  // --- Message tracking (reported to the server with the next retrieval) --------------
  // One event of a message: a `source` such as "Center" or a page, a `type` such
  // as "View" or "Click". Ids, sources and types are single registry key names.
  virtual void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                           const WStringEx& type) = 0;
  // Whether such an event was ever recorded; an empty source or type stands for any.
  virtual bool HasEvents(const WStringEx& message_id, const WStringEx& source,
                         const WStringEx& type) = 0;
  virtual void SetCustomData(const WStringEx& message_id, const WStringEx& name,
                             const WStringEx& value) = 0;
  // Marks the message not to be displayed again / asks whether it is.
  virtual void SetDoNotDisplay(const WStringEx& message_id) = 0;
  virtual bool IsDoNotDisplay(const WStringEx& message_id) = 0;

  // --- Push messages ------------------------------------------------------------------
  // The ids of the push messages of a display type (0 "None", 1 "Bubble", 2
  // "Popup", 3 "Custom"): all of them in document order, or `filtered` those that
  // are valid, visible and not marked "do not display", smallest "priority" first.
  // Empty for another type. Loads the document when none is held.
  virtual WStringList GetPushMessageIds(int32_t display_type, bool filtered) = 0;

  // Auto-update of a single message joins with the download jobs.

 protected:
  // Destroyed by Release only.
  virtual ~IMessageData() = default;
};

}  // namespace MRTTAV
