// The answers a catalog asks for on purpose: redirect responses (and the
// documents they point at) and the faults that test a client's error handling.
#include <gtest/gtest.h>

#include <chrono>

#include "tav/platform/text.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

using Strings = std::vector<std::string>;
using platform::Utf8ToWide;

// XPath of the messages response inside the multipart answer; most checks below extend it.
constexpr char kMessages[] = "/multipart/response[@type='messages']";

// The path and query of an absolute URL of the server.
std::string PathOf(const std::string& url, const std::string& base) {
  // A URL on another server becomes a marker text, so a wrong host shows in the compared value.
  return url.rfind(base, 0) == 0 ? url.substr(base.size()) : "<not on this server: " + url + ">";
}

class FaultsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
  }
  // Writes the settings of product 1111_2222 in language en, replacing any earlier ones. The
  // server is not restarted, so each case relies on the file being read again for each request.
  void Settings(const std::string& text) { WriteCatalogFile("1111_2222/en/product.ini", text); }
};

TEST_F(FaultsTest, DocumentFaultsShapeTheMessageResponse) {
  const struct {
    const char* name;
    std::string settings;
    std::string version;
    std::string status;         // "<none>" when the attribute is missing
    std::string first_text;     // text of the first response's first child
    bool messages;              // a messages element follows
  } kCases[] = {
      {"wrong version", "[response]\nversion = 7\n", "7", "ok", "", true},
      {"missing status", "[fault]\nmode = missing-status\n", "3", "<none>", "", true},
      {"error with its text", "[fault]\nmode = error\nbody = Try again later\n", "3", "error",
       "Try again later", false},
      {"error with the default text", "[fault]\nmode = error\n", "3", "error",
       "The message server could not answer.", false},
  };
  // All rows run against one server, each after rewriting the settings. A version of 7 is sent as
  // given. missing-status drops the status attribute. error replaces the messages with the body
  // text, or a default text, as the response's first child.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    Settings(row.settings);
    httplib::Result result = Post(FullRequest());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    platform::xml::Document answer = ParseXml(result->body);
    EXPECT_EQ(Text(answer, std::string(kMessages) + "/@version"), row.version);
    EXPECT_EQ(Text(answer, std::string(kMessages) + "/@status"), row.status);
    if (!row.first_text.empty()) {
      platform::xml::Node first = answer.SelectSingleNode(L"/multipart/response").FirstChild();
      EXPECT_EQ(first.Type(), platform::xml::NodeType::kText);
      EXPECT_EQ(platform::WideToUtf8(first.Text()), row.first_text);
    }
    EXPECT_EQ(Text(answer, std::string(kMessages) + "/messages/message/@id") != "<none>",
              row.messages);
    // The rest of the answer is unaffected.
    EXPECT_EQ(Text(answer, "/multipart/response[@type='message_policy']/@status"), "ok");
  }
}

TEST_F(FaultsTest, HttpFaultsAnswerThePostItself) {
  const struct {
    const char* name;
    std::string settings;
    int status;
    std::string body;
  } kCases[] = {
      {"a status with a body", "[fault]\nmode = http-status\nhttp_status = 503\nbody = down\n",
       503, "down"},
      {"the default status", "[fault]\nmode = http-status\n", 500,
       "tavserver: fault of the catalog's product settings\n"},
      {"a body that is not XML", "[fault]\nmode = invalid-xml\n", 200,
       "this is not an XML document <multipart>"},
      {"a redirect of the post", "[fault]\nmode = post-redirect\nredirect_status = 307\n", 307,
       "moved\n"},
  };
  // These faults answer the HTTP post itself. http-status sends its status and body, or 500 and a
  // default text when they are unset. invalid-xml sends 200 with a non-XML body. post-redirect
  // sends the given redirect status.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    Settings(row.settings);
    httplib::Result result = Post(FullRequest());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, row.status);
    EXPECT_EQ(result->body, row.body);
  }
  // Only the catalog's faults fail: another language of the product answers.
  LicenseInfo german;
  german.language = "de";
  WriteCatalogFile("1111_2222/de/messages.xml", "<messages/>");
  httplib::Result other = Post(FullRequest(german));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

