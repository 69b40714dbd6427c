/*
 * Follows redirect chains in a server response. Follow reads the status, hands any response that
 * is not a redirect to the final handler, and for a redirect selects its entries: URL nodes for
 * version 2, redirect elements for version 3. Each entry is resolved by ResolveRedirect and
 * FindStorage to a storage, fetched into the shared response file by FetchRedirectedResponse, and
 * followed again one level deeper. The fetch downloads, verifies, optionally dumps, validates,
 * loads and replaces condition tokens before the file is deleted, so the next fetch can reuse the
 * same file name.
 */
#include "framework/retrieval/extraction/redirect_follower.h"

#include "tav/platform/files.h"
#include "framework/retrieval/extraction/response_reading.h"
#include "framework/cache/xml_validation.h"
#include "framework/retrieval/answer_verifier.h"
#include "framework/transport/download_file.h"
#include "framework/transport/web_service_wrapper.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/extraction_constants.h"

namespace MRTTAV {

CRedirectFollower::CRedirectFollower(const std::vector<CMessageStorageInfo*>& storages,
                                     bool preloaded, FinalHandler handle_final,
                                     CAnswerVerifier* verifier)
    : storages_(storages),
      preloaded_(preloaded),
      handle_final_(std::move(handle_final)),
      verifier_(verifier) {}

CMsgStatus CRedirectFollower::Follow(XmlDocument& response, CMessageStorageInfo& storage,
                                     int version, int depth) {
  WStringEx status;
  // Fails with code 5 when there is no status attribute; the compare with the redirect status
  // ignores case.
  CMsgStatus result = ReadResponseStatus(response, preloaded_, status);
  if (!result.IsSuccess()) return result;
  if (!status.EqualsNoCase(kStatusRedirect)) return handle_final_(response, storage);
  // Checked before any entry is fetched, so a document at the depth limit is never fetched
  // further.
  if (depth >= kMaxRedirectDepth) {
    return CMsgStatus(CMsgStatus::kExtractionFailed,
                      WStringEx::Format(kRedirectTooDeepDetail, kMaxRedirectDepth));
  }
  const wchar_t* type = preloaded_ ? kPreloadResponseType : kMessagesResponseType;
  // A redirect without a redirect list is a broken answer, not an empty one:
  // taken as success, the pruning after it would drop every stored message.
  if (!response.SelectSingleNode(WStringEx::Format(kRedirectsXPath, type))) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, kRedirectNotFoundDetail);
  }
  // An empty but successful selection skips the loop and returns the success left by reading the
  // status.
  const XmlNodeList entries = response.SelectNodes(
      WStringEx::Format(version == 2 ? kRedirectUrlsXPath : kRedirectElementsXPath, type));
  if (!entries.ok()) return CMsgStatus(CMsgStatus::kExtractionFailed, kRedirectNotFoundDetail);

  for (size_t i = 0; i < entries.size(); ++i) {
    WStringEx url;
    // A skipped entry still uses up its index. If entry 0 is skipped, no entry decides the outcome
    // and result stays success, even when a later one's handling fails.
    CMessageStorageInfo* target = ResolveRedirect(entries[i], version, storage, url);
    if (target == nullptr) continue;
    XmlDocument fetched;
    // A fetch failure at any index ends the whole walk. The index only names the dump file, so
    // nested levels reuse indices and overwrite one another's dumps.
    CMsgStatus fetch = FetchRedirectedResponse(url, static_cast<int>(i), *target, fetched);
    if (!fetch.IsSuccess()) return fetch;
    CMsgStatus handled = Follow(fetched, *target, version, depth + 1);
    // Only the first redirect decides the outcome; the later ones name other
    // products' documents, which may fail on their own.
    if (i == 0) {
      result = handled;
      if (!result.IsSuccess()) return result;
    }
  }
  return result;
}

CMessageStorageInfo* CRedirectFollower::ResolveRedirect(XmlNode entry, int version,
                                                       CMessageStorageInfo& storage,
                                                       WStringEx& url) const {
  // Any version other than 2 takes the version-3 route.
  if (version == 2) {
    url = entry.Text();
    return &storage;
  }
  url = entry.GetAttribute(kUrlAttribute);
  const WStringEx license = entry.GetAttribute(kRedirectLicenseAttribute);
  const WStringEx source = entry.GetAttribute(kRedirectSourceAttribute);
  if (url.empty() || license.empty() || source.empty()) return nullptr;
  return FindStorage(license, source);
}

CMessageStorageInfo* CRedirectFollower::FindStorage(const WStringEx& license,
                                                   const WStringEx& source) const {
  // The first storage matching both license and source wins; null entries are skipped.
  for (CMessageStorageInfo* storage : storages_) {
    if (storage != nullptr && storage->GetLicense() == license && storage->GetSource() == source) {
      return storage;
    }
  }
  return nullptr;
}

CMsgStatus CRedirectFollower::FetchRedirectedResponse(const WStringEx& url, int index,
                                                     const CMessageStorageInfo& storage,
                                                     XmlDocument& document) {
  // Every redirect fetch shares this one file. It is deleted on each return path once a download
  // has been tried, before Follow recurses into the fetched document.
  const WStringEx file = CTAVWebServiceWrapper::GetResponseFileName();
  ReceivedAnswer received;
  FileDownload download;
  download.url = url;
  download.local_path = file;
  // The received answer is collected only when a verifier will check it.
  download.unconditional = true;
  download.received = verifier_ != nullptr ? &received : nullptr;
  if (file.empty() || !DownloadIfModified(download)) {
    if (!file.empty()) platform::DeleteFile(file);
    return CMsgStatus(CMsgStatus::kNoResponse);
  }
  if (verifier_ != nullptr) {
    if (platform::Status passed = verifier_->Check(received); !passed.ok()) {
      platform::DeleteFile(file);
      return CAnswerVerifier::Refuse(passed, url);
    }
  }
  // The dump and schema settings always come from storage 0's key, whatever storage the redirect
  // is for.
  const WStringEx& key = storages_[0]->GetRegistryKey();
  WStringEx dump_folder;
  if (CTAVWebServiceWrapper::IsCommunicationDumpEnabled(key, dump_folder)) {
    platform::CopyFile(file, dump_folder + WStringEx::Format(kRedirectDumpTemplate, index),
                       platform::CopyMode::kOverwrite);
  }
  ValidateResponseFile(file, key);
  // A redirected document that is no XML goes on empty: its missing status
  // then fails the handling with a detail that says so.
  CMsgStatus status = LoadXmlFile(document, file);
  // Only invalid XML is turned into success, leaving the document empty; any other load failure is
  // returned. Tokens are replaced from the target storage.
  if (status.GetCode() == CMsgStatus::kInvalidXml) status = CMsgStatus(CMsgStatus::kSuccess);
  if (status.IsSuccess()) ReplaceConditionTokens(document, storage);
  platform::DeleteFile(file);
  return status;
}

}  // namespace MRTTAV
