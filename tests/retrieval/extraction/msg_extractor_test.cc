// CMsgExtractor on version-1 responses: versions and status errors, the merge
// rules, pruning, inline content, update mode and seeding, all on real files
// below TAV_ROOT.
#include "framework/retrieval/extraction/msg_extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tav/registry.h"
#include "tests/support/level_two_log.h"
#include "tests/retrieval/extraction/extraction_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

using ExtractorTest = StoreTest;

// Body of a successful version-1 response: the message elements, then a messagelist whose
// comma-separated ids decide which stored messages survive.
std::string Ok(const std::string& messages, const std::string& ids) {
  return "<messages>" + messages + "</messages><messagelist ids=\"" + ids + "\"/>";
}

// A response with no version attribute is handled as version 1 and its document is saved.
TEST_F(ExtractorTest, ResponseWithoutVersionIsVersionOne) {
  EXPECT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("a", 1), "a"))), CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "a");
  // The document the extractor creates starts with the XML declaration.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "Messages.xml").rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
}

// Each row is one way a response is rejected. A non-numeric version is reported as version 0.
// Error text is trimmed, and when the body starts with an element, that element's text is used. A
// status of "OK" with no messages element is still rejected. A preload_messages response fed to a
// normal extraction lacks the status this extraction looks for.
TEST_F(ExtractorTest, VersionAndStatusErrors) {
  const std::string messages = Ok(StoreTest::Message("a", 1), "a");
  struct Case {
    const char* name;
    std::string response;
    CMsgStatus want;
  } const kCases[] = {
      {"unknown version", Response("version=\"7\" status=\"ok\"", messages), {4, L"response version: 7"}},
      {"version not a number", Response("version=\"x\" status=\"ok\"", messages), {4, L"response version: 0"}},
      {"no status", Response("version=\"1\"", messages),
       {5, L"Status attribute not present in the message response"}},
      {"error with padded text", Response("status=\"error\"", "   Server is busy \n "), {5, L"Server is busy"}},
      {"error with an element first", Response("status=\"failed\"", "<why> no licence </why>"),
       {5, L"no licence"}},
      {"error without text", Response("status=\"error\"", ""), {5, L""}},
      {"ok without messages", Response("status=\"OK\"", "<messagelist ids=\"a\"/>"),
       {5, L"No Messages in the response"}},
      {"status of the other response type", Response("status=\"ok\"", messages, "preload_messages"),
       {5, L"Status attribute not present in the message response"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The folder is cleared per row, so a document saved by an earlier row cannot satisfy or spoil
    // the check below.
    fs::remove_all(MessagesFolder());
    EXPECT_EQ(Extract(row.response), row.want);
    // Every failing row must leave no Messages.xml behind.
    if (!row.want.IsSuccess()) {
      EXPECT_FALSE(fs::exists(MessagesFolder() / "Messages.xml"));
    }
  }
}

// The Launches counter under msgsys stays at 5 after a response with an error status. It drops to
// 0 only after a successful one, even when that response has no messages and an empty ids list.
TEST_F(ExtractorTest, AnsweredRetrievalResetsTheLaunchCounter) {
  const WStringEx key = WStringEx(kProductKey) + L"\\msgsys";
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, key, L"Launches", 5));
  EXPECT_EQ(Extract(Response("status=\"error\"", "busy")).GetCode(), 5);
  uint32_t launches = 0;
  ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, key, L"Launches", launches));
  EXPECT_EQ(launches, 5u);
  EXPECT_EQ(Extract(Response("status=\"ok\"", Ok("", ""))), CMsgStatus(0));
  ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, key, L"Launches", launches));
  EXPECT_EQ(launches, 0u);
}

