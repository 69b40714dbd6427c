// The server's answers to good requests: which parts a response has and what
// they hold, for the standard catalog, through a real server on loopback.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tav/platform/text.h"
#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

using Strings = std::vector<std::string>;

constexpr char kMessages[] = "/multipart/response[@type='messages']";
constexpr char kPreload[] = "/multipart/response[@type='preload_messages']";

class ResponseTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer();
  }

  platform::xml::Document PostOk(const std::string& body,
                                 const httplib::Headers& headers = {}) {
    httplib::Result result = Post(body, "/servlet/MessageCenterServer", headers);
    EXPECT_TRUE(result);
    if (!result) return {};
    EXPECT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    return ParseXml(result->body);
  }
};

// The values of the cookies the catalog's settings give (the tracking cookies
// come after them).
constexpr char kSettingsCookieValues[] =
    "/multipart/servercookies/cookie[@key!='tavinstall' and @key!='tavsequence']/@value";

TEST_F(ResponseTest, AFullRequestGetsEveryPartFromTheCatalog) {
  platform::xml::Document answer = PostOk(FullRequest());
  const std::string response = kMessages;

  EXPECT_EQ(Text(answer, response + "/@version"), "3");
  EXPECT_EQ(Text(answer, response + "/@status"), "ok");
  EXPECT_EQ(Texts(answer, response + "/messages/message/@id"), (Strings{"m1", "u1", "m2"}));
  EXPECT_EQ(Text(answer, response + "/messages/message[@id='m1']/@title"), "One & only");
  EXPECT_EQ(Text(answer, response + "/messages/message[@id='m1']/contents/content"),
            "<p>one</p>");
  EXPECT_EQ(Text(answer, response + "/messagelist/@ids"), "m1,u1,m2");
  // Server-relative URLs point back at the address the client used; others stay.
  EXPECT_EQ(Texts(answer, response + "//downloads/download/@url"),
            (Strings{BaseUrl() + "/content/m2.html", "http://elsewhere.example/x.png"}));
  EXPECT_EQ(Texts(answer, response + "/wm:workflowmessages/wm:workflowmessage/@id"),
            (Strings{"w1"}));
  EXPECT_EQ(Text(answer, response + "/wm:workflowmessages/wm:workflowmessage/@wm:name"), "first");
  EXPECT_EQ(Text(answer, response + "/workflowmessagelist/@ids"), "w1");

  // A first contact is given its install cookies; its tracking counts from the next post.
  EXPECT_EQ(Text(answer, "/multipart/response[@type='message_tracking']/@status"), "retry");
  EXPECT_EQ(Text(answer, "/multipart/response[@type='feature_usage_track']/@status"), "retry");
  const std::string policies = "/multipart/response[@type='message_policy']";
  EXPECT_EQ(Text(answer, policies + "/@status"), "ok");
  EXPECT_EQ(Texts(answer, policies + "/messagepolicies/policy/@type"),
            (Strings{"auto_update", "communication_option"}));
  EXPECT_EQ(Texts(answer, policies + "/messagepolicies/policy/@value"),
            (Strings{"opt-out", "opt-out"}));
  EXPECT_EQ(Texts(answer, "/multipart/servercookies/cookie/@key"),
            (Strings{"session", "gone", "tavinstall", "tavsequence"}));
  EXPECT_EQ(Texts(answer, kSettingsCookieValues), (Strings{"s-1", ""}));
  EXPECT_EQ(Text(answer, "/multipart/trackingids/@ibrtrackingid"), "ibr-7");
  EXPECT_EQ(Text(answer, "/multipart/trackingids/@trialtrackingid"), "trial-7");
  // The message responses come first: a client reads an error text from the first one.
  EXPECT_EQ(Text(answer, "/multipart/*[1]/@type"), "messages");
}

struct RequestCase {
  const char* name;
  LicenseInfo product;
  std::string request_list;
  std::string response;                  // the message response to look at
  std::string version;
  Strings ids;                           // message ids in it
  std::optional<std::string> list;       // messagelist/@ids; nullopt: no messagelist
  bool cookies;                          // servercookies present
  bool policy;                           // a message_policy part
};

