// CRedirectFollower: the redirect-aware handling of an extraction. A response of
// version 2 or 3 with the status "redirect" sends the client on to further
// response documents, fetched by URL and handled in turn; one with any other
// status is handled as a version-1 response, by the extractor.
//
// Version 2 names the URLs of redirects (they are for the product being handled);
// version 3 names redirect elements whose license and source choose the product
// storage the document is for (entries with a missing part, or for none of the
// storages, are skipped). Redirected responses nest at most 4 deep. Only the first
// redirect decides the outcome. A fetched document is dumped as
// "ServerDump2-<index>.txt" when communication dumps are on, checked against the
// schema (a report only), and has its condition tokens replaced; one that is no
// XML goes on empty, so that its missing status fails the handling.
//
// Status: 2 when a redirected document cannot be fetched, 5 for a redirect without
// a redirects element ("URL redirect was not found") or nested too deep, else what
// the handling of the documents gave. Not thread-safe; made for one extraction.
#pragma once

#include <functional>
#include <vector>

#include "framework/cache/message_storage_info.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CAnswerVerifier;

class CRedirectFollower {
 public:
  // Handles a response that is no redirect, for the storage it is for.
  using FinalHandler =
      std::function<CMsgStatus(XmlDocument& response, CMessageStorageInfo& storage)>;

  // `storages` are the extraction's (storage 0 the main product's, whose key decides
  // the dumps and the schema check); they and `handle_final` outlive the follower.
  // With a `verifier`, a redirected answer that it does not pass is refused like an
  // invalid response (code 4), before anything of it is used.
  CRedirectFollower(const std::vector<CMessageStorageInfo*>& storages, bool preloaded,
                    FinalHandler handle_final, CAnswerVerifier* verifier = nullptr);

  // Handles `response`, a response of `version` (2 or 3) for `storage`, found at
  // nesting `depth` (0 for the server's own answer).
  CMsgStatus Follow(XmlDocument& response, CMessageStorageInfo& storage, int version, int depth);

 private:
  CMsgStatus FetchRedirectedResponse(const WStringEx& url, int index,
                                     const CMessageStorageInfo& storage, XmlDocument& document);
  // The URL of a redirect entry (version 2: the url attribute node; version 3:
  // a redirect element) and the storage it is for; null to skip the entry.
  CMessageStorageInfo* ResolveRedirect(XmlNode entry, int version, CMessageStorageInfo& storage,
                                       WStringEx& url) const;
  CMessageStorageInfo* FindStorage(const WStringEx& license, const WStringEx& source) const;

  const std::vector<CMessageStorageInfo*>& storages_;
  const bool preloaded_;
  const FinalHandler handle_final_;
  CAnswerVerifier* const verifier_;
};

}  // namespace MRTTAV
