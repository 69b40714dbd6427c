// The handlers of MessageServer: the servlet, the redirect documents and the
// content files.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "tav/platform/text.h"
#include "tools/tavserver/catalog_names.h"
#include "tools/tavserver/content_files.h"
#include "tools/tavserver/message_server.h"
#include "tools/tavserver/response_builder.h"

namespace MRTTAV::tavserver {
namespace {

using platform::Utf8ToWide;

constexpr char kTextXml[] = "text/xml; charset=utf-8";
constexpr char kTextPlain[] = "text/plain; charset=utf-8";
constexpr char kDefaultFaultBody[] = "tavserver: fault of the catalog's product settings\n";
constexpr char kDefaultInvalidXml[] = "this is not an XML document <multipart>";

// A Host header fit to be part of a URL: a name or address and an optional port.
bool IsUsableHost(const std::string& host) {
  return !host.empty() && host.size() <= 255 &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' ||
                  c == ']';
         });
}

void Refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", kTextPlain);
}

}  // namespace

std::wstring MessageServer::ContentHash(std::wstring_view url) {
  const std::string path = platform::WideToUtf8(url);
  const std::string_view prefix = kContentPathPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return std::wstring();
  const std::filesystem::path file =
      catalog_.ContentFile(std::string_view(path).substr(prefix.size()));
  return file.empty() ? std::wstring() : content_hashes_.Of(file);
}

DownloadHasher MessageServer::Hasher() {
  if (!signer_) return DownloadHasher();
  return [this](std::wstring_view url) { return ContentHash(url); };
}

void MessageServer::Sign(httplib::Response& response) const {
  if (signer_ && response.status == 200) {
    response.set_header(kSignatureHeader, signer_->HeaderValue(response.body));
  }
}

std::string MessageServer::ClientBase(const httplib::Request& request) const {
  std::string host = request.get_header_value("Host");
  return IsUsableHost(host) ? "http://" + host : BaseUrl();
}

bool MessageServer::Delay(int milliseconds) {
  platform::MutexLock lock(stop_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopping_) {
    if (!stop_condition_.WaitUntil(stop_mutex_, deadline)) break;  // the time is up
  }
  return !stopping_;
}

bool MessageServer::ApplyHttpFault(const ProductSettings& settings, bool redirected,
                                   const std::string& base, httplib::Response& response) {
  switch (settings.fault) {
    case FaultMode::kPostRedirect:
      // The redirected path answers normally, so that a client that follows ends well.
      if (redirected) return false;
      response.status = settings.redirect_status;
      response.set_header("Location", base + kRedirectedServletPath);
      response.set_content(settings.body.value_or("moved\n"), kTextPlain);
      return true;
    case FaultMode::kHttpStatus:
      response.status = settings.http_status;
      response.set_content(settings.body.value_or(kDefaultFaultBody), kTextPlain);
      return true;
    case FaultMode::kInvalidXml:
      response.status = 200;
      response.set_content(settings.body.value_or(kDefaultInvalidXml), kTextXml);
      Sign(response);
      return true;
    default:
      return false;
  }
}

void MessageServer::HandlePost(const httplib::Request& request, httplib::Response& response,
                               bool redirected) {
  int number = NumberRequest(request, response);
  ParsedRequest parsed = ParseServerRequest(request.body);
  if (!parsed.ok) {
    Refuse(response, 400, parsed.reason);
    return;
  }
  for (const auto& [type, xml] : parsed.request.tracking_parts) {
    recorder_.RecordPart(number, type, xml);
  }
  const ServerRequest& asked = parsed.request;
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
  if (ApplyHttpFault(view.settings, redirected, base, response)) return;
  response.status = 200;
  response.body = BuildResponse(asked, view, Utf8ToWide(base), Hasher());
  response.set_header("Content-Type", kTextXml);
  Sign(response);
}

void MessageServer::HandleRedirectedDocument(const httplib::Request& request,
                                             httplib::Response& response) {
  NumberRequest(request, response);
  RedirectedAsk ask;
  ask.type = Utf8ToWide(request.matches[1].str());
  ask.license = Utf8ToWide(request.get_param_value(kLicenseParameter));
  ask.source = Utf8ToWide(request.get_param_value(kSourceParameter));
  ask.language = Utf8ToWide(request.get_param_value(kLanguageParameter));
  std::string version = request.get_param_value(kVersionParameter);
  if (!version.empty()) {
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

void MessageServer::HandleContent(const httplib::Request& request, httplib::Response& response) {
  NumberRequest(request, response);
  std::string_view relative(request.path);
  relative.remove_prefix(std::string_view(kContentPathPrefix).size());
  const uint64_t drop_after =
      static_cast<uint64_t>(catalog_.LoadFolders("", "").settings.content_drop_after);
  ServeContentFile(catalog_.ContentFile(relative), request, response, drop_after);
}

}  // namespace MRTTAV::tavserver
