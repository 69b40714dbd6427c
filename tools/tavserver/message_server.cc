/*
 * Sets up and runs tavserver's HTTP server. Start loads the signing key, opens the recorder and a
 * tracking store, installs the routes, then listens and serves. Routes go in three layers: the
 * handlers, 405 refusals for other methods on known paths, and hooks. The hooks fill error bodies,
 * turn exceptions into 500 and record each request after routing. Stop wakes delayed answers
 * through stop_condition_ before stopping the server.
 */
#include "tools/tavserver/message_server.h"

#include <exception>

#include "support/server_support.h"
#include "tools/common/server_startup.h"
#include "tools/tavserver/catalog_names.h"
#include "tools/tavserver/tracking_store_sql.h"

namespace MRTTAV::tavserver {
namespace {

constexpr size_t kKeepAliveRequests = 1000000;
constexpr char kTextPlain[] = "text/plain; charset=utf-8";
constexpr char kAllowPost[] = "POST";
constexpr char kAllowGet[] = "GET, HEAD";

// The text an error answer carries when its handler left the body empty. For example, PUT /report
// reads "method PUT is not allowed on /report".
std::string DefaultReason(const httplib::Request& request, int status) {
  switch (status) {
    case 400:
      return "bad request: not a valid HTTP request";
    case 404:
      return "no such path: " + request.path;
    case 405:
      return "method " + request.method + " is not allowed on " + request.path;
    case 413:
      return "request body too large: more than " + std::to_string(kMaxRequestBody) + " bytes";
    case 414:
      return "request target too long";
    default:
      return "error " + std::to_string(status);
  }
}

// Both servlet paths take only POST; this choice picks the Allow header in refusals.
bool IsServletPath(const std::string& path) {
  return path == kServletPath || path == kRedirectedServletPath;
}

}  // namespace

MessageServer::MessageServer(ServerOptions options)
    : options_(std::move(options)), catalog_(options_.catalog), recorder_(options_.record) {}

MessageServer::~MessageServer() { Stop(); }

// An explicit database wins. Otherwise the file lies in the catalog's data folder, and without a
// catalog the result is empty.
std::string TrackingDatabaseOf(const ServerOptions& options) {
  if (!options.database.empty()) return options.database;
  if (options.catalog.empty()) return {};
  return (options.catalog / kDataFolder / kTrackingDatabaseFile).string();
}

bool MessageServer::Start(std::string* error) {
  // The key is loaded first, so a bad key fails Start before anything is opened or bound.
  if (!options_.signing_key.empty()) {
    signer_ = AnswerSigner::Load(options_.signing_key, error);
    if (!signer_) return false;
  }
  if (!recorder_.Open(error)) return false;
  // A store given in the options is used as is, and no database is opened.
  tracking_store_ = options_.tracking_store;
  if (const std::string database = TrackingDatabaseOf(options_);
      !tracking_store_ && !database.empty()) {
    platform::StatusOr<std::unique_ptr<SqlTrackingStore>> store = SqlTrackingStore::Open(database);
    if (store.ok()) {
      tracking_store_ = std::move(*store);
    } else if (!options_.database.empty()) {
      *error = "cannot open the tracking database: " + store.status().message() +
               "; check --database (a SQLite file or postgresql://user@host/name)";
      return false;
    } else {
      // A catalog on a read-only disk still serves; its clients keep their counts.
      tracking_notice_ = "tavserver: cannot keep tracking beside the catalog (" +
                         store.status().message() +
                         "), so clients are told to keep their counts; name a writable "
                         "place with --database";
    }
  }
  InstallRoutes();
  const tools::ServerLimits limits{kHeadDeadline, kBodyReadDeadline, kMaxWorkers,
                                   kMaxRequestBody};
  const platform::Status listening =
      tools::ListenWithLimits(server_, limits, options_.host, options_.port);
  if (!listening.ok()) {
    *error = listening.message();
    return false;
  }
  // port_ is read back after binding, so a requested port 0 reports the port actually bound.
  port_ = server_.port();
  server_.Serve();
  return true;
}

void MessageServer::Stop() {
  {
    platform::MutexLock lock(stop_mutex_);
    // Set under stop_mutex_ before SignalAll, so a waiter that reacquires the mutex sees it once
    // woken.
    stopping_ = true;
  }
  stop_condition_.SignalAll();
  // Ends every connection, idle or answered, and waits for the handlers.
  server_.Stop();
}

std::string MessageServer::BaseUrl() const {
  bool v6 = options_.host.find(':') != std::string::npos;
  std::string host = v6 ? "[" + options_.host + "]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_);
}

void MessageServer::InstallRoutes() {
  // The deadlines and limits are set as the server starts listening.
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  InstallHandlers();
  InstallRefusals();
  InstallHooks();
}

void MessageServer::InstallHandlers() {
  // The body has arrived whole before a handler runs (the server's deadline
  // answers a client too slow to send it).
  auto post = [this](bool redirected) {
    // One handler per servlet path; the flag tells HandlePost which of the two was posted to.
    return [this, redirected](const httplib::Request& request, httplib::Response& response) {
      HandlePost(request, response, redirected);
    };
  };
  server_.Post(kServletPath, post(false));
  server_.Post(kRedirectedServletPath, post(true));
  // The pattern matches every path below the content prefix.
  server_.Get(std::string(kContentPathPrefix) + ".*",
              [this](const httplib::Request& request, httplib::Response& response) {
                HandleContent(request, response);
              });
  // Only the two document names match. A GET of any other name under the prefix gets 404.
  server_.Get(std::string(kResponsesPathPrefix) + "(messages|preload_messages)\\.xml",
              [this](const httplib::Request& request, httplib::Response& response) {
                HandleRedirectedDocument(request, response);
              });
  server_.Get(kReportPath, [this](const httplib::Request& request, httplib::Response& response) {
    HandleReportPage(request, response);
  });
  server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        std::string("tavserver: a message server. Clients post their requests to ") +
            kServletPath + "\n",
        kTextPlain);
  });
}

