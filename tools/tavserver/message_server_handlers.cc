// The handlers of MessageServer: the servlet, the redirect documents and the
// content files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "tav/platform/text.h"
#include "tools/tavserver/catalog_names.h"
#include "tools/tavserver/content_files.h"
#include "tools/tavserver/report_page.h"
#include "tools/tavserver/message_server.h"
#include "tools/tavserver/response_builder.h"

namespace MRTTAV::tavserver {
namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

// Content types and the default bodies that ApplyHttpFault sends when a fault in the settings sets
// no body of its own.
constexpr char kTextXml[] = "text/xml; charset=utf-8";
constexpr char kTextPlain[] = "text/plain; charset=utf-8";
constexpr char kDefaultFaultBody[] = "tavserver: fault of the catalog's product settings\n";
constexpr char kDefaultInvalidXml[] = "this is not an XML document <multipart>";

// A Host header fit to be part of a URL: a name or address and an optional port.
bool IsUsableHost(const std::string& host) {
  // The empty string, anything over 255 bytes, and any byte outside letters, digits and ". - _ : [
  // ]" are refused. A Host header that fails this test makes ClientBase fall back to BaseUrl(), so
  // it never becomes part of a Location or of a URL in a response.
  return !host.empty() && host.size() <= 255 &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' ||
                  c == ']';
         });
}

// The answer for every refusal in this file: the status, with the reason as one plain-text line.
void Refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", kTextPlain);
}

