/*
 * Serves tavcenter's files and calls over HTTP on the loopback address, and maps between disk
 * paths and the addresses they are served at. Every request passes the pre-routing handler first:
 * the connection must belong to this user, launch paths are redeemed there without the secret, and
 * every other request goes through the RequestGuard. GETs reach ServeFile, which reads below a
 * served folder and puts the page script into HTML; POSTs reach the handler that AddCall
 * registered under that name. Calls are added before Start, which installs the routes, listens,
 * builds the guard for the bound port and then serves.
 */
#include "tools/tavcenter/center_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "support/server_support.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "tools/common/server_startup.h"
#include "tools/tavcenter/page_script.h"

namespace MRTTAV::tavcenter {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

void Refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// Whether the connection of `request` was opened by the user who runs tavcenter.
bool FromThisUser(const httplib::Request& request) {
  // Asks the platform which user owns the peer end of this loopback connection, named by its four
  // address parts; no answer counts as another user.
  const std::optional<uint32_t> owner = platform::LoopbackPeerUid(
      request.local_addr, request.local_port, request.remote_addr, request.remote_port);
  return owner && *owner == platform::EffectiveUserId();
}

}  // namespace

std::string PercentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are unsigned so that c >> 4 stays within 0..15 for bytes above 127: "é" in UTF-8 gives
  // "%C3%A9", and a space gives "%20".
  for (unsigned char c : text) {
    // ASCII only, whatever the locale says of the bytes of UTF-8.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

namespace {

// %XX as its byte; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecoded(const std::string& text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  // Decodes only when two hex digits follow: "a%2Fb" gives "a/b", while "%4" and "%zz" stay as
  // written; a decoded byte may be anything, including "/".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
        digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string ContentTypeOf(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {"htm", "text/html"},        {"html", "text/html"},
      {"css", "text/css"},         {"js", "text/javascript"},
      {"png", "image/png"},        {"gif", "image/gif"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},    {"ico", "image/x-icon"},
      {"xml", "application/xml"},  {"json", "application/json"},
      {"txt", "text/plain"},       {"webp", "image/webp"},
  };
  // An extension counts only after the last slash: "a.d/file" has none, "Page.HTML" is lower-cased
  // to text/html, and an unknown extension gets octet-stream.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto found = kTypes.find(extension);
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

CenterServer::CenterServer(CenterServerOptions options) : options_(std::move(options)) {
  // A secret given in the options is kept; the script and its tag are built once, from the final
  // secret.
  if (options_.secret.empty()) options_.secret = NewSecret();
  page_script_ = PageScript(options_.secret);
  page_script_tag_ = PageScriptTag(options_.secret);
}

CenterServer::~CenterServer() { Stop(); }

void CenterServer::AddCall(const std::string& name, CallHandler handler) {
  calls_[name] = std::move(handler);
}

std::string CenterServer::Origin() const {
  return std::string("http://") + kLoopback + ":" + std::to_string(port_);
}

std::string CenterServer::BaseUrl() const { return Origin() + "/" + options_.secret + "/"; }

std::string CenterServer::UrlOf(const std::wstring& path) const {
  // Folders are tried in order; the first whose root contains the path decides, and an invalid
  // component there returns empty without trying later folders.
  for (const ServedFolder& folder : options_.folders) {
    std::wstring root = folder.folder;
    while (root.size() > 1 && root.back() == L'/') root.pop_back();
    // The path must lie strictly below the root, after a slash: root "/srv/ui" takes
    // "/srv/ui/a.html", but not "/srv/uix/a" or "/srv/ui" itself.
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != L'/') {
      continue;
    }
    std::string url = "/" + options_.secret + "/" + folder.name;
    const std::string inside = platform::WideToUtf8(path.substr(root.size() + 1));
    size_t start = 0;
    // "<=" also visits the part after a trailing slash, so "m1/" yields an empty component and no
    // address; "/srv/cache/m1/body.html" under "cache" gives "/<secret>/cache/m1/body.html".
    while (start <= inside.size()) {
      size_t end = inside.find('/', start);
      if (end == std::string::npos) end = inside.size();
      const std::string name = inside.substr(start, end - start);
      // The server refuses such paths; answering none keeps the page from a dead link.
      if (name.empty() || name == "." || name == "..") return std::string();
      url += "/" + PercentEncoded(name);
      start = end + 1;
    }
    return url;
  }
  return std::string();
}

std::wstring CenterServer::PathOf(const std::string& address) const {
  const std::string base = BaseUrl();
  // Only addresses that begin with this run's full base URL, origin and secret included, resolve.
  if (address.compare(0, base.size(), base) != 0) return std::wstring();
  // Cuts off the query or fragment; with neither, npos minus the base length still exceeds the
  // rest, so substr takes all of it.
  const std::string rest = address.substr(base.size(), address.find_first_of("?#") - base.size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::wstring();
  const std::string name = rest.substr(0, slash);
  for (const ServedFolder& folder : options_.folders) {
    if (folder.name != name) continue;
    std::wstring path = folder.folder;
    while (path.size() > 1 && path.back() == L'/') path.pop_back();
    size_t start = slash + 1;
    while (start <= rest.size()) {
      size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      const std::string part = PercentDecoded(rest.substr(start, end - start));
      // Components are checked after decoding, so "%2E%2E" and "%2F" are refused just as ".." and
      // a slash are.
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
        return std::wstring();
      }
      path += L"/" + platform::Utf8ToWide(part);
      start = end + 1;
    }
    return path;
  }
  return std::wstring();
}

std::string CenterServer::FileUrlOf(const std::string& address) const {
  const std::string path = platform::WideToUtf8(PathOf(address));
  if (path.empty()) return std::string();
  std::string url = "file://";
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    url += "/" + PercentEncoded(path.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

std::string CenterServer::LaunchAddress(const std::string& address) {
  const std::string base = BaseUrl();
  // Addresses outside the base URL, such as remote pages, pass unchanged and use no token.
  if (address.compare(0, base.size(), base) != 0) return address;
  // The token is issued for the address without its origin, "/<secret>/...", which ServeLaunch
  // later sends as the Location.
  return Origin() + kLaunchPath + launches_.Issue(address.substr(Origin().size()));
}

std::string CenterServer::AddressOfFileUrl(const std::string& url) const {
  constexpr char kFileScheme[] = "file://";
  const size_t query = url.find_first_of("?#");
  std::string path;
  if (url.rfind(kFileScheme, 0) == 0) {
    path = PercentDecoded(url.substr(sizeof(kFileScheme) - 1, query - (sizeof(kFileScheme) - 1)));
  } else if (url.rfind('/', 0) == 0) {
    path = url.substr(0, query);
  } else {
    return std::string();
  }
  const std::string address = UrlOf(platform::Utf8ToWide(path));
  if (address.empty()) return std::string();
  return Origin() + address + (query == std::string::npos ? std::string() : url.substr(query));
}

bool CenterServer::Start(std::string* error) {
  InstallRoutes();
  const tools::ServerLimits limits{kHeadDeadline, kCallBodyDeadline, kMaxWorkers, kMaxCallBody};
  const platform::Status listening =
      tools::ListenWithLimits(server_, limits, kLoopback, options_.port);
  if (!listening.ok()) {
    *error = listening.message();
    return false;
  }
  // The bound port; with port 0 in the options, this is the ephemeral port chosen.
  port_ = server_.port();
  // The guard knows the port; no request is read before it is there.
  guard_ = std::make_unique<RequestGuard>(port_, options_.secret);
  server_.Serve();
  return true;
}

void CenterServer::Stop() { server_.Stop(); }

void CenterServer::InstallRoutes() {
  // The server sets TCP_NODELAY on every connection: an answer goes out in more
  // than one write (headers, body), and with Nagle's algorithm the second would
  // wait for the browser's delayed acknowledgement of the first, 40 ms, for
  // every bridge call a page makes. Its listening socket is its own (no
  // SO_REUSEPORT). Its deadlines and limits are set as it starts listening.
  server_.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"Referrer-Policy", "same-origin"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  });
  // The order matters: the user check covers every request, launch paths are answered before the
  // guard because they carry no secret, and only requests the guard passes reach the routes.
  server_.set_pre_routing_handler([this](const httplib::Request& request,
                                         httplib::Response& response) {
    if (!FromThisUser(request)) {
      Refuse(response, 403, "tavcenter serves only the user who runs it");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path.rfind(kLaunchPath, 0) == 0) {
      ServeLaunch(request, response);
      return httplib::Server::HandlerResponse::Handled;
    }
    RequestFacts facts;
    facts.path = request.path;
    facts.host = request.get_header_value("Host");
    facts.origin = request.get_header_value("Origin");
    facts.referer = request.get_header_value("Referer");
    facts.call = request.method != "GET" && request.method != "HEAD";
    if (std::optional<Refusal> refusal = guard_->Check(facts)) {
      Refuse(response, refusal->status, refusal->reason);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    ServeFile(request, response);
  });
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    // The path past the guard's prefix names the call, as AddCall registered it.
    const std::string name = request.path.substr(guard_->prefix().size());
    auto found = calls_.find(name);
    if (found == calls_.end()) return Refuse(response, 404, "no such call: " + name);
    RunCall(found->second, request, response);
  });
}

