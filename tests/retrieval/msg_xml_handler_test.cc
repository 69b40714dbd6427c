// CMsgXMLHandler over real files below TAV_ROOT: paths, buffers, loading and the
// message queries.
#include "framework/retrieval/msg_xml_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tav/platform/text.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

// Collects each message's id in list order, so comparisons check order as well as membership.
std::vector<std::wstring> Ids(const MessageList& list) {
  std::vector<std::wstring> ids;
  for (XmlNode message : list) ids.push_back(message.GetAttribute(L"id"));
  return ids;
}

// A parse failure is reported as a test failure that prints the text. The document is still
// returned, so the calling test keeps running.
XmlDocument Parse(const std::string& xml) {
  XmlDocument document;
  EXPECT_TRUE(document.LoadXmlUtf8(xml).ok()) << xml;
  return document;
}

// GetContentPath joins folder and relative path with exactly one slash and turns backslashes into
// slashes. For example, "/c/Messages/" plus "page.htm" gives "/c/Messages/page.htm". The result is
// empty when no folder is set, or when the relative path holds a ".." part, is absolute or carries
// a drive.
TEST(MsgXmlHandlerPaths, ContentPathJoinsWithOneSlash) {
  struct Case {
    const char* name;
    const wchar_t* folder;
    const wchar_t* relative;
    const wchar_t* want;
  } const kCases[] = {
      {"sub-folder with forward slash", L"/c/Messages", L"sub/page.htm", L"/c/Messages/sub/page.htm"},
      {"backslashes become slashes", L"/c/Messages", L"sub\\page.htm", L"/c/Messages/sub/page.htm"},
      {"folder ending in a slash", L"/c/Messages/", L"page.htm", L"/c/Messages/page.htm"},
      {"empty relative path", L"/c/Messages", L"", L"/c/Messages"},
      {"parent part refused", L"/c/Messages", L"../Workflow/x.htm", L""},
      {"parent part with backslashes refused", L"/c/Messages", L"a\\..\\..\\x.htm", L""},
      {"absolute path refused", L"/c/Messages", L"/etc/passwd", L""},
      {"drive refused", L"/c/Messages", L"C:\\x.htm", L""},
      {"no folder set", L"", L"page.htm", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh handler per row, so no folder set by one case carries into the next.
    CMsgXMLHandler handler;
    handler.SetFolder(row.folder);
    EXPECT_EQ(handler.GetContentPath(row.relative), row.want);
  }
  CMsgXMLHandler handler;
  handler.SetFolder(L"/c/Messages");
  // The messages file is Messages.xml directly inside the folder.
  EXPECT_EQ(handler.GetMessagesFilePath(), L"/c/Messages/Messages.xml");
}

// GetFolder always hands back the folder length without its terminator in capacity, 4 for "/abc".
// It copies only when capacity exceeds that length: 5 fits "/abc" plus the terminator, while 4
// fails and leaves the buffer as it was.
TEST(MsgXmlHandlerPaths, GetFolderCopiesWhenShorterThanTheCapacity) {
  CMsgXMLHandler handler;
  handler.SetFolder(L"/abc");  // 4 characters
  struct Case {
    const char* name;
    bool with_buffer;
    size_t capacity;
    bool want_result;
  } const kCases[] = {
      {"size query", false, 0, true},
      {"room for the terminator", true, 5, true},
      {"no room for the terminator", true, 4, false},
      {"far too small", true, 1, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Pre-filled, so a failed call can be shown to leave the buffer unchanged.
    wchar_t buffer[16] = L"untouched";
    size_t capacity = row.capacity;
    // A null buffer is a pure size query, which succeeds and only reports the length.
    EXPECT_EQ(handler.GetFolder(row.with_buffer ? buffer : nullptr, capacity), row.want_result);
    EXPECT_EQ(capacity, 4u);
    if (row.with_buffer) {
      EXPECT_STREQ(buffer, row.want_result ? L"/abc" : L"untouched");
    }
  }
}

// Each test gets a handler pointed at cache/Messages under the temporary root. No messages file
// exists until WriteMessages writes one.
class MsgXmlHandlerTest : public TempRootTest {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "cache" / "Messages";
    handler_.SetFolder(folder_.wstring());
  }
  void WriteMessages(const std::string& xml) { WriteFileBytes(folder_ / "Messages.xml", xml); }

  std::filesystem::path folder_;
  CMsgXMLHandler handler_;
};

TEST_F(MsgXmlHandlerTest, MissingFileIsLoggedAndTheHeldDocumentStays) {
  LevelTwoLog log(root_);
  // With no file, LoadDocument returns null and logs the full path at level two.
  EXPECT_EQ(handler_.LoadDocument(), nullptr);
  const std::string missing = "Error, file could not be found: " + (folder_ / "Messages.xml").string();
  EXPECT_NE(log.Text().find(missing), std::string::npos) << log.Text();

  WriteMessages("<messages><message id=\"a\"/></messages>");
  ASSERT_TRUE(handler_.MessagesFileExists());
  XmlDocument* held = handler_.LoadDocument();
  ASSERT_NE(held, nullptr);
  std::filesystem::remove(folder_ / "Messages.xml");
  // Deleting the file after a successful load does not drop the held document. The same pointer
  // comes back, and queries still see message a.
  EXPECT_EQ(handler_.LoadDocument(), held);
  EXPECT_EQ(Ids(handler_.GetMessagesByType(L"", false, nullptr, L"")), std::vector<std::wstring>{L"a"});

  // A changed file is read into the same document.
  WriteMessages("<messages><message id=\"b\"/></messages>");
  // A changed file is re-read into the same object, so the pointer stays the same while the
  // content becomes b.
  EXPECT_EQ(handler_.LoadDocument(), held);
  EXPECT_EQ(Ids(handler_.GetMessagesByType(L"", false, nullptr, L"")), std::vector<std::wstring>{L"b"});
}

TEST_F(MsgXmlHandlerTest, InvalidFileLeavesTheHeldDocumentEmpty) {
  WriteMessages("<messages><message id=\"a\"/></messages>");
  ASSERT_NE(handler_.LoadDocument(), nullptr);
  WriteMessages("<messages><message");
  // A malformed file still returns the held pointer, but the document now has no root, so every
  // query comes back empty.
  XmlDocument* held = handler_.LoadDocument();
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->Root());
  EXPECT_TRUE(handler_.GetMessagesByType(L"", false, nullptr, L"").empty());
}

