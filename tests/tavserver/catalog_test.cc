// The catalog on disk: the example catalog that ships with the sources, the
// check that tells a catalog's authors what they got wrong, and the mapping of
// content URLs to files.
#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"
#include "tools/tavserver/catalog.h"
#include "tools/tavserver/catalog_check.h"

namespace MRTTAV::testing {
namespace {

using Strings = std::vector<std::string>;
using tavserver::Catalog;

// TAV_SOURCE_DIR comes from the build, so this is the example catalog in the source tree itself.
const std::filesystem::path kExampleCatalog = std::filesystem::path(TAV_SOURCE_DIR) /
                                              "examples/catalog";

TEST(ExampleCatalogTest, ItPassesTheCheck) {
  Catalog catalog(kExampleCatalog);
  // CheckCatalog returns one line per problem, so an empty list means the catalog has none.
  EXPECT_EQ(tavserver::CheckCatalog(catalog), Strings{});
  // ListFolders maps each product folder to its language folders; the example has product
  // 1111_2222 with only en.
  auto folders = catalog.ListFolders();
  ASSERT_EQ(folders.count("1111_2222"), 1u);
  EXPECT_EQ(folders["1111_2222"], Strings{"en"});
}

// Every message of the example is complete when served: its content is inline
// or downloaded from the server, and each download can be fetched.
TEST(ExampleCatalogTest, EveryContentOfEveryMessageCanBeHad) {
  TempRoot root;
  tavserver::ServerOptions options;
  // Port 0 lets the server take a free port, and BaseUrl then gives the address it got.
  options.port = 0;
  options.catalog = kExampleCatalog;
  options.database = (root.path() / "tracking.db").string();  // not in the checkout
  tavserver::MessageServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  httplib::Client client(server.BaseUrl());
  // The messages request and the preload request, both version 3, are checked against the same
  // server.
  for (const std::string& part : {MessagesRequest(3), PreloadRequest(3)}) {
    SCOPED_TRACE(part);
    httplib::Result result =
        client.Post("/servlet/MessageCenterServer", RequestDocument({}, part), "text/xml");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    platform::xml::Document answer = ParseXml(result->body);
    platform::xml::NodeList messages = answer.SelectNodes(L"/multipart/response/messages/message");
    EXPECT_FALSE(messages.empty());
    for (const platform::xml::Node& message : messages) {
      std::string id = platform::WideToUtf8(message.GetAttribute(L"id"));
      for (const platform::xml::Node& content : message.SelectNodes(L"contents/content")) {
        std::wstring local = content.GetAttribute(L"localpath");
        // A content counts as downloaded when its message has a download with the same localpath.
        // The XPath puts that path inside single quotes.
        bool downloaded = !message
                               .SelectSingleNode(L"downloads/download[@localpath='" + local + L"']")
                               .IsNull();
        EXPECT_TRUE(!content.Text().empty() || downloaded) << id;
      }
      for (const platform::xml::Node& url : message.SelectNodes(L".//download/@url")) {
        std::string text = platform::WideToUtf8(url.Text());
        // Each download URL must be absolute on this server. Its part after BaseUrl is then
        // fetched and must give a non-empty 200 answer.
        ASSERT_EQ(text.rfind(server.BaseUrl(), 0), 0u) << text;
        httplib::Result file = client.Get(text.substr(server.BaseUrl().size()).c_str());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200) << text;
        EXPECT_FALSE(file->body.empty()) << text;
      }
    }
  }
}

// Uses the base fixture's catalog helpers; no test here starts a server.
class CatalogCheckTest : public ServerTest {};

TEST_F(CatalogCheckTest, TheStandardCatalogIsSound) {
  Catalog catalog(CatalogPath());
  EXPECT_EQ(tavserver::CheckCatalog(catalog), Strings{});
}

TEST_F(CatalogCheckTest, MistakesAreListedByFile) {
  WriteCatalogFile("catalog.ini", "[catalog]\ndefault_product = 7777_8888\n");
  // product.ini gets an unknown section and a fault mode outside the allowed list.
  WriteCatalogFile("1111_2222/product.ini", "[fault]\nmode = often\n[cookie]\na = 1\n");
  // Two messages share id a. One download names a missing content file and another lacks
  // localpath. One content has neither text nor a download, and another climbs out with ../.
  WriteCatalogFile("1111_2222/en/messages.xml",
                   "<messages>"
                   "<message id=\"a\"><contents><content localpath=\"a.html\"/></contents></message>"
                   "<message id=\"a\"><contents><content localpath=\"../up.html\">x</content>"
                   "</contents></message>"
                   "<message id=\"b\"><downloads><download url=\"/content/none.png\" "
                   "localpath=\"b.png\"/><download url=\"/content/m2.html\"/></downloads>"
                   "</message></messages>");
  // The unclosed preload document yields one more problem whose parser text may vary, so it is
  // matched by its file prefix alone.
  WriteCatalogFile("1111_2222/en/preload.xml", "<messages>");
  std::filesystem::create_directories(CatalogPath("1111_2222/fr"));
  // fr has no messages.xml, and the folder without an underscore gets two problems: one for its
  // name and one for its lack of a language folder.
  std::filesystem::create_directories(CatalogPath("nounderscore"));
  Catalog catalog(CatalogPath());
  Strings problems = tavserver::CheckCatalog(catalog);
  const Strings kExpected = {
      "catalog.ini: the default_product 7777_8888 is not a product folder",
      "1111_2222/product.ini: unknown section [cookie]",
      "1111_2222/product.ini: [fault] mode = often: expected none, http-status, post-redirect, "
      "invalid-xml, missing-status or error",
      "1111_2222/en/messages.xml: the id \"a\" is used twice",
      "1111_2222/en/messages.xml: the download /content/none.png has no file in content/",
      "1111_2222/en/messages.xml: a download needs both url and localpath",
      "1111_2222/en/messages.xml: content at \"a.html\" has neither inline text nor a download "
      "of that localpath",
      "1111_2222/en/messages.xml: content at \"../up.html\" leaves the cache folder",
      "1111_2222/fr: no messages.xml",
      "nounderscore: a product folder is named <license>_<source>",
      "nounderscore: no language folder",
  };
  for (const std::string& expected : kExpected) {
    EXPECT_NE(std::find(problems.begin(), problems.end(), expected), problems.end())
        << "missing: " << expected;
  }
  auto broken_preload = std::find_if(problems.begin(), problems.end(), [](const std::string& p) {
    return p.rfind("1111_2222/en/preload.xml: ", 0) == 0;
  });
  EXPECT_NE(broken_preload, problems.end());
  // Expects every listed line plus the one preload problem; the count rules out any extra report.
  EXPECT_EQ(problems.size(), kExpected.size() + 1) << ::testing::PrintToString(problems);
}

TEST(CatalogContentFileTest, OnlyPathsBelowTheContentFolderAreFiles) {
  Catalog catalog("/srv/catalog");
  // ContentFile joins a relative path under <root>/content.
  EXPECT_EQ(catalog.ContentFile("a/b.html"), std::filesystem::path("/srv/catalog/content/a/b.html"));
  EXPECT_EQ(catalog.ContentFile("b.html"), std::filesystem::path("/srv/catalog/content/b.html"));
  // Any path that is empty or absolute, has a . or .. or empty part, ends in a slash or holds a
  // backslash maps to an empty path. So does any path when the catalog has no root.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a/", "a\\b",
                          ".", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(catalog.ContentFile(bad).empty());
  }
  EXPECT_TRUE(Catalog({}).ContentFile("b.html").empty());
}

TEST(EmptyCatalogTest, EveryProductIsUnknown) {
  Catalog catalog({});
  // An empty catalog finds no product: the view has no product folder and no messages. It also has
  // no error, so an unknown product is not a fault, and checking such a catalog lists nothing.
  tavserver::ProductView view = catalog.Find(L"1111", L"2222", L"en");
  EXPECT_TRUE(view.product_folder.empty());
  EXPECT_TRUE(view.error.empty());
  EXPECT_FALSE(view.messages);
  EXPECT_EQ(tavserver::CheckCatalog(catalog), Strings{});
}

}  // namespace
}  // namespace MRTTAV::testing
