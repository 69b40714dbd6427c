// IMessageData: everything about one product's messages, reached through the
// messaging system (IMessagingSystem::GetMessageData). It creates and owns the
// product context, owns the retrieval engine, and decides when a retrieval runs in
// the background. The messaging system owns it; hosts never release it themselves.
//
// Every operation that needs the product context answers false, nothing or an empty
// path while no context exists (before CreateCore, or after it failed). No operation
// throws.
#pragma once

#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class ITAVCore;

class IMessageData {
 public:
  // Starts a background retrieval when the "Retrieve" setting, the message policy and
  // the daily schedule allow it (`force` skips all three and asks for a full
  // retrieval). `updateOnly` asks for "Update" messages only. Returns at once.
  virtual void CheckAndStartRetrieval(bool force, bool updateOnly) = 0;
  // Creates the product context from the seven texts, in this order: module folder,
  // resource library name, language folder, library name, product key (registry
  // key), data file name, product id. Any may be empty. Returns the context, which
  // this object owns, or nullptr when it cannot be initialised.
  virtual ITAVCore* CreateCore(const WStringEx& moduleFolder, const WStringEx& resourceLibrary,
                               const WStringEx& languageFolder, const WStringEx& libraryName,
                               const WStringEx& productKey, const WStringEx& dataFileName,
                               const WStringEx& productId) = 0;
  // Stops the background retrieval (a hung one is ended after bounded waits and its
  // lock freed), releases the product context and destroys this object.
  virtual void Release() = 0;
  // True while some process holds the system-wide retrieval lock.
  virtual bool IsRetrievalRunning() = 0;
  // Counts one more launch of the product for the request state.
  virtual void IncrementLaunches() = 0;

  // Switches background retrieval on or off; switching it on while no retrieval runs
  // starts one at once, without policy or schedule. On from creation.
  virtual void SetAutoRetrieve(bool on) = 0;
  // One synchronous retrieval. `preloaded` asks for the preloaded messages only;
  // `useCurrentCache` writes into the current cache instead of the other one;
  // `switchCache` makes the written cache current after a success; `resetTimestamp`
  // sends the request timestamp "0" and no update filter; `processAutoUpdate` lets
  // "Update" messages of a full retrieval start their download jobs. Code 0 on success; any failure inside gives its code (1 when another
  // retrieval holds the lock or an exception was caught).
  virtual CMsgStatus RetrieveMessages(bool preloaded, bool useCurrentCache, bool switchCache,
                                      bool resetTimestamp, bool processAutoUpdate) = 0;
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
  virtual void SetAppContext(const WStringEx& appContext) = 0;
  virtual WStringEx GetAppContext() = 0;

  // The message queries, the messages document, policy and tracking calls and the
  // condition checks join as their subsystems land.

 protected:
  // Destroyed by Release only.
  virtual ~IMessageData() = default;
};

}  // namespace MRTTAV