TEST_F(ResponseTest, RequestsAreAnsweredFromTheCatalog) {
  LicenseInfo standard;
  LicenseInfo german;
  german.language = "de";
  LicenseInfo upper;
  upper.language = "EN";
  LicenseInfo other;
  other.license = "3333";
  other.source = "4444";
  LicenseInfo unknown;
  unknown.license = "9999";
  LicenseInfo unsafe;
  unsafe.license = "..";
  unsafe.source = "";
  const RequestCase kCases[] = {
      {"version 1", standard, MessagesRequest(1), kMessages, "1", {"m1", "u1", "m2"},
       "m1,u1,m2", true, false},
      {"version 2", standard, MessagesRequest(2) + PolicyRequest(), kMessages, "2",
       {"m1", "u1", "m2"}, "m1,u1,m2", true, true},
      {"update only: Update messages, every id kept", standard, MessagesRequest(3, true),
       kMessages, "3", {"u1"}, "m1,u1,m2", true, false},
      {"timestamp filter: modified after 150", standard, MessagesRequest(3, false, "150"),
       kMessages, "3", {"u1", "m2"}, "m1,u1,m2", true, false},
      {"preload version 3", standard, PreloadRequest(3) + PolicyRequest(), kPreload, "3", {"p1"},
       std::nullopt, true, true},
      {"preload version 1", standard, PreloadRequest(1), kPreload, "1", {"p1"}, std::nullopt,
       true, false},
      {"unknown language: the product's default language", german, MessagesRequest(3),
       kMessages, "3", {"m1", "u1", "m2"}, "m1,u1,m2", true, false},
      {"language in another case", upper, MessagesRequest(3), kMessages, "3",
       {"m1", "u1", "m2"}, "m1,u1,m2", true, false},
      {"another product", other, MessagesRequest(3), kMessages, "3", {"t1"}, "t1", false, false},
      {"unknown product: empty messages", unknown, MessagesRequest(3) + PolicyRequest(),
       kMessages, "3", {}, "", false, true},
      {"unsafe product names are unknown", unsafe, MessagesRequest(3), kMessages, "3", {}, "",
       false, false},
  };
  for (const RequestCase& row : kCases) {
    SCOPED_TRACE(row.name);
    platform::xml::Document answer = PostOk(RequestDocument(row.product, row.request_list));
    EXPECT_EQ(Text(answer, row.response + "/@version"), row.version);
    EXPECT_EQ(Text(answer, row.response + "/@status"), "ok");
    EXPECT_EQ(answer.SelectNodes(platform::Utf8ToWide(row.response + "/messages")).size(), 1u);
    EXPECT_EQ(Texts(answer, row.response + "/messages/message/@id"), row.ids);
    EXPECT_EQ(Text(answer, row.response + "/messagelist/@ids"), row.list.value_or("<none>"));
    EXPECT_EQ(Text(answer, "/multipart/servercookies/cookie/@key") != "<none>", row.cookies);
    EXPECT_EQ(Text(answer, "/multipart/response[@type='message_policy']/@status") == "ok",
              row.policy);
    EXPECT_EQ(answer.SelectNodes(L"/multipart/response").size(),
              1u + (row.policy ? 1u : 0u));
  }
}

TEST_F(ResponseTest, DownloadUrlsFollowTheHostTheClientUsed) {
  const struct {
    const char* name;
    std::string host;
    std::string expected_base;
  } kCases[] = {
      {"a name and port", "messages.test:9999", "http://messages.test:9999"},
      {"an IPv6 literal", "[::1]:8080", "http://[::1]:8080"},
      {"a host that cannot be part of a URL", "bad\"host", BaseUrl()},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    platform::xml::Document answer = PostOk(FullRequest(), {{"Host", row.host}});
    EXPECT_EQ(Text(answer, std::string(kMessages) + "/messages/message[@id='m2']//download/@url"),
              row.expected_base + "/content/m2.html");
  }
}

