/*
 * Tests the loopback HTTP server that serves two named folders under a secret first path segment
 * and answers named calls. SetUp builds a temporary tree with a symlink pointing out of a served
 * folder, starts a server with the "ui" and "cache" folders and an "echo" call, and points an
 * httplib client at the port the server reports. Each test then drives the running server through
 * that client, through raw sockets or through its address-mapping methods. Together they cover
 * file serving, refused paths and hosts, checks on a call's origin, one-use launch tokens, mapping
 * between files and addresses, slow clients and an occupied port.
 */
#include "tools/tavcenter/center_server.h"
#include "tools/tavcenter/page_script.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <unistd.h>

#include "tav/platform/text.h"
#include "tests/app/run_program.h"
#include "tests/support/slow_clients.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::tavcenter {
namespace {

namespace fs = std::filesystem;
using testing::WriteFileBytes;

class CenterServerTest : public testing::TempRootTest {
 protected:
  void SetUp() override {
    WriteFileBytes(root_.path() / "ui/MsgCenter.htm", "<html>center</html>");
    WriteFileBytes(root_.path() / "ui/style.css", "p{}");
    WriteFileBytes(root_.path() / "cache/m1/body.html", "<p>m1</p>");
    WriteFileBytes(root_.path() / "private.txt", "not for pages");
    // The link sits inside ui but points at a file outside both folders; the refusal test expects
    // 404 for ui/leak.htm and no trace of its text in any reply.
    fs::create_symlink(root_.path() / "private.txt", root_.path() / "ui/leak.htm");
    CenterServerOptions options;
    options.folders = {{"ui", (root_.path() / "ui").wstring()},
                       {"cache", (root_.path() / "cache").wstring()}};
    server_ = std::make_unique<CenterServer>(std::move(options));
    // On body "bad" the handler returns false with an answer, which the call test expects as a 400
    // whose body is that answer plus a newline; any other body is echoed inside a JSON object.
    server_->AddCall("echo", [](const std::string& body, std::string* answer) {
      if (body == "bad") {
        *answer = "bad body";
        return false;
      }
      *answer = "{\"got\":\"" + body + "\"}";
      return true;
    });
    std::string error;
    // An assertion failing in SetUp ends the test before any request is sent; the error string
    // carries the server's reason.
    ASSERT_TRUE(server_->Start(&error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  // Every served URL starts with the secret as its first segment: with secret "s" and rest
  // "ui/x.htm" this gives "/s/ui/x.htm".
  std::string Path(const std::string& rest) const { return "/" + server_->secret() + "/" + rest; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // A request with no response maps to -1, so comparing it with an expected status fails instead
  // of dereferencing an empty result.
  int Status(const httplib::Result& result) const { return result ? result->status : -1; }

  std::unique_ptr<CenterServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(CenterServerTest, ServesTheFoldersWithTheirTypesAndTheSecurityHeaders) {
  httplib::Result page = client_->Get(Path("ui/MsgCenter.htm"));
  ASSERT_EQ(Status(page), 200);
  const std::string tag = PageScriptTag(server_->secret());
  EXPECT_EQ(page->body, "<html>" + tag + "center</html>") << "HTML gets the page script";
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), kContentSecurityPolicy);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  httplib::Result body = client_->Get(Path("cache/m1/body.html"));
  ASSERT_EQ(Status(body), 200);
  // A fragment with no html tag gets the page script at its very start; the full page above gets
  // it right after "<html>".
  EXPECT_EQ(body->body, tag + "<p>m1</p>");
  httplib::Result style = client_->Get(Path("ui/style.css"));
  ASSERT_EQ(Status(style), 200);
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css");
  EXPECT_EQ(style->body, "p{}");
  // This script is not in either served folder but is still served under the secret, and it
  // carries the secret as a quoted string.
  httplib::Result script = client_->Get(Path("tav/external.js"));
  ASSERT_EQ(Status(script), 200);
  EXPECT_NE(script->body.find("\"" + server_->secret() + "\""), std::string::npos);
  EXPECT_EQ(server_->BaseUrl(), Origin() + "/" + server_->secret() + "/");
}

// Every refusal here is 404, so a wrong or shortened secret looks the same as a missing file; the
// cases include dot segments encoded in either case, an encoded slash, the folder itself and the
// symlink.
TEST_F(CenterServerTest, RefusesWhatLeavesTheFoldersOrLacksTheSecret) {
  const std::string secret = server_->secret();
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"/ui/MsgCenter.htm", 404},
      {"/" + secret.substr(1) + "/ui/MsgCenter.htm", 404},
      {Path("ui/../private.txt"), 404},
      {Path("ui/%2e%2e/private.txt"), 404},
      {Path("ui/sub/%2E%2E/%2E%2E/private.txt"), 404},
      {Path("ui/..%2fprivate.txt"), 404},
      {Path("ui/leak.htm"), 404},
      {Path("ui/"), 404},
      {Path("ui"), 404},
      {Path("other/MsgCenter.htm"), 404},
      {Path("ui/missing.htm"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Result result = client_->Get(c.path);
    EXPECT_EQ(Status(result), c.status);
    if (result) {
      EXPECT_EQ(result->body.find("not for pages"), std::string::npos);
    }
  }
}

TEST_F(CenterServerTest, RefusesAForeignHost) {
  for (const char* host : {"evil.example", "localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    httplib::Result result = client_->Get(Path("ui/MsgCenter.htm"), {{"Host", host}});
    EXPECT_EQ(Status(result), 403);
    if (result) {
      EXPECT_EQ(result->body.find("center"), std::string::npos);
    }
  }
}

TEST_F(CenterServerTest, TakesCallsOnlyFromItsOwnPages) {
  const std::string page = server_->BaseUrl() + "ui/MsgCenter.htm";
  // A call passes with an Origin equal to the server's origin or with a Referer below its base
  // URL; a foreign Origin or no header at all gets 403, an unknown call name 404, and a body one
  // byte over kMaxCallBody gets 413.
  httplib::Result own = client_->Post(Path("echo"), {{"Origin", Origin()}}, "x", "text/plain");
  ASSERT_EQ(Status(own), 200);
  EXPECT_EQ(own->body, "{\"got\":\"x\"}");
  EXPECT_EQ(own->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(Status(client_->Post(Path("echo"), {{"Referer", page}}, "x", "text/plain")), 200);
  EXPECT_EQ(Status(client_->Post(Path("echo"), {{"Origin", "http://evil.example"}}, "x",
                                 "text/plain")),
            403);
  EXPECT_EQ(Status(client_->Post(Path("echo"), "x", "text/plain")), 403);
  EXPECT_EQ(Status(client_->Post(Path("nosuch"), {{"Origin", Origin()}}, "x", "text/plain")),
            404);
  httplib::Result refused =
      client_->Post(Path("echo"), {{"Origin", Origin()}}, "bad", "text/plain");
  ASSERT_EQ(Status(refused), 400);
  EXPECT_EQ(refused->body, "bad body\n");
  const std::string big(kMaxCallBody + 1, 'x');
  EXPECT_EQ(Status(client_->Post(Path("echo"), {{"Origin", Origin()}}, big, "text/plain")), 413);
}

// Other users of the machine can read the secret where a program shows it (the
// command line of the browser it opens) and can send any Origin they like: the
// server serves only connections of the user who runs it.
TEST_F(CenterServerTest, AnotherUserOfTheMachineIsRefusedEvenWithTheSecret) {
  // Only root can send requests under another uid, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  const std::string call = "POST " + Path("echo") + " HTTP/1.1\r\nHost: " + host +
                           "\r\nOrigin: " + Origin() +
                           "\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n"
                           "Connection: close\r\n\r\nx";
  const std::string page = "GET " + Path("ui/MsgCenter.htm") + " HTTP/1.1\r\nHost: " + host +
                           "\r\nConnection: close\r\n\r\n";
  // The request text is sent as-is over a socket opened as `uid`, and only the status line of the
  // reply is compared.
  const auto status_line = [&](const std::string& request, unsigned uid) {
    return testing::HttpStatusLineAsUser(uid, server_->port(), request);
  };
  // uid 65534 differs from root's, so both the call and the page are refused although the secret
  // and the Origin are right.
  EXPECT_EQ(status_line(call, 65534), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(status_line(page, 65534), "HTTP/1.1 403 Forbidden");
  // The same requests as the user who runs it.
  const unsigned own = geteuid();
  EXPECT_EQ(status_line(call, own), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(page, own), "HTTP/1.1 200 OK");
}

// The desktop is handed an address without the secret, good for one visit.
TEST_F(CenterServerTest, ALaunchAddressSendsOneVisitOnToItsPage) {
  const std::string page = server_->BaseUrl() + "ui/MsgCenter.htm?tavwnd=Archive-2";
  // The launch address is the origin, kLaunchPath and a 64-character token, with no secret in it;
  // each call makes a new token, and an address that is not the server's comes back unchanged.
  const std::string launch = server_->LaunchAddress(page);
  const std::string prefix = Origin() + kLaunchPath;
  ASSERT_EQ(launch.rfind(prefix, 0), 0u) << launch;
  EXPECT_EQ(launch.size(), prefix.size() + 64);
  EXPECT_EQ(launch.find(server_->secret()), std::string::npos);
  EXPECT_NE(server_->LaunchAddress(page), launch) << "a token for each";
  EXPECT_EQ(server_->LaunchAddress("https://example.com/a"), "https://example.com/a");
  const std::string path = launch.substr(Origin().size());
  // A foreign Host gets 403 and a POST gets 405; the first GET redirects with 303 to the secret
  // path, query kept; a second GET, or a token never issued, gets 410.
  EXPECT_EQ(Status(client_->Get(path, {{"Host", "evil.example"}})), 403);
  EXPECT_EQ(Status(client_->Post(path, "", "text/plain")), 405);
  httplib::Result visit = client_->Get(path);
  ASSERT_EQ(Status(visit), 303);
  EXPECT_EQ(visit->get_header_value("Location"), Path("ui/MsgCenter.htm?tavwnd=Archive-2"));
  EXPECT_EQ(Status(client_->Get(path)), 410);
  EXPECT_EQ(Status(client_->Get(kLaunchPath + std::string(64, '0'))), 410);
}

TEST_F(CenterServerTest, AddressesOnlyFilesBelowTheServedFolders) {
  // UrlOf returns only a path, without the origin, for a file below a served folder,
  // percent-encoded: space becomes %20, "%" becomes %25 and the UTF-8 bytes C3 A9 become %C3%A9. A
  // dot segment, a doubled slash, the folder itself, the sibling "cachex" or a file outside give
  // "".
  const std::string cache = (root_.path() / "cache").string();
  const std::string prefix = "/" + server_->secret() + "/cache/";
  struct Case {
    std::string path;
    std::string url;
  } cases[] = {
      {cache + "/m1/body.html", prefix + "m1/body.html"},
      {cache + "/a b/%\xc3\xa9.html", prefix + "a%20b/%25%C3%A9.html"},
      {cache + "/../private.txt", ""},
      {cache + "//m1/body.html", ""},
      {cache, ""},
      {cache + "x/m1/body.html", ""},
      {(root_.path() / "private.txt").string(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_->UrlOf(platform::Utf8ToWide(c.path)), c.url) << c.path;
  }
  // The returned URL works directly as a request path for the client.
  httplib::Result served = client_->Get(server_->UrlOf((root_.path() / "cache/m1/body.html").wstring()));
  ASSERT_EQ(Status(served), 200);
}

// The framework names a page by its file ("file://"); the browser by its address.
TEST_F(CenterServerTest, TellsTheFileOfAnAddressAndTheAddressOfAFile) {
  // Path("") ends in a slash, so base is the origin, the secret and "/".
  const std::string base = Origin() + Path("");
  const std::string root = root_.path().string();
  const struct {
    const char* name;
    std::string address;
    std::string path;  // empty: none
  } cases[] = {
      {"a page", base + "cache/m1/body.html?x=1#top", root + "/cache/m1/body.html"},
      {"encoded", base + "ui/a%20b%C3%A9.htm", root + "/ui/a b\xC3\xA9.htm"},
      {"another folder", base + "other/x.htm", ""},
      {"no file", base + "ui", ""},
      {"an empty component", base + "ui//x.htm", ""},
      {"up", base + "ui/%2E%2E/private.txt", ""},
      {"a slash encoded", base + "ui/a%2Fb.htm", ""},
      {"another secret", Origin() + "/" + std::string(64, 'a') + "/ui/MsgCenter.htm", ""},
      {"another origin", "http://127.0.0.2" + Path("ui/MsgCenter.htm"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    // PathOf drops the query and fragment: "...body.html?x=1#top" maps to the file
    // ".../cache/m1/body.html".
    EXPECT_EQ(server_->PathOf(c.address), platform::Utf8ToWide(path));
    if (path.empty()) {
      EXPECT_EQ(server_->FileUrlOf(c.address), "");
      continue;
    }
    const std::string file = server_->FileUrlOf(c.address);
    EXPECT_EQ(file.rfind("file:///", 0), 0u) << file;
    // And back, the query kept.
    const size_t query = c.address.find('?');
    const std::string kept = query == std::string::npos ? "" : c.address.substr(query);
    // Mapping back keeps the query but not the fragment, so "?x=1" returns while "#top" does not.
    EXPECT_EQ(server_->AddressOfFileUrl(file + kept),
              c.address.substr(0, c.address.find_first_of("?#")) + kept);
    // A plain path, as a wizard names its steps, is not percent-encoded.
    EXPECT_EQ(server_->AddressOfFileUrl(path + kept),
              c.address.substr(0, c.address.find_first_of("?#")) + kept);
  }
  // Files outside the served folders, and addresses that are already http, map to "".
  EXPECT_EQ(server_->AddressOfFileUrl("file:///etc/passwd"), "");
  EXPECT_EQ(server_->AddressOfFileUrl("/etc/passwd?x=1"), "");
  EXPECT_EQ(server_->AddressOfFileUrl(base + "ui/MsgCenter.htm"), "");
}

TEST_F(CenterServerTest, ClientsTricklingTheirRequestsDoNotHoldUpAPage) {
  // More than the server has workers: some trickle a head, some a call's body,
  // a byte every second, within any silence a read allows.
  const std::string call_head = "POST " + Path("echo") + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server_->port()) + "\r\nOrigin: " + Origin() +
                                "\r\nContent-Length: 100000\r\n\r\n{";
  // Each of the 40 connections sends part of a request head and then one more byte every second,
  // so none of them ever finishes its head.
  testing::SlowClients heads(server_->port(), 40, "GET " + Path("ui/MsgCenter.htm") +
                                 " HTTP/1.1\r\nX-Slow: ", std::chrono::seconds(1));
  // These 40 finish their head but promise a 100000-byte body and send it a byte at a time.
  testing::SlowClients bodies(server_->port(), 40, call_head, std::chrono::seconds(1));
  // Unless all 80 connections are open, the test would not load the server beyond its workers.
  ASSERT_EQ(heads.opened() + bodies.opened(), 80u);
  // Far beyond what a page takes, and beyond the time a request may take: a
  // server that serves the slow clients first answers after their deadline, if at all.
  client_->set_read_timeout(20, 0);
  httplib::Result page = client_->Get(Path("ui/MsgCenter.htm"));
  ASSERT_EQ(Status(page), 200);
  // Answered beside them, not after them: they are all still waiting.
  EXPECT_EQ(heads.StillWaiting() + bodies.StillWaiting(), 80u);
}

TEST_F(CenterServerTest, AnOccupiedPortIsNamed) {
  CenterServerOptions options;
  // A second server asked for the port the first already holds must fail, and its error must name
  // the address and port.
  options.port = server_->port();
  CenterServer second(std::move(options));
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(server_->port())),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace MRTTAV::tavcenter