// Known paths with the wrong method: 405 and what is allowed.
void MessageServer::InstallRefusals() {
  auto not_allowed = [](const httplib::Request& request, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", IsServletPath(request.path) ? kAllowPost : kAllowGet);
  };
  const std::string content = std::string(kContentPathPrefix) + ".*";
  const std::string responses = std::string(kResponsesPathPrefix) + ".*";
  // GET is refused only on the servlet paths, and POST only on the paths that serve GET.
  server_.Get(kServletPath, not_allowed).Get(kRedirectedServletPath, not_allowed);
  for (const std::string& path : {content, responses, std::string(kReportPath), std::string("/")}) {
    server_.Post(path, not_allowed);
  }
  for (const std::string& path : {std::string(kServletPath), std::string(kRedirectedServletPath),
                                  content, responses, std::string(kReportPath), std::string("/")}) {
    server_.Put(path, not_allowed).Patch(path, not_allowed).Delete(path, not_allowed);
    server_.Options(path, not_allowed);
  }
}

void MessageServer::InstallHooks() {
  server_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    // Fills in the reason only when the handler wrote none; a 304 must stay without a body.
    if (response.body.empty() && response.status != 304) {
      response.set_content(DefaultReason(request, response.status) + "\n", kTextPlain);
    }
  });
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown exception";
        // Rethrowing is the only way to read the message of an exception_ptr. Anything not derived
        // from std::exception keeps "unknown exception".
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& exception) {
          what = exception.what();
        } catch (...) {
        }
        response.status = 500;
        response.set_content("internal error: " + what + "\n", kTextPlain);
      });
  server_.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        AfterRouting(request, response);
      });
}

int MessageServer::NumberRequest(const httplib::Request& request, httplib::Response& response) {
  // Without a record folder nothing is numbered, and 0 is returned.
  if (!recorder_.enabled()) return 0;
  int number = recorder_.RecordRequest(request.method, request.body);
  // The number travels in a response header so AfterRouting can tell whether a handler already
  // recorded this request.
  response.set_header(kRecordNumberHeader, RequestRecorder::NumberText(number));
  return number;
}

void MessageServer::AfterRouting(const httplib::Request& request, httplib::Response& response) {
  if (!recorder_.enabled()) return;
  // Requests the handlers never saw (bad requests, unknown paths) are numbered here.
  int number = 0;
  if (response.has_header(kRecordNumberHeader)) {
    // Reuses the number the handler recorded, so each request is recorded once.
    number = std::stoi(response.get_header_value(kRecordNumberHeader));
  } else {
    number = NumberRequest(request, response);
  }
  // Logged after routing, so the line carries the final status, including 404 and 405 answers.
  recorder_.LogLine(number, request.method, request.target, response.status,
                    request.body.size());
}

}  // namespace MRTTAV::tavserver