TEST_F(FaultsTest, ARedirectedPostIsAnsweredAtItsTarget) {
  Settings("[fault]\nmode = post-redirect\n");
  httplib::Result result = Post(FullRequest());
  ASSERT_TRUE(result);
  // Without redirect_status the post redirect uses 302, pointing at the servlet path with
  // /redirected appended.
  EXPECT_EQ(result->status, 302);
  EXPECT_EQ(result->get_header_value("Location"), Url("/servlet/MessageCenterServer/redirected"));

  // The client follows with the same post and gets the normal answer.
  std::filesystem::path response = root_.path() / "response.xml";
  // PostRequest follows the redirect with the same post and writes the final answer to the file,
  // which carries the normal messages ids.
  ASSERT_TRUE(CTAVWebServiceWrapper::PostRequest(
      Utf8ToWide(Url("/servlet/MessageCenterServer")), L"content-type: text/xml",
      Utf8ToWide(FullRequest()), response.wstring()));
  platform::xml::Document answer = ParseXml(ReadFileBytes(response));
  EXPECT_EQ(Texts(answer, std::string(kMessages) + "/messages/message/@id"),
            (Strings{"m1", "u1", "m2"}));
}

TEST_F(FaultsTest, ADelayHoldsTheAnswerBack) {
  Settings("[fault]\ndelay_ms = 300\n");
  auto start = std::chrono::steady_clock::now();
  httplib::Result result = Post(FullRequest());
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // The delay sets only a lower bound on the answer time; no upper bound is checked.
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// Builds its own server rather than using the fixture, because it stops the server while a
// 60-second delay holds a request. Setting record makes the server write each post; the test waits
// for the first one.
TEST(FaultsStopTest, StoppingEndsADelayedAnswer) {
  TempRoot root;
  WriteStandardCatalog(root.path() / "catalog");
  WriteFileBytes(root.path() / "catalog/1111_2222/en/product.ini", "[fault]\ndelay_ms = 60000\n");
  tavserver::ServerOptions options;
  options.port = 0;
  options.catalog = root.path() / "catalog";
  options.record = root.path() / "record";
  tavserver::MessageServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  int status = 0;  // 0: no answer
  // The client thread writes status, and the main thread reads it only after join, which orders
  // the two.
  std::thread client([&] {
    httplib::Client http(server.BaseUrl());
    httplib::Result result = http.Post("/servlet/MessageCenterServer", FullRequest(), "text/xml");
    if (result) status = result->status;
  });
  // The post is recorded before its delay starts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds, so Stop runs only once the request is inside its delay.
  while (!std::filesystem::exists(root.path() / "record/0001-post.xml") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(std::filesystem::exists(root.path() / "record/0001-post.xml"));

  auto start = std::chrono::steady_clock::now();
  server.Stop();
  client.join();
  // Stop must end the held request well before the 60-second delay would.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Either the refusal arrived before the connection was closed, or nothing did.
  if (status != 0) {
    EXPECT_EQ(status, 503);
  }
}

TEST_F(FaultsTest, VersionTwoRedirectsPointAtDocumentsTheServerServes) {
  // redirect = v2 answers with version 2, status redirect and a single URL with no licenseid. The
  // URL names the response document, with license, source, language and version in its query.
  Settings("[response]\nredirect = v2\n");
  platform::xml::Document answer = ParseXml(Post(FullRequest())->body);
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/@version"), "2");
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/@status"), "redirect");
  Strings urls = Texts(answer, std::string(kMessages) + "/redirects/redirect/@url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/redirects/redirect/@licenseid"), "<none>");
  EXPECT_EQ(PathOf(urls[0], BaseUrl()),
            "/responses/messages.xml?license=1111&source=2222&language=en&version=2");

  // The client fetches the document unconditionally with a plain GET.
  std::filesystem::path fetched = root_.path() / "redirected.xml";
  // With true, this is the unconditional fetch. The document is a full messages response: status
  // ok, the messagelist ids joined by commas, and absolute download URLs.
  ASSERT_TRUE(CTAVWebServiceWrapper::DownloadFile(Utf8ToWide(urls[0]), fetched.wstring(), true));
  platform::xml::Document document = ParseXml(ReadFileBytes(fetched));
  EXPECT_EQ(Text(document, std::string(kMessages) + "/@status"), "ok");
  EXPECT_EQ(Text(document, std::string(kMessages) + "/@version"), "2");
  EXPECT_EQ(Texts(document, std::string(kMessages) + "/messages/message/@id"),
            (Strings{"m1", "u1", "m2"}));
  EXPECT_EQ(Text(document, std::string(kMessages) + "/messagelist/@ids"), "m1,u1,m2");
  EXPECT_EQ(Text(document, std::string(kMessages) + "//download/@url"), Url("/content/m2.html"));
}

TEST_F(FaultsTest, VersionThreeRedirectsNameTheirProducts) {
  // redirect_targets lists products as <license>_<source>, separated by commas and blanks. Each
  // becomes a redirect whose licenseid and sourceid are the two halves, in the listed order.
  Settings("[response]\nredirect = v3\nredirect_targets = 9999_0000, 3333_4444\n");
  platform::xml::Document answer = ParseXml(Post(FullRequest())->body);
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/@version"), "3");
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/@status"), "redirect");
  const std::string redirects = std::string(kMessages) + "/redirects/redirect";
  EXPECT_EQ(Texts(answer, redirects + "/@licenseid"), (Strings{"9999", "3333"}));
  EXPECT_EQ(Texts(answer, redirects + "/@sourceid"), (Strings{"0000", "4444"}));
  Strings urls = Texts(answer, redirects + "/@url");
  ASSERT_EQ(urls.size(), 2u);

  // 9999_0000 is not in the catalog, yet its document still comes back, with an empty messagelist.
  // 3333_4444 answers with its own message.
  httplib::Result unknown = Get(PathOf(urls[0], BaseUrl()));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(Text(ParseXml(unknown->body), std::string(kMessages) + "/messagelist/@ids"), "");
  httplib::Result other = Get(PathOf(urls[1], BaseUrl()));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(Texts(ParseXml(other->body), std::string(kMessages) + "/messages/message/@id"),
            (Strings{"t1"}));
}

TEST_F(FaultsTest, RedirectsKeepTheKindAndFilterOfTheRequest) {
  Settings("[response]\nredirect = v3\n");
  // A redirect keeps the request's kind: a preload request points at preload_messages.xml. The
  // messages request built with true adds msgtype=Update to the URL, and its document then holds
  // only u1.
  platform::xml::Document preload =
      ParseXml(Post(RequestDocument({}, PreloadRequest(3)))->body);
  std::string url =
      Text(preload, "/multipart/response[@type='preload_messages']/redirects/redirect/@url");
  EXPECT_EQ(PathOf(url, BaseUrl()),
            "/responses/preload_messages.xml?license=1111&source=2222&language=en&version=3");
  platform::xml::Document document = ParseXml(Get(PathOf(url, BaseUrl()))->body);
  EXPECT_EQ(Texts(document, "/multipart/response[@type='preload_messages']/messages/message/@id"),
            (Strings{"p1"}));

  platform::xml::Document update =
      ParseXml(Post(RequestDocument({}, MessagesRequest(3, true)))->body);
  url = Text(update, std::string(kMessages) + "/redirects/redirect/@url");
  EXPECT_NE(url.find("&msgtype=Update"), std::string::npos) << url;
  document = ParseXml(Get(PathOf(url, BaseUrl()))->body);
  EXPECT_EQ(Texts(document, std::string(kMessages) + "/messages/message/@id"), (Strings{"u1"}));
}

TEST_F(FaultsTest, RedirectDocumentsRefuseAnUnknownVersion) {
  // version=9 is outside 1 to 3, so the document request is refused with 400 and this reason.
  httplib::Result result =
      Get("/responses/messages.xml?license=1111&source=2222&language=en&version=9");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 400);
  EXPECT_EQ(result->body, "version must be 1, 2 or 3\n");
}

}  // namespace
}  // namespace MRTTAV::testing