TEST_F(ResponseTest, ProductSettingsShapeTheLists) {
  WriteCatalogFile("1111_2222/en/product.ini",
                   "[response]\nmessagelist = m1, extra\nworkflowmessagelist =\n"
                   "[cookies]\nsession = en-only\n");
  platform::xml::Document answer = PostOk(FullRequest());
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/messagelist/@ids"), "m1,extra");
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/workflowmessagelist/@ids"), "");
  // The language's settings replace the product's key by key.
  EXPECT_EQ(Texts(answer, kSettingsCookieValues), (Strings{"en-only", ""}));
}

TEST_F(ResponseTest, TheFileTrackingPartIsAcknowledgedOnceTheInstallHasItsCookies) {
  platform::xml::Document first = PostOk(RequestDocument({}, FileTrackingRequest()));
  EXPECT_EQ(Text(first, "/multipart/response[@type='ft']/@status"), "retry");
  LicenseInfo known;
  known.cookies = {{"tavinstall", Text(first, "//cookie[@key='tavinstall']/@value")},
                   {"tavsequence", Text(first, "//cookie[@key='tavsequence']/@value")}};
  platform::xml::Document answer = PostOk(RequestDocument(known, FileTrackingRequest()));
  EXPECT_EQ(Text(answer, "/multipart/response[@type='ft']/@status"), "ok");
  EXPECT_EQ(Text(answer, "//cookie[@key='tavsequence']/@value"), "2");
  EXPECT_EQ(answer.SelectNodes(L"/multipart/response").size(), 1u);
}

TEST_F(ResponseTest, TheCatalogIsReadAgainWhenItsFilesChange) {
  platform::xml::Document before = PostOk(FullRequest());
  EXPECT_EQ(Texts(before, std::string(kMessages) + "/messages/message/@id"),
            (Strings{"m1", "u1", "m2"}));

  WriteCatalogFile("1111_2222/en/messages.xml",
                   "<messages><message id=\"new\" modified-timestamp=\"9\"/></messages>");
  WriteCatalogFile("1111_2222/de/messages.xml",
                   "<messages><message id=\"neu\" modified-timestamp=\"9\"/></messages>");
  WriteCatalogFile("1111_2222/product.ini", "[cookies]\nsession = s-2\n");
  platform::xml::Document after = PostOk(FullRequest());
  EXPECT_EQ(Texts(after, std::string(kMessages) + "/messages/message/@id"), (Strings{"new"}));
  EXPECT_EQ(Texts(after, kSettingsCookieValues), (Strings{"s-2"}));
  LicenseInfo german;
  german.language = "de";
  platform::xml::Document added = PostOk(RequestDocument(german, MessagesRequest(3)));
  EXPECT_EQ(Texts(added, std::string(kMessages) + "/messages/message/@id"), (Strings{"neu"}));

  std::filesystem::remove(CatalogPath("1111_2222/en/workflow.xml"));
  platform::xml::Document removed = PostOk(FullRequest());
  EXPECT_EQ(Text(removed, std::string(kMessages) + "/workflowmessagelist/@ids"), "<none>");
}

TEST_F(ResponseTest, TheDefaultProductAnswersForUnknownProducts) {
  WriteCatalogFile("catalog.ini", "[catalog]\ndefault_product = 3333_4444\n");
  LicenseInfo unknown;
  unknown.license = "9999";
  platform::xml::Document answer = PostOk(RequestDocument(unknown, MessagesRequest(3)));
  EXPECT_EQ(Texts(answer, std::string(kMessages) + "/messages/message/@id"), (Strings{"t1"}));
  EXPECT_EQ(Text(answer, std::string(kMessages) + "/messagelist/@ids"), "t1");
}

