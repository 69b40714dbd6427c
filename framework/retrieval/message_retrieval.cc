#include "framework/retrieval/message_retrieval.h"

#include <cstdio>
#include <new>
#include <string>

#include "framework/context/tav_core.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/platform/clock.h"
#include "tav/platform/files.h"
#include "tav/platform/named_lock.h"
#include "tav/platform/text.h"
#include "framework/base/message_box.h"
#include "framework/base/registry_write_watch.h"
#include "framework/platform/net/transfer_cancellation.h"
#include "framework/base/guarded_call.h"
#include "framework/retrieval/answer_verifier.h"
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/request_state.h"
#include "framework/retrieval/server_cookies.h"
#include "framework/retrieval/extraction/msg_extractor.h"
#include "framework/cache/xml_validation.h"
#include "framework/tracking/msg_policy.h"
#include "framework/transport/disable_autodial.h"
#include "framework/transport/exchange_limits.h"
#include "framework/transport/post_request.h"
#include "framework/transport/web_service_wrapper.h"
#include "framework/names/file_names.h"
#include "framework/names/request_templates.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/retrieval_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {

namespace {

// The response file of one retrieval; deleted on every path, so that no response
// is left in the temporary folder.
class ScopedResponseFile {
 public:
  explicit ScopedResponseFile(WStringEx path) : path_(std::move(path)) {}
  ~ScopedResponseFile() { Delete(); }
  ScopedResponseFile(const ScopedResponseFile&) = delete;
  ScopedResponseFile& operator=(const ScopedResponseFile&) = delete;

  const WStringEx& path() const { return path_; }
  void Delete() {
    if (!path_.empty()) platform::DeleteFile(path_);
    path_.clear();
  }

 private:
  WStringEx path_;
};

void ReportLostResponseState(const WStringEx& reason) {
  ShowMessageBox(kResponseStateLostText + reason);
}

CMsgStatus Cancelled() {
  return CMsgStatus(CMsgStatus::kGeneralFailure, kRetrievalCancelledDetail);
}

// The folder communication dumps go to, with its trailing "/"; empty when off.
WStringEx DumpFolder(const WStringEx& base_key) {
  WStringEx folder;
  if (!CTAVWebServiceWrapper::IsCommunicationDumpEnabled(base_key, folder)) return WStringEx();
  return folder;
}

void StoreTrackingIds(const XmlDocument& response, const WStringEx& base_key) {
  const XmlNode ibr = response.SelectSingleNode(kIbrTrackingIdXPath);
  if (!ibr) return;
  RegWriteString(HKEY_CURRENT_USER, base_key, kIbrTrackingIdValue, ibr.Text());
  const XmlNode trial = response.SelectSingleNode(kTrialTrackingIdXPath);
  if (trial) RegWriteString(HKEY_CURRENT_USER, base_key, kTrialTrackingIdValue, trial.Text());
}

}  // namespace

CMessageRetrieval::CMessageRetrieval(CMsgUtil& engine, const RetrievalOptions& options)
    : engine_(engine), options_(options) {}

bool CMessageRetrieval::IsRetrievalRunning() {
  return platform::NamedLock::IsHeldByAnyone(kRetrievalLockName);
}

bool CMessageRetrieval::ForceReleaseRetrievalLock() {
  return platform::NamedLock::ForceRelease(kRetrievalLockName);
}

WTAVCoreBase* CMessageRetrieval::MainCore() const {
  CTAVPrivilegeCore* context = engine_.GetProductContext();
  return context != nullptr ? context->GetMainCore() : nullptr;
}

CMsgStatus CMessageRetrieval::Run() {
  const CMsgStatus failed(CMsgStatus::kGeneralFailure);
  return GuardedCall(failed, [&] {
    platform::NamedLock lock(kRetrievalLockName);
    // Another retrieval, in this process or another, is running: no waiting.
    if (!lock.TryAcquire()) return failed;
    return RetrieveWhileLocked();
  });
}

CMsgStatus CMessageRetrieval::RetrieveWhileLocked() {
  if (MainCore() == nullptr) return CMsgStatus(CMsgStatus::kGeneralFailure);
  RequestTrackers trackers = CreateRequestTrackers(engine_.GetProductContext());
  if (options_.reset_timestamp) engine_.ResetRequestTimestamp();
  const WStringEx base_key = engine_.GetBaseRegistryKey();
  // Every exchange of this retrieval, downloads and redirects included, keeps to
  // the product's bounds, whatever the server sends.
  const SigningPolicy signing = ReadSigningPolicy(base_key);
  ExchangeLimits exchange_limits = ReadExchangeLimits(base_key);
  exchange_limits.downloads_need_signed_hash = signing.required;
  ScopedExchangeLimits limits(exchange_limits);
  CAnswerVerifier verifier(signing, signing.required ? ReadNewestSignatureTime(base_key) : 0,
                           platform::NowSeconds());
  // Under the lock no response file is in use: any there is a killed run's.
  RemoveStaleResponseFiles();
  ScopedResponseFile response_file(CTAVWebServiceWrapper::GetResponseFileName());
  CMsgStatus status = PostRetrievalRequest(base_key, response_file.path(), trackers, verifier);
  if (!status.IsSuccess()) return status;
  if (platform::IsCurrentTransferCancelled()) return Cancelled();

  XmlDocument response;
  // The messages of a large response stay in its file until they are stored.
  StreamedResponse streamed;
  status = LoadResponse(response_file.path(), base_key, response, streamed);
  if (!status.IsSuccess()) return status;

  status = ExtractResponse(response, streamed, verifier);
  response_file.Delete();
  if (status.IsSuccess() && verifier.required()) {
    RecordSignedRetrieval(base_key, verifier, !options_.preloaded);
  }
  // Whatever the extraction gave: the server expects its cookies back and has
  // taken the tracking data it acknowledged.
  ApplyResponse(response, base_key, trackers);
  return status;
}