TEST_F(MsgXmlHandlerTest, QueriesLoadTheDocumentWhenNoneIsHeld) {
  WriteMessages(
      "<messages><message id=\"a\" type=\"Update\"/><message id=\"b\" type=\"Info\"/>"
      "<message id=\"c\" type=\"Update\"/></messages>");
  // Queries load lazily. No document is held until the first query with a null document pointer
  // reads Messages.xml from the folder.
  EXPECT_EQ(handler_.GetDocument(), nullptr);
  // Matches keep document order: a and then c, skipping b of type Info.
  EXPECT_EQ(Ids(handler_.GetMessagesByType(L"Update", false, nullptr, L"")),
            (std::vector<std::wstring>{L"a", L"c"}));
  EXPECT_NE(handler_.GetDocument(), nullptr);
}

// With a type, the query path starts at the root element. A message nested under <multipart> is
// therefore missed, while an empty type searches the whole document and finds u.
TEST(MsgXmlHandlerQueries, TypedQueryStartsAtTheRoot) {
  CMsgXMLHandler handler;
  XmlDocument wrapped =
      Parse("<multipart><messages><message id=\"u\" type=\"Update\"/></messages></multipart>");
  EXPECT_TRUE(handler.GetMessagesByType(L"Update", false, &wrapped, L"").empty());
  // Without a type the path searches the whole document.
  EXPECT_EQ(Ids(handler.GetMessagesByType(L"", false, &wrapped, L"")), std::vector<std::wstring>{L"u"});
}