// Only the condition attributes, validity and visibility, get their tokens replaced (here License
// becomes L1 and LangCode becomes EN). The title keeps the literal `<License>` once the XML
// escapes are decoded.
TEST_F(ExtractorTest, TokensInConditionsAreReplacedBeforeStoring) {
  EXPECT_EQ(Extract(Response(
                "status=\"ok\"",
                Ok(StoreTest::Message("a", 1,
                                      "validity=\"/ProductManifest[@l='&lt;License&gt;']\" "
                                      "visibility=\"/userinfo[@lang='&lt;LangCode&gt;']\" "
                                      "title=\"&lt;License&gt;\""),
                   "a"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredAttribute("a", "validity"), "/ProductManifest[@l='L1']");
  EXPECT_EQ(StoredAttribute("a", "visibility"), "/userinfo[@lang='EN']");
  EXPECT_EQ(StoredAttribute("a", "title"), "<License>");  // not a condition
}

// The response's copy of m replaces the stored one only when its modified-timestamp is strictly
// greater than the stored 100. A missing or non-numeric timestamp is read as 0, so it never wins.
TEST_F(ExtractorTest, NewerTimestampReplacesTheStoredMessage) {
  struct Case {
    const char* name;
    std::string timestamp_attribute;
    bool replaced;
  } const kCases[] = {
      {"greater", "modified-timestamp=\"101\"", true},
      {"equal", "modified-timestamp=\"100\"", false},
      {"smaller", "modified-timestamp=\"99\"", false},
      {"missing counts as 0", "", false},
      {"not a number counts as 0", "modified-timestamp=\"new\"", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(MessagesFolder());
    const std::string content = "<contents><content type=\"body\" localpath=\"m.htm\">";
    // The first extraction stores m at timestamp 100 with the body "stored body".
    ASSERT_EQ(Extract(Response("status=\"ok\"",
                               Ok(StoreTest::Message("m", 100, "title=\"stored\"",
                                                     content + "stored body</content></contents>"),
                                  "m"))),
              CMsgStatus(0));
    ASSERT_EQ(Extract(Response("status=\"ok\"",
                               Ok("<message id=\"m\" " + row.timestamp_attribute +
                                      " title=\"response\">" + content +
                                      "response body</content></contents></message>",
                                  "m"))),
              CMsgStatus(0));
    EXPECT_EQ(StoredAttribute("m", "title"), row.replaced ? "response" : "stored");
    // The content file follows the winning message. When the response loses, its body is never
    // written over m.htm.
    EXPECT_EQ(ReadFileBytes(MessagesFolder() / "m.htm"), row.replaced ? "response body" : "stored body");
    EXPECT_EQ(StoredMessageIds(), "m");
  }
}

// The second save must produce a new file rather than rewrite the old one. A hard link taken
// before the save keeps the old bytes, and the folder holds no leftover file.
TEST_F(ExtractorTest, StoredDocumentIsReplacedWholeNeverRewrittenInPlace) {
  ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("a", 1), "a,b"))), CMsgStatus(0));
  const fs::path file = MessagesFolder() / "Messages.xml";
  const fs::path reader = root_.path() / "reader.xml";  // a reader holding the old file
  // A hard link shares the file's data, so an in-place write would also change what reader.xml
  // shows.
  fs::create_hard_link(file, reader);
  const std::string before = ReadFileBytes(file);
  ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("b", 1), "a,b"))), CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "a,b");
  EXPECT_EQ(ReadFileBytes(reader), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(MessagesFolder())) {
    names.push_back(entry.path().filename().string());
  }
  // Exactly one entry is left, so any temporary or backup file created while saving has been
  // removed.
  EXPECT_EQ(names, std::vector<std::string>{"Messages.xml"});
}

