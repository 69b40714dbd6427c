// tavcenter's web server: on 127.0.0.1 only, every path behind the per-run secret
// (request_guard.h).
//
//   GET  /<secret>/<folder>/<path>   a file below one of the served folders ("ui",
//                                    "cache", ...); no "..", no symbolic link
//                                    followed below the folder; an HTML file
//                                    gets our page script, inline
//   GET  /<secret>/tav/external.js   the page script (window.external)
//   POST /<secret>/<call>            a call endpoint the program registered; its
//                                    body in, its answer out (application/json)
//   GET  /launch/<token>             once: on to the address the token was made
//                                    for (303), so that the browser is started
//                                    without the secret (launch_tokens.h)
//
// Only the user who runs the server is served: other users of the machine may
// learn the secret, and a program that is no browser sends any Origin it likes.
//
// Every answer carries a Content-Security-Policy that lets only our own origin
// (and the pages' inline script) run script, a same-origin referrer policy (the
// secret never leaves in a Referer), nosniff and no-store. Refusals are answered
// with their reason as text/plain.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/gated_http_server.h"
#include "tools/tavcenter/launch_tokens.h"
#include "tools/tavcenter/request_guard.h"

namespace MRTTAV::tavcenter {

inline constexpr size_t kMaxServedFile = 32 * 1024 * 1024;
inline constexpr size_t kMaxCallBody = 1024 * 1024;
// A request's head must have arrived this long after its first byte, a call's
// body this long after the head; until then the connection holds no worker.
inline constexpr std::chrono::seconds kHeadDeadline{5};
inline constexpr std::chrono::seconds kCallBodyDeadline{10};
// The most requests handled at once (a call may wait for the person).
inline constexpr size_t kMaxWorkers = 8;
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; connect-src 'self'; frame-src 'self'; object-src 'none'; "
    "base-uri 'self'; form-action 'self' tavcmd:; frame-ancestors 'self'";

struct ServedFolder {
  std::string name;     // the path component: "ui", "cache"
  std::wstring folder;  // the folder on disk
};

// A call endpoint: the request body in; false when the call is refused (answered
// 400 with `answer` as the reason), otherwise `answer` is the JSON answer.
using CallHandler = std::function<bool(const std::string& body, std::string* answer)>;

struct CenterServerOptions {
  int port = 0;        // 0: an ephemeral port
  std::string secret;  // empty: a fresh random one
  std::vector<ServedFolder> folders;
};

class CenterServer {
 public:
  explicit CenterServer(CenterServerOptions options);
  ~CenterServer();
  CenterServer(const CenterServer&) = delete;
  CenterServer& operator=(const CenterServer&) = delete;

  // Before Start: POST /<secret>/<name> runs `handler`.
  void AddCall(const std::string& name, CallHandler handler);
  // Binds 127.0.0.1 and serves on a thread of its own; returns once connections
  // are accepted. False, with `error` saying why, when the port cannot be bound.
  bool Start(std::string* error);
  // Closes the socket and every connection, and waits for the handlers running.
  // Safe to call twice.
  void Stop();

  int port() const { return port_; }
  const std::string& secret() const { return options_.secret; }
  // "http://127.0.0.1:<port>/<secret>/" once started.
  std::string BaseUrl() const;
  // "http://127.0.0.1:<port>" once started.
  std::string Origin() const;
  // The address ("/<secret>/cache/m1/body.html") of a file below a served
  // folder, each component percent-encoded; empty for any other path.
  std::string UrlOf(const std::wstring& path) const;
  // The file below a served folder that a full address of ours
  // ("http://127.0.0.1:<port>/<secret>/cache/m1/body.html?x=1") serves; empty for
  // any other address, and for a path with an empty, "." or ".." component.
  std::wstring PathOf(const std::string& address) const;
  // The same file as the framework names pages: "file://" and its path (each
  // component percent-encoded); empty when PathOf is.
  std::string FileUrlOf(const std::string& address) const;
  // What to hand the desktop (xdg-open) to open `address`, a full address of ours:
  // "http://127.0.0.1:<port>/launch/<token>", which names no secret and sends one
  // visit on to `address`. The command lines of xdg-open and of the browser it
  // starts are readable by every user of the machine. Any other address (a
  // remote page) is returned as it is.
  std::string LaunchAddress(const std::string& address);
  // The full address of a "file://" URL of a served file, or of its plain path
  // (the wizard's steps are named so), the query kept; empty for any other URL.
  std::string AddressOfFileUrl(const std::string& url) const;

 private:
  void InstallRoutes();
  void ServeFile(const httplib::Request& request, httplib::Response& response);
  void ServeLaunch(const httplib::Request& request, httplib::Response& response);
  void RunCall(const CallHandler& handler, const httplib::Request& request,
               httplib::Response& response);

  CenterServerOptions options_;
  std::string page_script_;      // PageScript, made once
  std::string page_script_tag_;  // PageScriptTag, made once
  std::map<std::string, CallHandler> calls_;
  std::unique_ptr<RequestGuard> guard_;
  LaunchTokens launches_;
  platform::GatedHttpServer server_;
  int port_ = -1;
};

// The content type of a served file, by its name's extension.
std::string ContentTypeOf(const std::string& path);

// Every byte but letters, digits and "-._~" as %XX: a path component or a query
// value that cannot end or extend its part of an address.
std::string PercentEncoded(const std::string& text);

}  // namespace MRTTAV::tavcenter
