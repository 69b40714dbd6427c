// CMessageRetrieval: one complete exchange of a retrieval engine with the message
// server, the run behind CMsgUtil::RetrieveMessages (msg_util.h gives the steps in
// their order, their codes and what a cancellation does).
//
// A run is made for one call and serves its engine: it builds the request with the
// engine's builders, and stores the response with the extractor as one operation
// of the engine's message cache (its XML handler and the product storages, under
// the cache's lock: message_cache.h). For its whole length it holds the system-wide retrieval lock
// (kRetrievalLockName of file_names.h), an inter-process try-lock: a run that finds
// it taken gives code 1 at once and touches nothing.
//
// Errors: a CMsgStatus; nothing throws (an exception inside gives code 1 and its
// what() in the log).
#pragma once

#include "framework/retrieval/extraction/streamed_response.h"
#include "framework/retrieval/request_trackers.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CAnswerVerifier;
class CMsgUtil;
class WTAVCoreBase;

// What the caller of RetrieveMessages asked for.
struct RetrievalOptions {
  bool preloaded = false;
  bool use_current_cache = false;
  bool switch_cache = false;
  bool reset_timestamp = false;
  bool process_auto_update = false;
};

class CMessageRetrieval {
 public:
  // `engine` outlives the run.
  CMessageRetrieval(CMsgUtil& engine, const RetrievalOptions& options);
  CMessageRetrieval(const CMessageRetrieval&) = delete;
  CMessageRetrieval& operator=(const CMessageRetrieval&) = delete;

  // The exchange, inside the retrieval lock; released on every path.
  CMsgStatus Run();

  // True while some holder, in any process, has the retrieval lock.
  static bool IsRetrievalRunning();
  // Releases the retrieval lock when an object of this process holds it; for a
  // retrieval that was given up on. True when it did.
  static bool ForceReleaseRetrievalLock();

 private:
  // The steps, in their order.
  CMsgStatus RetrieveWhileLocked();
  // With signed answers required, the answer is taken only when `verifier` passes it.
  CMsgStatus PostRetrievalRequest(const WStringEx& base_key, const WStringEx& response_file,
                                  RequestTrackers& trackers, CAnswerVerifier& verifier);
  CMsgStatus LoadResponse(const WStringEx& response_file, const WStringEx& base_key,
                          XmlDocument& response, StreamedResponse& streamed) const;
  CMsgStatus ExtractResponse(XmlDocument& response, const StreamedResponse& streamed,
                             CAnswerVerifier& verifier);
  void SwitchCaches();
  // The cookies, acknowledgements, policies and tracking ids; registry writes that
  // fail for want of a usable database are reported on standard error and in the
  // log ("Warning: ... - <reason>"); the status stays as it is.
  void ApplyResponse(const XmlDocument& response, const WStringEx& base_key,
                     RequestTrackers& trackers);
  void ApplyResponseParts(const XmlDocument& response, const WStringEx& base_key,
                          RequestTrackers& trackers);
  // The engine's main product context, or null.
  WTAVCoreBase* MainCore() const;

  CMsgUtil& engine_;
  const RetrievalOptions options_;
};

}  // namespace MRTTAV