// The first document is saved as received, including the message labelled expired. On the next
// merge the stored expired message is dropped and new is appended after old.
TEST_F(ExtractorTest, MergeAppendsNewMessagesAndDropsInvalidOnes) {
  ASSERT_EQ(Extract(Response("status=\"ok\"",
                             Ok(StoreTest::Message("old", 1) +
                                    StoreTest::Message("expired", 1, "valid-to=\"1000000000\""),
                                "old,expired,new"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "old,expired");  // a first document is saved as it came
  ASSERT_EQ(Extract(Response("status=\"ok\"",
                             Ok(StoreTest::Message("new", 1), "old,expired,new"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "old,new");
}

TEST_F(ExtractorTest, RenewedMessageGetsItsContent) {
  // The stored message has expired; the server sends it again with a new end.
  ASSERT_EQ(Extract(Response("status=\"ok\"",
                             Ok(StoreTest::Message("r", 1), "r"))),
            CMsgStatus(0));
  const fs::path file = MessagesFolder() / "Messages.xml";
  std::string stored = ReadFileBytes(file);
  // A zero-length replace inserts a valid-to attribute just before modified-timestamp, so the
  // stored r is expired before the next extraction.
  stored.replace(stored.find("modified-timestamp"), 0, "valid-to=\"1000000000\" ");
  WriteFileBytes(file, stored);
  ASSERT_EQ(Extract(Response(
                "status=\"ok\"",
                Ok(StoreTest::Message("r", 2, "valid-to=\"4000000000\"",
                                      "<contents><content type=\"body\" localpath=\"r.htm\">renewed"
                                      "</content></contents>"),
                   "r"))),
            CMsgStatus(0));
  // The response's r has timestamp 2, above the stored 1, so it replaces the expired one. Its
  // later valid-to is stored and its body written.
  EXPECT_EQ(StoredAttribute("r", "valid-to"), "4000000000");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "r.htm"), "renewed");
}

// Pruning keeps only the listed ids and the last copy of each duplicated id, in stored order, with
// new messages appended. With no messagelist, even the response's own c is dropped. Spaces around
// listed ids are ignored. A version-2 redirect with an empty list succeeds and empties the store.
TEST_F(ExtractorTest, PruningKeepsListedIdsAndTheLastOfEachId) {
  struct Case {
    const char* name;
    std::string stored;  // messages of an existing Messages.xml
    std::string response;
    std::string want_ids;
    std::string want_a;  // attribute n of the stored "a"
  } const kCases[] = {
      {"duplicate id keeps the later", "<message id=\"a\" n=\"first\"/><message id=\"b\"/><message id=\"a\" n=\"second\"/>",
       Response("status=\"ok\"", Ok("", "a,b")), "b,a", "second"},
      {"no messagelist empties the document", "<message id=\"a\" n=\"1\"/>",
       Response("status=\"ok\"", "<messages>" + StoreTest::Message("c", 1) + "</messages>"), "", "<none>"},
      {"unlisted ids go", "<message id=\"a\" n=\"1\"/><message id=\"b\"/>",
       Response("status=\"ok\"", Ok(StoreTest::Message("c", 1), " c , a ")), "a,c", "1"},
      {"empty redirect list", "<message id=\"a\" n=\"1\"/>",
       Response("version=\"2\" status=\"Redirect\"", "<redirects/>"), "", "<none>"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(MessagesFolder());
    WriteFileBytes(MessagesFolder() / "Messages.xml", "<messages>" + row.stored + "</messages>");
    EXPECT_EQ(Extract(row.response), CMsgStatus(0));
    EXPECT_EQ(StoredMessageIds(), row.want_ids);
    EXPECT_EQ(StoredAttribute("a", "n"), row.want_a);
  }
}

// A version-3 redirect response without a redirects element fails with code 5 and leaves the
// stored document as it was.
TEST_F(ExtractorTest, RedirectWithoutRedirectListFails) {
  WriteFileBytes(MessagesFolder() / "Messages.xml", "<messages><message id=\"a\"/></messages>");
  EXPECT_EQ(Extract(Response("version=\"3\" status=\"redirect\"", "")),
            CMsgStatus(5, L"URL redirect was not found"));
  EXPECT_EQ(StoredMessageIds(), "a");
}

// Each content with a localpath is written to that path under the messages folder as UTF-8,
// escaped markup decoded, and is emptied in the stored document. Empty content writes no file.
// Content without a localpath keeps its text inline.
TEST_F(ExtractorTest, InlineContentIsWrittenAsUtf8AndEmptied) {
  const std::string contents =
      "<contents>"
      "<content type=\"body\" localpath=\"sub/page.htm\">Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC</content>"
      "<content type=\"detail\" localpath=\"sub\\deeper\\detail.htm\">&lt;b&gt;detail&lt;/b&gt;</content>"
      "<content type=\"empty\" localpath=\"none.htm\"></content>"
      "<content type=\"inline\">stays inline</content>"
      "</contents>";
  ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("c", 1, "", contents), "c"))),
            CMsgStatus(0));
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "sub" / "page.htm"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "sub" / "deeper" / "detail.htm"), "<b>detail</b>");
  EXPECT_FALSE(fs::exists(MessagesFolder() / "none.htm"));
  XmlDocument stored = Stored(MessagesFolder() / "Messages.xml");
  EXPECT_EQ(stored.SelectSingleNode(L"//content[@type='body']").Text(), L"");
  EXPECT_EQ(stored.SelectSingleNode(L"//content[@type='detail']").Text(), L"");
  EXPECT_EQ(stored.SelectSingleNode(L"//content[@type='inline']").Text(), L"stays inline");
}

