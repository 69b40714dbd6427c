// Redirected responses and listed downloads, fetched from a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tav/registry.h"
#include "tests/support/level_two_log.h"
#include "tests/retrieval/extraction/extraction_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// Fixture that serves documents from a loopback ContentServer. Each test registers bodies by path,
// points redirect entries at `server_.Url(path)`, and then checks the result, the stored ids and
// which paths were actually requested.
class RedirectTest : public StoreTest {
 protected:
  // The server must be running before any `Put` or `Url` call. A failed start aborts the test,
  // because every redirect below needs a live address.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // The attributes are pasted in verbatim before the closing. For example, `Redirect("/a.xml",
  // "licenseid=\"L2\"")` gives `<redirect url="<server>/a.xml" licenseid="L2"/>`. With no
  // attributes only a harmless extra space remains.
  std::string Redirect(const std::string& path, const std::string& attributes = "") const {
    return "<redirect url=\"" + server_.Url(path) + "\" " + attributes + "/>";
  }
  // Builds a successful response with the given message elements and a messagelist whose
  // comma-separated ids drive the pruning of the stored document.
  static std::string OkResponse(const std::string& messages, const std::string& ids) {
    return Response("status=\"ok\"", "<messages>" + messages + "</messages><messagelist ids=\"" +
                                         ids + "\"/>");
  }

  // Records every requested path in request order, so tests can tell which redirect entries were
  // followed and how often.
  ContentServer server_;
};

// With version 2, every redirect entry is fetched in document order and the fetched documents are
// merged into one store.
TEST_F(RedirectTest, VersionTwoFollowsEachUrl) {
  server_.Put("/r0.xml", OkResponse(StoreTest::Message("a", 1), "a,b"));
  server_.Put("/r1.xml", OkResponse(StoreTest::Message("b", 1), "b"));
  EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                             "<redirects>" + Redirect("/r0.xml") + Redirect("/r1.xml") +
                                 "</redirects>")),
            CMsgStatus(0));
  EXPECT_EQ(server_.RequestedPaths(), (std::vector<std::string>{"/r0.xml", "/r1.xml"}));
  // The ids of both documents are kept.
  EXPECT_EQ(StoredMessageIds(), "a,b");
  // The id lists of the fetched documents are concatenated with duplicates kept: "a,b" from r0
  // plus "b" from r1 gives {a, b, b}. The stored document holds each id only once.
  EXPECT_EQ(extractor_.GetMessageIds(), (WStringList{L"a", L"b", L"b"}));
  // No temporary response file is left behind.
  for (const auto& entry : fs::directory_iterator(root_.path() / "tmp")) {
    // Any file in tmp whose extension is not .txt fails here, so leftover response files under
    // another extension are caught.
    EXPECT_EQ(entry.path().extension().string(), ".txt") << entry.path();
  }
}

// A second storage is registered for another product (license L2, source S2). Only the entry whose
// licenseid and sourceid both match it is fetched. The first entry names L9/S9, which matches no
// product. The third gives only a licenseid.
TEST_F(RedirectTest, VersionThreeFetchesOnlyEntriesOfKnownProducts) {
  FakeProvider other;
  other.Set(kTokenLicense, L"L2");
  other.Set(kTokenSourceID, L"S2");
  other.Set(kTokenLangCode, L"EN");
  WTokenReplacer other_replacer(&other);
  CMessageStorageInfo other_storage;
  other_storage.Initialize(L"Software\\Acme\\Other", other_replacer);
  extractor_.AddStorage(&other_storage);
  // Enabling CommunicationDump under the product key makes the extractor write each fetched
  // response to tmp, which is checked below.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kProductKey, L"CommunicationDump", L"Enabled"));

  const std::string second = OkResponse(
      StoreTest::Message("m", 1, "validity=\"/ProductManifest[@l='&lt;License&gt;']\""), "m");
  server_.Put("/second.xml", second);
  EXPECT_EQ(Extract(Response("version=\"3\" status=\"Redirect\"",
                             "<redirects>" +
                                 Redirect("/first.xml", "licenseid=\"L9\" sourceid=\"S9\"") +
                                 Redirect("/second.xml", "licenseid=\"L2\" sourceid=\"S2\"") +
                                 Redirect("/third.xml", "licenseid=\"L2\"") + "</redirects>")),
            CMsgStatus(0));
  // Only the fully matching entry reached the server. The L9/S9 entry and the entry without a
  // sourceid caused no request.
  EXPECT_EQ(server_.RequestedPaths(), std::vector<std::string>{"/second.xml"});
  // Messages go to the main product's cache; the tokens are the entry's product's.
  EXPECT_EQ(StoredMessageIds(), "m");
  EXPECT_EQ(StoredAttribute("m", "validity"), "/ProductManifest[@l='L2']");
  // The dump is named by the entry's position (1) and holds the fetched bytes unchanged. The
  // skipped entry at position 0 leaves no dump file.
  EXPECT_EQ(ReadFileBytes(root_.path() / "tmp" / "ServerDump2-1.txt"), second);
  EXPECT_FALSE(fs::exists(root_.path() / "tmp" / "ServerDump2-0.txt"));
}

// The result comes from the first redirect entry only. A later error does not turn success into
// failure, and the first entry's messages are still stored.
TEST_F(RedirectTest, OnlyTheFirstEntryDecidesTheResult) {
  server_.Put("/ok.xml", OkResponse(StoreTest::Message("a", 1), "a"));
  server_.Put("/error.xml", Response("status=\"error\"", "later failure"));
  EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                             "<redirects>" + Redirect("/ok.xml") + Redirect("/error.xml") +
                                 "</redirects>")),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "a");
  // Reversed order: the error document is now first, so its status code 5 and its text become the
  // result.
  EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                             "<redirects>" + Redirect("/error.xml") + Redirect("/ok.xml") +
                                 "</redirects>")),
            CMsgStatus(5, L"later failure"));
}