// Decodes standard Base64 with no validation of length. Each character adds 6 bits, and each time
// 8 are pending one byte is emitted, so four characters (24 bits) give three bytes. Decoding stops
// quietly at the first "=", but any other character outside the alphabet makes the whole result
// empty.
std::string Base64Decoded(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') break;
    else return {};
    // Only the low `count` bits matter after each emitted byte, and the & 0xff mask below picks
    // the byte out, so the older bits that are shifted past the top of `bits` do no harm.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// The token a request carries: the password of Basic authentication (what a
// browser asks its user for) or a Bearer token (scripts). Never the URL, which the
// record's log and proxies keep.
std::string GivenToken(const httplib::Request& request) {
  // A request with no Authorization header, or with any other scheme, gives the empty token.
  const std::string authorization = request.get_header_value("Authorization");
  // The token is everything after "Bearer " (7 characters), with no trimming.
  if (authorization.rfind("Bearer ", 0) == 0) return authorization.substr(7);
  if (authorization.rfind("Basic ", 0) == 0) {
    // Basic carries Base64 of "user:password". The user name is ignored, and the password is what
    // follows the first colon, so it may itself hold colons.
    const std::string pair = Base64Decoded(authorization.substr(6));
    const size_t colon = pair.find(':');
    return colon == std::string::npos ? std::string() : pair.substr(colon + 1);
  }
  return {};
}

// An empty filter value means no bound. A day must be exactly ten characters, with dashes at
// positions 4 and 7 and digits everywhere else.
bool IsDayOrEmpty(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

// Maps a URL of a content file to its digest, through content_hashes_, which records each file it
// hashes into `hashed`. A URL outside kContentPathPrefix, or one the catalog does not resolve to a
// file, gives the empty string.
std::wstring MessageServer::ContentHash(std::wstring_view url, std::vector<HashedFile>* hashed) {
  const std::string path = platform::WideToUtf8(url);
  const std::string_view prefix = kContentPathPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return std::wstring();
  const std::filesystem::path file =
      catalog_.ContentFile(std::string_view(path).substr(prefix.size()));
  return file.empty() ? std::wstring() : content_hashes_.Of(file, hashed);
}

// Without a signer, the hasher is empty and no digests are computed. Otherwise the lambda keeps
// `this` and the `hashed` pointer, so both must outlive every call made while the parts are being
// built.
DownloadHasher MessageServer::Hasher(std::vector<HashedFile>* hashed) {
  if (!signer_) return DownloadHasher();
  return [this, hashed](std::wstring_view url) { return ContentHash(url, hashed); };
}

void MessageServer::Reload() {
  // The digests go first: a part built from the new catalog version must not take
  // one that was kept before the reload.
  content_hashes_.Clear();
  catalog_.Reload();
}

// Only 200 answers are signed, and the signature covers response.body as it stands. So it must run
// after the body is final.
void MessageServer::Sign(httplib::Response& response) const {
  if (signer_ && response.status == 200) {
    response.set_header(kSignatureHeader, signer_->HeaderValue(response.body));
  }
}

// The base that clients see in generated URLs follows the Host they used when that Host passes
// IsUsableHost; otherwise it is the server's own BaseUrl().
std::string MessageServer::ClientBase(const httplib::Request& request) const {
  std::string host = request.get_header_value("Host");
  return IsUsableHost(host) ? "http://" + host : BaseUrl();
}

// Sleeps up to `milliseconds` unless the server starts stopping. The loop re-checks stopping_
// after each wake-up until WaitUntil reports that the deadline has passed. It returns false when a
// stop cut the wait short, or was already under way.
bool MessageServer::Delay(int milliseconds) {
  platform::MutexLock lock(stop_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopping_) {
    if (!stop_condition_.WaitUntil(stop_mutex_, deadline)) break;  // the time is up
  }
  return !stopping_;
}

// Returns true when the fault has fully written the answer and the caller must not go on. Only
// three modes act here; kNone and the modes that change message responses fall to default and
// return false.
bool MessageServer::ApplyHttpFault(const ProductSettings& settings, bool redirected,
                                   const std::string& base, httplib::Response& response) {
  switch (settings.fault) {
    case FaultMode::kPostRedirect:
      // The redirected path answers normally, so that a client that follows ends well.
      if (redirected) return false;
      response.status = settings.redirect_status;
      response.set_header("Location", base + kRedirectedServletPath);
      // The Location is built from the client's base, so a client that follows the redirect lands
      // on this server under the same host name.
      response.set_content(settings.body.value_or("moved\n"), kTextPlain);
      return true;
    case FaultMode::kHttpStatus:
      response.status = settings.http_status;
      response.set_content(settings.body.value_or(kDefaultFaultBody), kTextPlain);
      return true;
    case FaultMode::kInvalidXml:
      response.status = 200;
      response.set_content(settings.body.value_or(kDefaultInvalidXml), kTextXml);
      // Unlike the other faults this one is a 200, so it is signed and the client sees a signed
      // body that is not XML.
      Sign(response);
      return true;
    default:
      return false;
  }
}

// Without tracking in the request, the answer stays the default. With no store, or when the store
// fails, the status is retry and no cookies are set, so the client keeps its counts.
TrackingAnswer MessageServer::StoreTracking(ServerRequest& request, int number) {
  TrackingAnswer answer;
  if (!request.has_tracking()) return answer;
  if (!tracking_store_) {
    answer.status = kStatusRetry;
    return answer;
  }
  // The day is stamped here from the server's UTC clock, overwriting any day the request carried.
  request.tracking.day = UtcDay(std::chrono::system_clock::now());
  platform::StatusOr<RecordOutcome> outcome = tracking_store_->Record(request.tracking);
  if (!outcome.ok()) {
    // The client keeps its counts and reports them with its next retrieval.
    const std::string line =
        "tavserver: " + (number > 0 ? "request " + std::to_string(number) + ": " : "") +
        "tracking of " + request.tracking.license + "_" + request.tracking.source +
        " not kept, answered \"retry\": " + outcome.status().message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    answer.status = kStatusRetry;
    return answer;
  }
  // A first registration also answers retry, but it still hands out the new install id and
  // sequence cookies below.
  if (outcome->kind == RecordOutcome::Kind::kRegistered) answer.status = kStatusRetry;
  answer.cookies = {{kInstallCookie, Utf8ToWide(outcome->install_id)},
                    {kSequenceCookie, std::to_wstring(outcome->sequence)}};
  return answer;
}

void MessageServer::HandlePost(const httplib::Request& request, httplib::Response& response,
                               bool redirected) {
  // Every tracking part is recorded under this request number before the catalog is consulted, so
  // even refused requests leave their parts in the recorder.
  int number = NumberRequest(request, response);
  ParsedRequest parsed = ParseServerRequest(request.body);
  if (!parsed.ok) {
    Refuse(response, 400, parsed.reason);
    return;
  }
  for (const auto& [type, xml] : parsed.request.tracking_parts) {
    recorder_.RecordPart(number, type, xml);
  }
  ServerRequest& asked = parsed.request;
  ProductView view = catalog_.Find(asked.license, asked.source, asked.language);
  if (!view.error.empty()) {
    Refuse(response, 500, "catalog error: " + view.error);
    return;
  }
  if (view.settings.delay_ms > 0 && !Delay(view.settings.delay_ms)) {
    Refuse(response, 503, "the server is stopping");
    return;
  }
  std::string base = ClientBase(request);
  // Faults and the delay come before StoreTracking, so a faulted answer does not record tracking
  // in the store.
  if (ApplyHttpFault(view.settings, redirected, base, response)) return;
  const TrackingAnswer tracking = StoreTracking(asked, number);
  // Everything the message responses depend on besides the catalog's version.
  std::string key = view.product_folder + '\n' + view.language_folder + '\n' + base + '\n' +
                    WideToUtf8(asked.license + L'\n' + asked.source + L'\n' + asked.language) +
                    '\n';
  // The message request and the preload version are added to the key only when present. For
  // example, version 2 with update_only and changed_after 5 appends "m2ut5".
  if (asked.messages) {
    key += "m" + std::to_string(asked.messages->version) + (asked.messages->update_only ? "u" : "") +
           "t" + std::to_string(asked.messages->changed_after);
  }
  if (asked.preload_version) key += "p" + std::to_string(*asked.preload_version);
  // The parts are cached by catalog version and key; the lambda runs only on a miss. The digests
  // of the files it hashes are gathered in built.hashed, next to the bytes they belong to.
  const std::shared_ptr<const MessageParts> parts =
      message_parts_.Get(view.catalog_version, key, [&] {
        MessageParts built;
        built.bytes = BuildMessageParts(asked, view, Utf8ToWide(base), Hasher(&built.hashed));
        return built;
      });
  response.status = 200;
  response.body = BuildResponse(asked, view, tracking, parts->bytes);
  response.set_header("Content-Type", kTextXml);
  // Over the bytes as sent, the shared message responses within them.
  Sign(response);
}

void MessageServer::HandleRedirectedDocument(const httplib::Request& request,
                                             httplib::Response& response) {
  // Unlike HandlePost, this answer takes no faults, no delay and no cache, and its hasher gets no
  // list for the hashed files.
  NumberRequest(request, response);
  RedirectedAsk ask;
  // The first capture of the route's path pattern is the document type.
  ask.type = Utf8ToWide(request.matches[1].str());
  ask.license = Utf8ToWide(request.get_param_value(kLicenseParameter));
  ask.source = Utf8ToWide(request.get_param_value(kSourceParameter));
  ask.language = Utf8ToWide(request.get_param_value(kLanguageParameter));
  std::string version = request.get_param_value(kVersionParameter);
  if (!version.empty()) {
    // An absent version leaves ask.version at its default, and any value other than the three
    // single digits is refused. That is why version[0] - '0' below is always 1, 2 or 3.
    if (version != "1" && version != "2" && version != "3") {
      Refuse(response, 400, "version must be 1, 2 or 3");
      return;
    }
    ask.version = version[0] - '0';
  }
  ask.update_only = Utf8ToWide(request.get_param_value(kMessageTypeParameter)) ==
                    kUpdateMessageType;
  ProductView view = catalog_.Find(ask.license, ask.source, ask.language);
  if (!view.error.empty()) {
    Refuse(response, 500, "catalog error: " + view.error);
    return;
  }
  response.status = 200;
  response.body =
      BuildRedirectedResponse(ask, view, Utf8ToWide(ClientBase(request)), Hasher());
  response.set_header("Content-Type", kTextXml);
  Sign(response);
}

void MessageServer::HandleReportPage(const httplib::Request& request,
                                     httplib::Response& response) {
  NumberRequest(request, response);
  // With no report token configured, the page is reported as missing (404) rather than asking for
  // a password.
  if (options_.report_token.empty()) {
    Refuse(response, 404, "the report page is off; start tavserver with --report-token-file FILE");
    return;
  }
  if (!TokenMatches(GivenToken(request), options_.report_token)) {
    // The challenge makes a browser prompt for credentials; GivenToken then reads the password it
    // sends.
    response.set_header("WWW-Authenticate", "Basic realm=\"tavserver report\", charset=\"UTF-8\"");
    Refuse(response, 401, "the report needs the token of --report-token-file, as the password");
    return;
  }
  if (!tracking_store_) {
    Refuse(response, 503, "tracking is kept nowhere: start tavserver with --catalog or --database");
    return;
  }
  ReportFilter filter;
  filter.first_day = request.get_param_value("from");
  filter.last_day = request.get_param_value("to");
  filter.product = request.get_param_value("product");
  if (!IsDayOrEmpty(filter.first_day) || !IsDayOrEmpty(filter.last_day)) {
    Refuse(response, 400, "from and to take a day as YYYY-MM-DD");
    return;
  }
  platform::StatusOr<TrackingReportTables> tables = tracking_store_->Read(filter);
  if (!tables.ok()) {
    Refuse(response, 503, "the report cannot be read now: " + tables.status().message());
    return;
  }
  response.status = 200;
  // The page allows no scripts or outside resources, only inline styles, and is never cached,
  // since it shows tracking data.
  response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(ReportPageHtml(*tables, filter), "text/html; charset=utf-8");
}

void MessageServer::HandleContent(const httplib::Request& request, httplib::Response& response) {
  NumberRequest(request, response);
  std::string_view relative(request.path);
  relative.remove_prefix(std::string_view(kContentPathPrefix).size());
  // The drop limit comes from the settings LoadFolders gives for two empty names, not from the
  // view of any product.
  const uint64_t drop_after =
      static_cast<uint64_t>(catalog_.LoadFolders("", "").settings.content_drop_after);
  // An empty path from ContentFile, for a name the catalog does not resolve, is left to
  // ServeContentFile.
  ServeContentFile(catalog_.ContentFile(relative), request, response, drop_after);
}

}  // namespace MRTTAV::tavserver