void CenterServer::ServeFile(const httplib::Request& request, httplib::Response& response) {
  // The page script path is answered before any folder lookup, so no folder's file can stand in
  // its place.
  const std::string rest = request.path.substr(guard_->prefix().size());
  if (rest == kPageScriptPath) {
    return response.set_content(page_script_, "text/javascript");
  }
  const size_t slash = rest.find('/');
  const std::string name = rest.substr(0, slash);
  auto folder = std::find_if(options_.folders.begin(), options_.folders.end(),
                             [&](const ServedFolder& f) { return f.name == name; });
  // A path with no slash after the folder name, or with an unknown name, is not found.
  if (slash == std::string::npos || folder == options_.folders.end()) {
    return Refuse(response, 404, "not found");
  }
  const std::string inside = rest.substr(slash + 1);
  std::string bytes;
  const platform::Status read = platform::ReadRegularFileBelow(
      folder->folder, platform::Utf8ToWide(inside), kMaxServedFile, &bytes);
  // Any failure of the read, whatever its reason, answers 404.
  if (!read.ok()) {
    // The reason names the file on disk; the page gets only the request's path.
    return Refuse(response, 404, "not found: " + name + "/" + inside);
  }
  const std::string type = ContentTypeOf(inside);
  // Only files typed text/html by their extension get the script tag; every other type goes out
  // byte for byte.
  if (type == "text/html") bytes = InjectPageScript(bytes, page_script_tag_);
  response.set_content(std::move(bytes), type);
}