TEST_F(ResponseTest, ABrokenCatalogFileIsAServerErrorThatNamesIt) {
  const struct {
    const char* name;
    std::string file;
    std::string text;
    std::string reason;
  } kCases[] = {
      {"messages that do not parse", "1111_2222/en/messages.xml", "<messages>",
       "catalog error: 1111_2222/en/messages.xml: "},
      {"messages in a namespace", "1111_2222/en/messages.xml",
       "<messages xmlns=\"urn:mirat:tav:dynamicmessages\"/>",
       "1111_2222/en/messages.xml: the root element must be <messages>"},
      {"workflow without its namespace", "1111_2222/en/workflow.xml", "<workflowmessages/>",
       "1111_2222/en/workflow.xml: the root element must be <wm:workflowmessages>"},
      {"an unusable setting", "1111_2222/en/product.ini", "[fault]\nmode = sometimes\n",
       "catalog error: 1111_2222/en/product.ini: [fault] mode = sometimes: expected"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::string original = ReadFileBytes(CatalogPath(row.file));
    WriteCatalogFile(row.file, row.text);
    httplib::Result result = Post(FullRequest());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_NE(result->body.find(row.reason), std::string::npos) << result->body;
    if (original.empty()) {
      std::filesystem::remove(CatalogPath(row.file));
    } else {
      WriteCatalogFile(row.file, original);
    }
  }
}

TEST_F(ResponseTest, ConcurrentClientsGetWholeAnswers) {
  // One install whose answers were lost: every post is the same retry, and so is
  // every answer.
  LicenseInfo install;
  install.cookies = {{"tavinstall", std::string(32, 'c')}, {"tavsequence", "1"}};
  const std::string body = FullRequest(install);
  Post(body);
  std::string expected = Post(body)->body;
  constexpr int kClients = 8;
  constexpr int kRequests = 20;
  std::vector<int> whole(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client(BaseUrl());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // the client's head and body are separate writes
      for (int i = 0; i < kRequests; ++i) {
        httplib::Result post = client.Post("/servlet/MessageCenterServer", body, "text/xml");
        httplib::Result get = client.Get("/content/m2.html");
        if (post && post->body == expected && get && get->body == kM2Content) ++whole[c];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(whole, std::vector<int>(kClients, kRequests));
}

}  // namespace
}  // namespace MRTTAV::testing

namespace MRTTAV::testing {
namespace {

// The message responses are built once per catalog version and shared: the same
// ask gets the same bytes without a build, a changed catalog builds anew, and the
// answer is the one built whole.
TEST_F(ResponseTest, MessagePartsAreBuiltOncePerCatalogVersion) {
  // Files written a moment ago are read at every lookup (their times are coarse);
  // these have been quiet for an hour.
  const auto quiet = [&] {
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CatalogPath())) {
      if (entry.is_regular_file() && entry.path().parent_path().filename() != "data") {
        std::filesystem::last_write_time(entry.path(), old);
      }
    }
  };
  quiet();
  const std::string body = FullRequest();
  const auto builds = [&] { return server_->message_parts().builds(); };
  PostOk(body);
  const uint64_t first = builds();
  PostOk(body);
  PostOk(RequestDocument({}, MessagesRequest(3)));  // the same ask without tracking parts
  EXPECT_EQ(builds(), first);
  PostOk(RequestDocument({}, MessagesRequest(2)));  // another version is another part
  EXPECT_EQ(builds(), first + 1);

  WriteCatalogFile("1111_2222/en/messages.xml",
                   "<messages><message id=\"changed\" modified-timestamp=\"9\"/></messages>");
  quiet();
  platform::xml::Document after = PostOk(RequestDocument({}, MessagesRequest(3)));
  EXPECT_EQ(builds(), first + 2);
  EXPECT_EQ(Texts(after, std::string(kMessages) + "/messages/message/@id"), (Strings{"changed"}));

  // What the server sends is what building the whole answer at once gives.
  auto parsed = tavserver::ParseServerRequest(RequestDocument({}, MessagesRequest(3)));
  ASSERT_TRUE(parsed.ok);
  const tavserver::ProductView view = server_->catalog().Find(L"1111", L"2222", L"en");
  httplib::Result sent = Post(RequestDocument({}, MessagesRequest(3)));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->body,
            tavserver::BuildResponse(parsed.request, view, platform::Utf8ToWide(BaseUrl())));
}

}  // namespace
}  // namespace MRTTAV::testing