// With filtering on, the query drops the messages named expired and future by their time bounds,
// and the ones whose validity or visibility condition fails. It keeps messages without contexts
// plus those naming the requested context. Context "a" gives plain and in-a. An empty context
// gives only plain, so a message that lists contexts needs a match.
TEST(MsgXmlHandlerQueries, FilteredQueryKeepsValidVisibleMatchingMessages) {
  CMsgXMLHandler handler;
  XmlDocument document = Parse(
      "<messages>"
      "<message id=\"plain\" type=\"T\"/>"
      "<message id=\"expired\" type=\"T\" valid-to=\"1000000000\"/>"
      "<message id=\"future\" type=\"T\" valid-from=\"9999999999\"/>"
      "<message id=\"invalid\" type=\"T\" validity=\"/ProductManifest/nothing\"/>"
      "<message id=\"hidden\" type=\"T\" visibility=\"/ProductManifest/nothing\"/>"
      "<message id=\"in-a\" type=\"T\"><contexts><context id=\"a\"/></contexts></message>"
      "<message id=\"in-b\" type=\"T\"><contexts><context id=\"b\"/></contexts></message>"
      "<message id=\"other\" type=\"U\"/>"
      "</messages>");
  EXPECT_EQ(Ids(handler.GetMessagesByType(L"T", true, &document, L"a")),
            (std::vector<std::wstring>{L"plain", L"in-a"}));
  EXPECT_EQ(Ids(handler.GetMessagesByType(L"T", true, &document, L"")),
            std::vector<std::wstring>{L"plain"});
  // Unfiltered with contexts: only the context filter applies.
  EXPECT_EQ(Ids(handler.GetMessagesByType(L"T", false, &document, L"b")),
            (std::vector<std::wstring>{L"plain", L"expired", L"future", L"invalid", L"hidden", L"in-b"}));
  // The copies outlive the query and leave the document alone.
  MessageList copies = handler.GetMessagesByType(L"T", true, &document, L"a");
  // The result owns a document separate from the source. The source still holds all 8 messages, so
  // selecting removed nothing from it.
  ASSERT_NE(copies.document(), nullptr);
  EXPECT_NE(copies.document(), &document);
  EXPECT_EQ(document.SelectNodes(L"//message").size(), 8u);
}

// SelectByAttribute keeps the order of the list it is given: reversed here, so 3 comes before 1.
// It compares values case-sensitively, so 4 with "X" is left out. It skips messages without the
// attribute, and an empty wanted value matches nothing.
TEST(MsgXmlHandlerQueries, SelectByAttributeKeepsTheListOrder) {
  CMsgXMLHandler handler;
  XmlDocument document = Parse(
      "<messages><message id=\"1\" kind=\"x\"/><message id=\"2\" kind=\"y\"/>"
      "<message id=\"3\" kind=\"x\"/><message id=\"4\" kind=\"X\"/><message id=\"5\"/></messages>");
  std::vector<XmlNode> reversed = document.SelectNodes(L"//message").nodes();
  std::reverse(reversed.begin(), reversed.end());
  MessageList selected = handler.SelectByAttribute(XmlNodeList(reversed), L"kind", L"x");
  EXPECT_EQ(Ids(selected), (std::vector<std::wstring>{L"3", L"1"}));
  EXPECT_EQ(Ids(handler.SelectByAttribute(XmlNodeList(reversed), L"kind", L"")),
            std::vector<std::wstring>{});
}