void CenterServer::ServeLaunch(const httplib::Request& request, httplib::Response& response) {
  // The Host is checked as for every request (RequestGuard); the token stands in
  // for the secret.
  const std::string host = std::string(kLoopback) + ":" + std::to_string(port_);
  // Compared exactly, so "localhost:<port>" or a missing Host is refused.
  if (request.get_header_value("Host") != host) {
    return Refuse(response, 403, "the Host header must be " + host);
  }
  if (request.method != "GET") return Refuse(response, 405, "a launch address is visited by GET");
  // The token is the path past the launch prefix; a token that does not redeem, whether unknown or
  // already used, is answered 410.
  const std::optional<std::string> target =
      launches_.Redeem(request.path.substr(sizeof(kLaunchPath) - 1));
  if (!target) return Refuse(response, 410, "this launch address has served its one visit");
  response.status = 303;
  response.set_header("Location", *target);
}

void CenterServer::RunCall(const CallHandler& handler, const httplib::Request& request,
                           httplib::Response& response) {
  std::string answer;
  // A refused call answers 400 with the handler's reason as text; an accepted one sends the answer
  // as application/json.
  if (!handler(request.body, &answer)) return Refuse(response, 400, answer);
  response.set_content(answer, "application/json");
}

}  // namespace MRTTAV::tavcenter
