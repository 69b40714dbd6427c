// tavserver's HTTP server: the message servlet, the content files and the
// response documents of redirects, on cpp-httplib.
//
// Routes (names in catalog_names.h):
//   POST /servlet/MessageCenterServer            a multipart request → a multipart response
//   POST /servlet/MessageCenterServer/redirected the same; where the post-redirect fault points
//   GET  /content/<path>                          a file below the catalog's content folder
//   GET  /responses/<type>.xml?license=..         a response document a redirect names
//   GET  /report?from=..&to=..&product=..          the tracking report page (report_page.h),
//                                                 with the token as the password of HTTP
//                                                 Basic authentication or as a Bearer token
//   GET  /                                        a short text saying what this is
// Any other method on a known path is answered 405 with an Allow header; an
// unknown path 404; a body over 16 MiB 413; a request that is not HTTP 400. Every
// answer of 400 and above carries its reason as text/plain.
//
// Threads: one thread waits for the requests of every connection; a pool of up
// to kMaxWorkers threads runs the handlers of requests that have arrived whole
// (support/gated_http_server.h). Connections are kept alive (with TCP_NODELAY, so
// small answers are not held back by delayed ACKs). The catalog and the recorder
// are safe for concurrent use.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/gated_http_server.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

#include "tools/tavserver/answer_signing.h"
#include "tools/tavserver/catalog.h"
#include "tools/tavserver/message_part_cache.h"
#include "tools/tavserver/response_builder.h"
#include "tools/tavserver/request_recorder.h"
#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

struct ServerOptions {
  std::string host = "127.0.0.1";  // a name or a literal address; IPv6 without brackets
  int port = 8080;                 // 0: an ephemeral port, see port()
  std::filesystem::path catalog;   // empty: an empty catalog
  std::filesystem::path record;    // empty: nothing is recorded
  // Where tracking is kept: a "postgresql://" URI or a SQLite file. Empty: the
  // file data/tracking.db of the catalog; without a catalog, nowhere, and tracking
  // parts are answered "retry" (the clients keep their counts).
  std::string database;
  // The token that opens the report page; empty: the page is off (404).
  std::string report_token;
  // A store to use instead of opening `database` (tests).
  std::shared_ptr<TrackingStore> tracking_store;
  // Empty: answers are not signed. Otherwise the PEM Ed25519 private key that signs
  // every answer to a post and every redirected document (answer_signing.h), whose
  // listed downloads then carry the "sha256" of their content files.
  std::filesystem::path signing_key;
};

// The database ServerOptions name, or empty when tracking is kept nowhere.
std::string TrackingDatabaseOf(const ServerOptions& options);

inline constexpr size_t kMaxRequestBody = 16 * 1024 * 1024;
// Bounds on slow clients: a request's head must have arrived 5 s after its first
// byte, its body 30 s after the head (answered 408 and closed otherwise). Until
// then a connection holds no worker, so clients that trickle their requests hold
// only their own connections.
inline constexpr std::chrono::seconds kHeadDeadline{5};
inline constexpr std::chrono::seconds kBodyReadDeadline{30};
// The most requests handled at once (a delayed answer holds its worker).
inline constexpr size_t kMaxWorkers = 256;

class MessageServer {
 public:
  explicit MessageServer(ServerOptions options);
  ~MessageServer();
  MessageServer(const MessageServer&) = delete;
  MessageServer& operator=(const MessageServer&) = delete;

  // Reads the signing key, opens the record folder and the tracking store, binds
  // the address and serves on threads of its own; returns once the server accepts
  // connections. False, with `error`, when the signing key cannot be used, the
  // record folder cannot be made, the tracking database named by `database` cannot
  // be opened or brought up to date, or the address cannot be bound. (The default
  // one beside the catalog only gives a notice.)
  bool Start(std::string* error);
  // Ends delayed answers early, closes the listening socket and every open
  // connection, and waits for the threads. Safe to call more than once.
  void Stop() EXCLUDES(stop_mutex_);

  int port() const { return port_; }
  // "http://<host>:<port>" of the bound address.
  std::string BaseUrl() const;
  Catalog& catalog() { return catalog_; }
  // Reads the catalog and the content files' digests again (SIGHUP), while
  // requests go on.
  void Reload();
  const MessagePartCache& message_parts() const { return message_parts_; }
  // The tracking store; null when tracking is kept nowhere.
  TrackingStore* tracking_store() const { return tracking_store_.get(); }
  // Why the default tracking database beside the catalog could not be opened;
  // empty when it was, or when another was named.
  const std::string& tracking_notice() const { return tracking_notice_; }

 private:
  void InstallRoutes();
  void InstallHandlers();
  void InstallRefusals();
  void InstallHooks();
  void HandlePost(const httplib::Request& request, httplib::Response& response, bool redirected);
  void HandleRedirectedDocument(const httplib::Request& request, httplib::Response& response);
  void HandleContent(const httplib::Request& request, httplib::Response& response);
  void HandleReportPage(const httplib::Request& request, httplib::Response& response);
  bool ApplyHttpFault(const ProductSettings& settings, bool redirected, const std::string& base,
                      httplib::Response& response);
  // Waits `milliseconds` or until Stop(); false when stopped.
  bool Delay(int milliseconds) EXCLUDES(stop_mutex_);
  // Stores the tracking parts of `request` and says how to answer them.
  TrackingAnswer StoreTracking(ServerRequest& request, int number);
  int NumberRequest(const httplib::Request& request, httplib::Response& response);
  void AfterRouting(const httplib::Request& request, httplib::Response& response);
  // The base URL the client used (its Host header), else BaseUrl().
  std::string ClientBase(const httplib::Request& request) const;
  // The hexadecimal SHA-256 of the content file a server path ("/content/...")
  // names; empty for any other URL or a file that is not there. The file as it
  // was hashed is added to `hashed` when given.
  std::wstring ContentHash(std::wstring_view url, std::vector<HashedFile>* hashed);
  // ContentHash when the server signs, else none.
  DownloadHasher Hasher(std::vector<HashedFile>* hashed = nullptr);
  // Signs a 200 answer when the server signs.
  void Sign(httplib::Response& response) const;

  const ServerOptions options_;
  Catalog catalog_;
  RequestRecorder recorder_;
  std::optional<AnswerSigner> signer_;
  ContentHashes content_hashes_;
  MessagePartCache message_parts_;
  std::shared_ptr<TrackingStore> tracking_store_;
  std::string tracking_notice_;
  platform::GatedHttpServer server_;
  int port_ = -1;
  platform::Mutex stop_mutex_;
  platform::CondVar stop_condition_;  // signalled when stopping_ is set
  bool stopping_ GUARDED_BY(stop_mutex_) = false;
};

}  // namespace MRTTAV::tavserver