// The four paths leave the folder by a parent step, an absolute path, a backslash path climbing
// two levels out of sub, and a drive letter. Each is refused and logged, but both messages are
// still stored.
TEST_F(ExtractorTest, LocalPathsLeavingTheFolderAreRefused) {
  LevelTwoLog log(root_);
  const char* const kEscapes[] = {"../escape.htm", "/abs.htm", "sub\\..\\..\\up.htm", "C:\\drive.htm"};
  std::string contents = "<contents>";
  for (const char* path : kEscapes) {
    contents += "<content type=\"x\" localpath=\"" + std::string(path) + "\">evil</content>";
  }
  contents += "</contents>";
  EXPECT_EQ(Extract(Response("status=\"ok\"",
                             Ok(StoreTest::Message("evil", 1, "", contents) +
                                    StoreTest::Message("fine", 1, "",
                                                       "<contents><content type=\"body\" localpath=\"fine.htm\">"
                                                       "good</content></contents>"),
                                "evil,fine"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "evil,fine");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "fine.htm"), "good");
  std::vector<std::string> written;
  // The whole root is scanned, so any .htm written anywhere besides fine.htm would show up here.
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    if (entry.path().extension() == ".htm") written.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{"fine.htm"});
  for (const char* path : kEscapes) {
    EXPECT_NE(log.Text().find("Error, local path outside the message folder refused: " + std::string(path)),
              std::string::npos)
        << path;
  }
}

// A directory sitting at blocked.htm makes that content write fail. The result is code 5 and names
// the file and the system's reason. The other message's content is still written, but no
// Messages.xml is saved.
TEST_F(ExtractorTest, ContentThatCannotBeWrittenFailsWithoutSaving) {
  fs::create_directories(MessagesFolder() / "blocked.htm");
  const std::string messages =
      StoreTest::Message("a", 1, "", "<contents><content type=\"body\" localpath=\"blocked.htm\">x</content></contents>") +
      StoreTest::Message("b", 1, "", "<contents><content type=\"body\" localpath=\"other.htm\">y</content></contents>");
  const CMsgStatus status = Extract(Response("status=\"ok\"", Ok(messages, "a,b")));
  EXPECT_EQ(status.GetCode(), 5);
  // The detail names the file and the system's reason.
  EXPECT_NE(status.GetText().ToUtf8().find("blocked.htm: Is a directory"), std::string::npos)
      << status.GetText().ToUtf8();
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "other.htm"), "y");
  EXPECT_FALSE(fs::exists(MessagesFolder() / "Messages.xml"));
}

// The same failure during a merge leaves the existing Messages.xml byte-for-byte unchanged.
TEST_F(ExtractorTest, ContentThatCannotBeWrittenFailsTheMergeWithoutSaving) {
  WriteFileBytes(MessagesFolder() / "Messages.xml", "<messages><message id=\"s\"/></messages>");
  const std::string before = ReadFileBytes(MessagesFolder() / "Messages.xml");
  fs::create_directories(MessagesFolder() / "blocked.htm");
  const std::string messages =
      StoreTest::Message("a", 1, "", "<contents><content type=\"body\" localpath=\"blocked.htm\">x</content></contents>") +
      StoreTest::Message("b", 1, "", "<contents><content type=\"body\" localpath=\"other.htm\">y</content></contents>");
  const CMsgStatus status = Extract(Response("status=\"ok\"", Ok(messages, "a,b,s")));
  EXPECT_EQ(status.GetCode(), 5);
  EXPECT_NE(status.GetText().ToUtf8().find("blocked.htm: Is a directory"), std::string::npos)
      << status.GetText().ToUtf8();
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "other.htm"), "y");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "Messages.xml"), before);
}