CMsgStatus CMessageRetrieval::PostRetrievalRequest(const WStringEx& base_key,
                                                   const WStringEx& response_file,
                                                   RequestTrackers& trackers,
                                                   CAnswerVerifier& verifier) {
  // Memory running out here ends the run with code 1 (Run).
  const WStringEx url = GetMessageServerUrl(base_key);
  if (platform::IsCurrentTransferCancelled()) return Cancelled();
  const WStringEx document =
      engine_.BuildRetrievalRequest(options_.preloaded, options_.reset_timestamp, trackers);
  const WStringEx dump_folder = DumpFolder(base_key);
  if (!dump_folder.empty()) {
    platform::WriteFileAtomically(dump_folder + kRequestDumpFile, document.ToUtf8());
  }
  if (platform::IsCurrentTransferCancelled()) return Cancelled();
  CDisableAutoDial no_auto_dial;
  // A response that could not be stored says why ("write ...: No space left on
  // device"): the server did answer.
  WStringEx local_failure;
  ReceivedAnswer received;
  if (!PostRequestToFile(url, kRequestHeaders, document, response_file, &local_failure,
                         verifier.required() ? &received : nullptr)) {
    return CMsgStatus(CMsgStatus::kNoResponse, local_failure);
  }
  if (verifier.required()) {
    if (platform::Status passed = verifier.Check(received); !passed.ok()) {
      return CAnswerVerifier::Refuse(passed, url);
    }
  }
  return CMsgStatus(CMsgStatus::kSuccess);
}

CMsgStatus CMessageRetrieval::LoadResponse(const WStringEx& response_file,
                                           const WStringEx& base_key, XmlDocument& response,
                                           StreamedResponse& streamed) const {
  const WStringEx dump_folder = DumpFolder(base_key);
  if (!dump_folder.empty()) {
    platform::CopyFile(response_file, dump_folder + kResponseDumpFile,
                       platform::CopyMode::kOverwriteReadOnly);
  }
  // Only reports (message box and log); the response is used either way.
  ValidateResponseFile(response_file, base_key);
  return LoadResponseDocument(response_file, options_.preloaded, response, streamed);
}

CMsgStatus CMessageRetrieval::ExtractResponse(XmlDocument& response,
                                              const StreamedResponse& streamed,
                                              CAnswerVerifier& verifier) {
  if (platform::IsCurrentTransferCancelled()) return Cancelled();
  // The extractor reads the condition documents and writes the storages, which
  // the host thread uses too: one operation of the message cache.
  return engine_.GetMessageCache().WithHandler([&](CMsgXMLHandler& handler) {
    WTAVCoreMap* core_map = engine_.GetProductContext()->GetCoreMap();
    CMsgExtractor extractor;
    extractor.SetMessageHandler(&handler);
    extractor.SetAutoUpdate(engine_.GetAutoUpdate());
    extractor.SetUpdateOnly(engine_.GetUpdateOnly());
    extractor.SetProductContext(MainCore(), core_map);
    extractor.SetStreamedResponse(&streamed);
    if (verifier.required()) extractor.SetAnswerVerifier(&verifier);
    for (WTAVCoreBase* core : core_map->GetAllCores()) {
      extractor.AddStorage(&core->GetMessageStorage());
    }
    CMsgStatus status = extractor.Extract(response, options_.preloaded,
                                          options_.use_current_cache, options_.process_auto_update);
    if (!status.IsSuccess()) return status;
    // Downloads stopped by a cancellation leave the cache incomplete: never current.
    if (platform::IsCurrentTransferCancelled()) return Cancelled();
    CTAVLogger::Log(kRetrievalSuccessLog, 0);
    if (options_.switch_cache) SwitchCaches();
    return status;
  });
}

void CMessageRetrieval::SwitchCaches() {
  for (WTAVCoreBase* core : engine_.GetProductContext()->GetCoreMap()->GetAllCores()) {
    core->GetMessageStorage().WriteCacheNumber(options_.use_current_cache);
  }
  CTAVLogger::Log(kCacheSwitchedLog, 0);
}

void CMessageRetrieval::ApplyResponse(const XmlDocument& response, const WStringEx& base_key,
                                      RequestTrackers& trackers) {
  RegistryWriteWatch watch;
  ApplyResponseParts(response, base_key, trackers);
  // The run may still succeed, but the server's cookies and the tracking data it
  // acknowledged may be gone with the user registry: a user must hear of it.
  if (watch.failures() > 0) {
    ReportLostResponseState(WStringEx::FromUtf8(watch.first_reason()));
  }
}

void CMessageRetrieval::ApplyResponseParts(const XmlDocument& response, const WStringEx& base_key,
                                           RequestTrackers& trackers) {
  StoreServerCookies(&response, base_key);
  ApplyTrackerStatus(response, trackers);
  const XmlNode policy_part = response.SelectSingleNode(kMessagePolicyPartXPath);
  if (policy_part) {
    CMsgPolicy policy(&MainCore()->GetPolicyStore());
    policy.ApplyServerPolicies(WrapPolicyResponse(policy_part.Xml()));
  }
  StoreTrackingIds(response, base_key);
}

}  // namespace MRTTAV