// Unlike GetFolder, the capacity reported here counts the terminator: "d/detail.htm" is 12
// characters and reports 13. A copy needs capacity of at least that figure, so 13 succeeds and 12
// fails. Capacity 0 with a buffer, or no buffer at all, is a size query that succeeds without
// copying. A missing content or attribute fails and leaves capacity as passed.
TEST(MsgXmlHandlerContent, ContentAttributeCapacityRules) {
  CMsgXMLHandler handler;
  XmlDocument document = Parse(
      "<messages><message id=\"m\"><contents>"
      "<content type=\"body\" width=\"300\"/>"
      "<content type=\"detail\" localpath=\"d/detail.htm\"/>"
      "</contents></message></messages>");
  XmlNode message = document.SelectSingleNode(L"//message");
  struct Case {
    const char* name;
    const wchar_t* type;
    const wchar_t* attribute;
    size_t capacity;
    bool with_buffer;
    bool want_result;
    size_t want_capacity;
    const wchar_t* want_buffer;
  } const kCases[] = {
      {"size query", L"detail", L"localpath", 0, true, true, 13, L"-"},
      {"exact room", L"detail", L"localpath", 13, true, true, 13, L"d/detail.htm"},
      {"room without buffer", L"detail", L"localpath", 20, false, true, 13, L"-"},
      {"one short", L"detail", L"localpath", 12, true, false, 13, L"-"},
      {"missing attribute", L"body", L"localpath", 7, true, false, 7, L"-"},
      {"missing content", L"summary", L"width", 7, true, false, 7, L"-"},
      {"other attribute", L"body", L"width", 4, true, true, 4, L"300"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    wchar_t buffer[32] = L"-";
    size_t capacity = row.capacity;
    EXPECT_EQ(handler.GetContentAttribute(message, row.type, row.attribute,
                                          row.with_buffer ? buffer : nullptr, capacity),
              row.want_result);
    EXPECT_EQ(capacity, row.want_capacity);
    // The buffer stays "-" whenever nothing is copied, including successful size queries.
    EXPECT_STREQ(buffer, row.want_buffer);
  }
}

// The display content is the body when the body has a localpath, otherwise the detail when it has
// one. Otherwise the type is empty and attribute lookups fail.
TEST(MsgXmlHandlerContent, DisplayContentPrefersABodyWithALocalPath) {
  CMsgXMLHandler handler;
  XmlDocument document = Parse(
      "<messages>"
      "<message id=\"both\"><contents><content type=\"detail\" localpath=\"d.htm\" width=\"2\"/>"
      "<content type=\"body\" localpath=\"b.htm\" width=\"1\"/></contents></message>"
      "<message id=\"detail\"><contents><content type=\"body\" width=\"1\">inline</content>"
      "<content type=\"detail\" localpath=\"d.htm\" width=\"2\"/></contents></message>"
      "<message id=\"none\"><contents><content type=\"body\" width=\"1\"/></contents></message>"
      "</messages>");
  struct Case {
    const char* name;
    const wchar_t* xpath;
    const wchar_t* want_type;
    const wchar_t* want_width;  // null: no display content
  } const kCases[] = {
      {"body with local path", L"//message[@id='both']", L"body", L"1"},
      {"body without local path", L"//message[@id='detail']", L"detail", L"2"},
      {"no local path at all", L"//message[@id='none']", L"", nullptr},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    XmlNode message = document.SelectSingleNode(row.xpath);
    EXPECT_EQ(handler.GetDisplayContentType(message), row.want_type);
    wchar_t buffer[8] = L"";
    // Eight characters are plenty for the one-digit widths used here.
    size_t capacity = 8;
    EXPECT_EQ(handler.GetDisplayContentAttribute(message, L"width", buffer, capacity),
              row.want_width != nullptr);
    if (row.want_width != nullptr) {
      EXPECT_STREQ(buffer, row.want_width);
    }
  }
}

TEST(MsgXmlHandlerFilter, ConditionDocumentsReachTheFilter) {
  CMsgXMLHandler handler;
  XmlDocument document =
      Parse("<messages><message id=\"m\" validity=\"/ProductManifest[@id='P1']\"/></messages>");
  XmlNode message = document.SelectSingleNode(L"//message");
  // The validity XPath is evaluated against the product manifest the handler was given. Before
  // SetProductManifest the check for id P1 fails; after it, the check holds.
  EXPECT_FALSE(handler.GetFilter().IsValid(message));
  EXPECT_TRUE(handler.SetProductManifest(L"<ProductManifest id=\"P1\"/>"));
  EXPECT_TRUE(handler.GetFilter().IsValid(message));
  // The system info XML is accepted, and the online flag and server URL read back exactly as set.
  EXPECT_TRUE(handler.SetSystemInfo(L"<systeminfo online=\"false\"/>"));
  handler.SetOnline(true);
  EXPECT_TRUE(handler.IsOnline());
  handler.SetServerURL(L"http://127.0.0.1/servlet/MessageCenterServer");
  EXPECT_EQ(handler.GetServerURL(), L"http://127.0.0.1/servlet/MessageCenterServer");
}

}  // namespace
}  // namespace MRTTAV::testing