// Each row redirects to one bad target. A path the server has no document for gives code 2. A body
// that is not XML is reported with the same text as a response lacking its status attribute.
TEST_F(RedirectTest, FailedFetchesAndBrokenDocuments) {
  server_.Put("/not-xml.xml", "this is no XML");
  struct Case {
    const char* name;
    std::string path;
    CMsgStatus want;
  } const kCases[] = {
      {"not found", "/missing.xml", CMsgStatus(2)},
      {"not XML", "/not-xml.xml", CMsgStatus(5, L"Status attribute not present in the message response")},
  };
  for (const Case& row : kCases) {
    // SCOPED_TRACE labels any failure with the row's name, because all rows share one loop.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                               "<redirects>" + Redirect(row.path) + "</redirects>")),
              row.want);
  }
}

// level1 to level4 form a chain of three nested redirect documents that ends in an answer.
// /loop.xml redirects to itself forever and must be stopped by the depth limit.
TEST_F(RedirectTest, RedirectsNestAtMostFourDeep) {
  server_.Put("/loop.xml", Response("version=\"2\" status=\"redirect\"",
                                    "<redirects>" + Redirect("/loop.xml") + "</redirects>"));
  server_.Put("/level4.xml", OkResponse(StoreTest::Message("deep", 1), "deep"));
  // Three redirects deep the fourth document may still answer.
  for (int level = 3; level >= 1; --level) {
    server_.Put("/level" + std::to_string(level) + ".xml",
                Response("version=\"2\" status=\"redirect\"",
                         "<redirects>" + Redirect("/level" + std::to_string(level + 1) + ".xml") +
                             "</redirects>"));
  }
  EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                             "<redirects>" + Redirect("/level1.xml") + "</redirects>")),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "deep");

  // Earlier requests are remembered so that only the fetches made for the loop are counted below.
  const size_t before = server_.RequestedPaths().size();
  EXPECT_EQ(Extract(Response("version=\"2\" status=\"redirect\"",
                             "<redirects>" + Redirect("/loop.xml") + "</redirects>")),
            CMsgStatus(5, L"Redirected responses nested more than 4 deep"));
  // The loop is fetched exactly four times before the depth error is returned. The failed
  // extraction leaves the previously stored "deep" untouched.
  EXPECT_EQ(server_.RequestedPaths().size() - before, 4u);
  EXPECT_EQ(StoredMessageIds(), "deep");
}

TEST_F(RedirectTest, ListedDownloadsAreFetchedIntoTheFolder) {
  // Captures the log so the refusal message for the escaping local path can be checked.
  LevelTwoLog log(root_);
  server_.Put("/content/page.htm", "downloaded page");
  server_.Put("/content/shared.css", "shared style");
  // A downloads element placed directly in the messages document, outside any message, is fetched
  // as well.
  const std::string downloads =
      "<downloads><download url=\"" + server_.Url("/content/shared.css") +
      "\" localpath=\"css\\shared.css\"/></downloads>";
  // Message a lists three downloads: a good one into a subfolder, a URL the server cannot serve,
  // and a localpath that climbs out of the messages folder.
  const std::string message = StoreTest::Message(
      "a", 1, "",
      "<downloads><download url=\"" + server_.Url("/content/page.htm") +
          "\" localpath=\"pages/page.htm\"/>"
          "<download url=\"" + server_.Url("/content/missing.htm") + "\" localpath=\"missing.htm\"/>"
          "<download url=\"" + server_.Url("/content/page.htm") + "\" localpath=\"../outside.htm\"/>"
          "</downloads>");
  EXPECT_EQ(Extract(Response("status=\"ok\"",
                             "<messages>" + message + downloads + "</messages><messagelist ids=\"a\"/>")),
            CMsgStatus(0));
  // A forward-slash localpath and a backslash localpath both create the subfolder.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "pages" / "page.htm"), "downloaded page");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "css" / "shared.css"), "shared style");
  // The unservable download leaves no file, and the extraction still returns 0.
  EXPECT_FALSE(fs::exists(MessagesFolder() / "missing.htm"));
  // The escaping entry writes nothing next to the messages folder. Because page.htm is requested
  // only once below, the refused entry is not fetched at all.
  EXPECT_FALSE(fs::exists(MessagesFolder().parent_path() / "outside.htm"));
  // The downloads run side by side: each once, in no particular order.
  std::vector<std::string> requested = server_.RequestedPaths();
  // Downloads may finish in any order, so the paths are sorted before being compared.
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested,
            (std::vector<std::string>{"/content/missing.htm", "/content/page.htm", "/content/shared.css"}));
  EXPECT_NE(log.Text().find("Error, local path outside the message folder refused: ../outside.htm"),
            std::string::npos);

  // A later response's downloads element replaces the stored one.
  const std::string replacement = "<downloads><download url=\"" + server_.Url("/content/page.htm") +
                                  "\" localpath=\"again.htm\"/></downloads>";
  // The second response carries only a downloads element. Its ids list keeps message a alive.
  EXPECT_EQ(Extract(Response("status=\"ok\"",
                             "<messages>" + replacement + "</messages><messagelist ids=\"a\"/>")),
            CMsgStatus(0));
  XmlDocument stored = Stored(MessagesFolder() / "Messages.xml");
  const XmlNodeList listed = stored.SelectNodes(L"/messages/downloads/download");
  // Exactly one download remains, so the new element replaced the stored one instead of being
  // merged with it.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].GetAttribute(L"localpath"), L"again.htm");
}

}  // namespace
}  // namespace MRTTAV::testing