// Content is chosen against the store as it was before the merge: a second
// message with the same id, older than the first but newer than the stored
// one, still brings its content; the merge keeps the newest message.
TEST_F(ExtractorTest, ContentIsChosenAgainstTheStoreBeforeTheMerge) {
  WriteFileBytes(MessagesFolder() / "Messages.xml",
                 "<messages>" + StoreTest::Message("m", 1, "title=\"stored\"") + "</messages>");
  // Builds an m whose title and body text are the same word, so the test can tell which copy
  // supplied the stored message and which supplied the file.
  auto message = [](int64_t timestamp, const std::string& text) {
    return StoreTest::Message("m", timestamp, "title=\"" + text + "\"",
                              "<contents><content type=\"body\" localpath=\"m.htm\">" + text +
                                  "</content></contents>");
  };
  // Both copies (timestamps 3 and 2) are newer than the stored 1, so both bodies are written in
  // order and "two" lands last. The merge keeps the newest message, so the title is "three".
  ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(message(3, "three") + message(2, "two"), "m"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredAttribute("m", "title"), "three");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "m.htm"), "two");
}

// After SetUpdateOnly(1), only messages of type Update that are not already stored are added, and
// their timestamp is set to 0. The new Info b is dropped. The stored a is not replaced even by
// timestamp 9.
TEST_F(ExtractorTest, UpdateModeStoresOnlyNewUpdatesWithTimestampZero) {
  ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("a", 1, "type=\"Info\""), "a"))),
            CMsgStatus(0));
  extractor_.SetUpdateOnly(1);
  ASSERT_EQ(Extract(Response("status=\"ok\"",
                             Ok(StoreTest::Message("u", 50, "type=\"Update\"") +
                                    StoreTest::Message("b", 5, "type=\"Info\"") +
                                    StoreTest::Message("a", 9, "type=\"Info\" title=\"newer\""),
                                "a,u,b"))),
            CMsgStatus(0));
  EXPECT_EQ(StoredMessageIds(), "a,u");
  EXPECT_EQ(StoredAttribute("u", "modified-timestamp"), "0");
  EXPECT_EQ(StoredAttribute("a", "modified-timestamp"), "1");
  EXPECT_EQ(StoredAttribute("a", "title"), "");
}

// When the target cache does not exist yet, the first retrieval starts from the store in the
// preloaded folder or in the other cache, content files included. The source document is left
// unchanged.
TEST_F(ExtractorTest, FirstRetrievalSeedsTheTargetCache) {
  struct Case {
    const char* name;
    fs::path source;  // Messages folder the target is seeded from
  } const kCases[] = {
      {"from the preloaded cache", Folder(storage_.GetPreloadedMessagesFolder())},
      {"from the other cache", MessagesFolder(/*current=*/false)},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Both roots are removed, so each row starts with neither cache present.
    fs::remove_all(root_.path() / "user");
    fs::remove_all(root_.path() / "common");
    WriteFileBytes(row.source / "Messages.xml", "<messages><message id=\"p\"/></messages>");
    WriteFileBytes(row.source / "p.htm", "seeded content");
    ASSERT_EQ(Extract(Response("status=\"ok\"", Ok(StoreTest::Message("n", 1), "p,n"))), CMsgStatus(0));
    EXPECT_EQ(StoredMessageIds(), "p,n");
    EXPECT_EQ(ReadFileBytes(MessagesFolder() / "p.htm"), "seeded content");
    EXPECT_EQ(StoredIds(row.source / "Messages.xml"), "p");
  }
}

// A preloaded extraction writes to the preloaded folder. There, a response without a messagelist
// keeps earlier messages, so p1 and p2 accumulate, and the normal messages folder is never
// created.
TEST_F(ExtractorTest, PreloadedResponseGoesToThePreloadedCacheAndKeepsUnlistedMessages) {
  const fs::path preloaded = Folder(storage_.GetPreloadedMessagesFolder());
  for (const char* id : {"p1", "p2"}) {
    ASSERT_EQ(Extract(Response("status=\"ok\"",
                               "<messages>" + StoreTest::Message(id, 1) + "</messages>",
                               "preload_messages"),
                      /*preloaded=*/true),
              CMsgStatus(0));
  }
  EXPECT_EQ(StoredIds(preloaded / "Messages.xml"), "p1,p2");
  EXPECT_FALSE(fs::exists(MessagesFolder()));
}

// An extractor with no storage or handler set returns code 1 instead of attempting the extraction.
TEST_F(ExtractorTest, MissingStorageOrHandler) {
  CMsgExtractor bare;
  XmlDocument response;
  ASSERT_TRUE(response.LoadXmlUtf8(Response("status=\"ok\"", Ok("", ""))).ok());
  EXPECT_EQ(bare.Extract(response, false, true, false).GetCode(), 1);
}

}  // namespace
}  // namespace MRTTAV::testing
