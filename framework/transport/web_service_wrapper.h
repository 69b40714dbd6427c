// HTTP exchanges with the message server.
//
// Every operation is synchronous: it runs on the caller's thread and returns when
// the exchange is over. Nothing is kept between calls except the process-wide
// connection cache of the HTTP client, which lets consecutive exchanges with the
// same server reuse a live connection. Any number of threads may call at once.
//
// On the wire: agent "TAV"; the proxy of the environment (http_proxy, https_proxy,
// no_proxy); no user name or password; HTTP/1.1. An https URL is always sent over
// TLS with certificate verification, and so is any URL that names port 443.
// Connecting may take up to 30 s; a transfer that moves less than 1 byte per
// second for 60 s is abandoned. Each exchange also keeps to the calling thread's
// bounds on the size of a body and on its whole time (exchange_limits.h).
//
// Failures: a URL that cannot be parsed gives false without any logging or network
// activity. A failure of the HTTP client (name resolution, connect, TLS, time-out,
// a broken transfer) gives false and the log line "<error text> URL: <url>" at
// level 0, with the URL the caller gave. A local file that cannot be created or
// written gives false without logging.
//
// Cancellation: a thread that watches a cancelled TransferCancellation token
// (framework/platform/transfer_cancellation.h) has its exchanges end with false
// within about a second, logged as "Transfer cancelled URL: <url>".
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

class CTAVWebServiceWrapperBase {
 public:
  virtual ~CTAVWebServiceWrapperBase() = default;
  // A SOAP call; the base class does nothing and answers false.
  virtual bool CallWebService(const WStringEx& url, const WStringEx& extra_headers,
                              const WStringEx& body_fragment, const WStringEx& response_path);
};

class CTAVWebServiceWrapper : public CTAVWebServiceWrapperBase {
 public:
  ~CTAVWebServiceWrapper() override = default;

  // Posts the SOAP envelope around `body_fragment` (inserted as it is) with the
  // header block "SOAPAction: \"\"", followed by a line feed and `extra_headers`
  // when those are not empty. The result is that of PostRequest.
  bool CallWebService(const WStringEx& url, const WStringEx& extra_headers,
                      const WStringEx& body_fragment, const WStringEx& response_path) override;

  // POSTs `body` to the absolute `url` with the header lines of `headers`, the
  // answer into `response_path`, following redirects: PostRequestToFile
  // (post_request.h).
  static bool PostRequest(const WStringEx& url, const WStringEx& headers, const WStringEx& body,
                          const WStringEx& response_path);

  // GETs the absolute `url` into `local_path`, conditionally unless `unconditional`:
  // DownloadIfModified (download_file.h).
  static bool DownloadFile(const WStringEx& url, const WStringEx& local_path, bool unconditional);

  // A fresh, empty file "srv*.tmp" in the temporary folder, readable and writable
  // by the user only; the caller deletes it. When no such file can be made, the
  // path of "ServerDump1.xml" in the temporary folder; empty when there is no
  // temporary folder either.
  static WStringEx GetResponseFileName();

  // True when the string value "CommunicationDump" under `key` (relative to the
  // hive root) starts with "Enabled" (exactly that case; anything may follow). The
  // value is read in HKEY_CURRENT_USER, and in HKEY_LOCAL_MACHINE when the user
  // has none (missing, empty or of 260 characters or more). On true, `folder`
  // holds the temporary folder with a trailing "/", ready for a file name to be
  // appended; otherwise it is left as it was (also when the folder cannot be had
  // or is 1024 characters or longer).
  static bool IsCommunicationDumpEnabled(const WStringEx& key, WStringEx& folder);
};

// Deletes every response file ("srv*.tmp") in the temporary folder: what killed
// retrievals left, with the whole answer of their server (cookies and tracking ids
// among it). Only a caller that holds the retrieval lock may call it: response
// files are made by retrievals only, so none is in use then. Symbolic links and
// anything that is no regular file are left alone. Returns how many went.
int RemoveStaleResponseFiles();

}  // namespace MRTTAV
