// Loading, saving and serializing documents, and what parsing refuses to do.
#include "tav/platform/xml_document.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"
#include "tests/platform/xml/loopback_listener.h"

namespace MRTTAV::platform::xml {
namespace {

using MRTTAV::testing::ReadFileBytes;
using MRTTAV::testing::TempRootTest;
using MRTTAV::testing::WriteFileBytes;
namespace fs = std::filesystem;

// Fixture over TempRootTest: every file a test here writes or lists sits directly under
// root_.path(), and PathOf joins a bare name onto it.
class XmlDocumentTest : public TempRootTest {
 protected:
  fs::path PathOf(const std::string& name) const { return root_.path() / name; }
};

// The title mixes characters of two, three and four UTF-8 bytes with the five characters XML must
// escape, so encoding and escaping are both exercised, in an attribute and in element text,
// through a real file.
TEST_F(XmlDocumentTest, SaveAndLoadKeepNonAsciiText) {
  const std::wstring title = L"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600 <&>\"'";
  Document document;
  Node root = document.AppendChild(document.CreateElement(L"messages"));
  Node message = root.AppendChild(document.CreateElement(L"message"));
  ASSERT_TRUE(message.SetAttribute(L"title", title));
  ASSERT_TRUE(message.SetText(title));
  // Asks for a declaration, which the saved bytes and HasXmlDeclaration on the reread document
  // must both show.
  document.SetXmlDeclaration(true);
  const fs::path file = PathOf("m.xml");
  ASSERT_TRUE(document.Save(file.wstring()));

  const std::string bytes = ReadFileBytes(file);
  // The written declaration names utf-8 and is followed by a line break before the root element.
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << bytes;
  // The searched bytes are the title's non-ASCII run encoded as UTF-8, so finding them raw
  // anywhere in the file rules out numeric references.
  EXPECT_NE(bytes.find("\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
            std::string::npos)
      << "non-ASCII text is written as UTF-8, not as character references";

  // A separate Document reads the file back, so nothing can come from the tree that was saved.
  Document reread;
  ASSERT_TRUE(reread.LoadFile(file.wstring()).ok());
  EXPECT_TRUE(reread.HasXmlDeclaration());
  const Node stored = reread.SelectSingleNode(L"/messages/message");
  // Both values must equal the original wide string, so the escaped <&>"' are decoded again on the
  // way in.
  EXPECT_EQ(stored.GetAttribute(L"title"), title);
  EXPECT_EQ(stored.Text(), title);
}

// Characters XML 1.0 does not allow at all are swapped for U+FFFD on output so that the saved file
// parses again; tab, CR and LF are allowed and are kept.
TEST_F(XmlDocumentTest, ValuesXmlCannotHoldAreReplacedSoTheFileReloads) {
  // The literals are split because a \x escape takes every hex digit that follows it, so "\x01b"
  // would be one character; the explicit length 10 counts a, U+0001, b, U+001F, c, U+FFFE, d, tab,
  // CR and LF.
  const std::wstring value(L"a\x01" L"b\x1F" L"c\xFFFE" L"d\t\r\n", 10);
  // Each of the three forbidden characters becomes one U+FFFD, so the expected string keeps the
  // length of 10.
  const std::wstring stored = L"a\uFFFDb\uFFFDc\uFFFDd\t\r\n";
  Document document;
  Node root = document.AppendChild(document.CreateElement(L"r"));
  ASSERT_TRUE(root.SetAttribute(L"v", value));
  ASSERT_TRUE(root.AppendChild(document.CreateElement(L"t")).SetText(value));
  // The same value as processing-instruction data goes through the same replacement; its CR is the
  // one character not kept, as checked below.
  ASSERT_TRUE(root.AppendChild(document.CreateProcessingInstruction(L"pi", value)));
  const fs::path file = PathOf("controls.xml");
  ASSERT_TRUE(document.Save(file.wstring()));
  Document reread;
  // Comparing with a default Status instead of calling ok() makes a failed reload print the whole
  // status.
  ASSERT_EQ(reread.LoadFile(file.wstring()), Status());
  EXPECT_EQ(reread.Root().GetAttribute(L"v"), stored);
  EXPECT_EQ(reread.SelectSingleNode(L"/r/t").Text(), stored);
  // A processing instruction cannot escape a carriage return: it reads back as
  // a line feed, as in any XML.
  EXPECT_EQ(reread.SelectSingleNode(L"/r/processing-instruction('pi')").Text(),
            L"a\uFFFDb\uFFFDc\uFFFDd\t\n");
}

// Load, then save each input: whether the loaded document has a declaration decides whether the
// saved bytes start with one, and the saved declaration always reads version 1.0 and utf-8,
// whatever the input declared.
TEST_F(XmlDocumentTest, DeclarationIsWrittenOnlyWhenTheDocumentHasOne) {
  struct Case {
    const char* name;
    const char* input;
    bool declared;
  };
  // The BOM row checks that a declaration after the UTF-8 byte-order mark is still found; the
  // stylesheet row has a target that only begins with xml and must not count.
  const Case kCases[] = {
      {"declaration", "<?xml version=\"1.0\"?><a/>", true},
      {"declaration with another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", true},
      {"byte-order mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" ?><a/>", true},
      {"no declaration", "<a/>", false},
      {"processing instruction that is no declaration", "<?xml-stylesheet href=\"s\"?><a/>", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // One path serves every row: it is written, loaded, then overwritten by Save, and
    // WriteFileBytes resets it for the next row.
    const fs::path file = PathOf("in.xml");
    WriteFileBytes(file, row.input);
    Document document;
    ASSERT_TRUE(document.LoadFile(file.wstring()).ok());
    EXPECT_EQ(document.HasXmlDeclaration(), row.declared);
    ASSERT_TRUE(document.Save(file.wstring()));
    const std::string saved = ReadFileBytes(file);
    EXPECT_EQ(saved.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"), row.declared)
        << saved;
  }
}

// A processing instruction with target xml, appended first, is taken as the declaration rather
// than kept as an ordinary node: Xml() writes the standard line, without the trailing space of the
// data given.
TEST_F(XmlDocumentTest, AppendedXmlProcessingInstructionBecomesTheDeclaration) {
  Document document;
  Node pi = document.CreateProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\" ");
  ASSERT_TRUE(document.AppendChild(pi));
  ASSERT_TRUE(document.AppendChild(document.CreateElement(L"messages")));
  EXPECT_TRUE(document.HasXmlDeclaration());
  EXPECT_EQ(document.Xml(), L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages/>\n");
  // Any other processing instruction is an ordinary node.
  ASSERT_TRUE(document.AsNode().InsertBefore(
      document.CreateProcessingInstruction(L"note", L"x"), document.Root()));
  EXPECT_EQ(document.Xml(),
            L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?note x?>\n<messages/>\n");
}

// Wide text is decoded already and ignores its declared encoding, while bytes read from a file are
// decoded by their byte-order mark and declaration.
TEST_F(XmlDocumentTest, TextInAnyDeclaredEncodingIsRead) {
  Document document;
  // Wide text is already decoded: its declared encoding does not matter.
  ASSERT_TRUE(document.LoadXml(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u4e2d</a>").ok());
  EXPECT_EQ(document.Root().Text(), L"\u00e9\u4e2d");
  // Bytes in a file follow their declaration.
  const fs::path latin1 = PathOf("latin1.xml");
  // A lone 0xE9 byte before '<' is not valid UTF-8, so this load only succeeds if the ISO-8859-1
  // declaration is honoured.
  WriteFileBytes(latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  ASSERT_TRUE(document.LoadFile(latin1.wstring()).ok());
  EXPECT_EQ(document.Root().Text(), L"\u00e9");
  const fs::path utf16 = PathOf("utf16.xml");
  // FF FE is the UTF-16 little-endian byte-order mark; the loop then writes each code unit low
  // byte first to match it.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>")) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  WriteFileBytes(utf16, bytes);
  // The same Document is reused: this load replaces the Latin-1 tree.
  ASSERT_TRUE(document.LoadFile(utf16.wstring()).ok());
  EXPECT_TRUE(document.HasXmlDeclaration());
  EXPECT_EQ(document.Root().Text(), L"\u00e9");
  // Saving writes UTF-8 whatever the document was read from.
  ASSERT_TRUE(document.Save(utf16.wstring()));
  EXPECT_EQ(ReadFileBytes(utf16), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\xC3\xA9</a>\n");
}

// Each row first loads <old/> so the failed load can be seen to clear it, then loads <new/> with
// the same diagnostic to show that a success resets parser_code to 0.
TEST_F(XmlDocumentTest, FailedLoadsReportWhyAndLeaveAnEmptyDocument) {
  const fs::path broken = PathOf("broken.xml");
  WriteFileBytes(broken, "<a>\n<b></a>");
  const fs::path empty = PathOf("empty.xml");
  WriteFileBytes(empty, "");
  struct Case {
    const char* name;
    fs::path path;
    StatusCode kind;
    int code;  // libxml2's number
  };
  // The missing file and the folder share a parser code but differ in StatusCode; the mismatched
  // tags and the empty file are both kCorrupt with different parser codes.
  const Case kCases[] = {
      {"missing file", PathOf("missing.xml"), StatusCode::kNotFound, 1549},
      {"a folder", root_.path(), StatusCode::kInvalidArgument, 1549},
      {"not well-formed", broken, StatusCode::kCorrupt, 76},
      {"empty file", empty, StatusCode::kCorrupt, 4},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    Document document;
    ASSERT_TRUE(document.LoadXml(L"<old/>").ok());
    ParseDiagnostic where;
    const Status loaded = document.LoadFile(row.path.wstring(), &where);
    EXPECT_EQ(loaded.code(), row.kind) << loaded;
    EXPECT_EQ(where.parser_code, row.code);
    EXPECT_FALSE(loaded.message().empty());
    // A failed load leaves neither the old tree nor a partial one: no root and an empty Xml().
    EXPECT_FALSE(document.Root());
    EXPECT_EQ(document.Xml(), L"");
    EXPECT_EQ(document.LoadXml(L"<new/>", &where), Status());
    EXPECT_EQ(where.parser_code, 0) << "a load that works clears the diagnostic";
  }
  Document document;
  ParseDiagnostic where;
  // The length 7 keeps the embedded NUL that a C-string constructor would stop at, so the path
  // really contains it; the load fails with the same parser code as the missing file.
  EXPECT_FALSE(document.LoadFile(std::wstring(L"a\0b.xml", 7), &where).ok())
      << "no file has that path";
  EXPECT_EQ(where.parser_code, 1549);
  const Status broken_status = document.LoadFile(broken.wstring(), &where);
  EXPECT_EQ(broken_status.code(), StatusCode::kCorrupt);
  // The message is the parser's own text, and where.line is 2 because the newline puts <b> and
  // </a> on the second line.
  EXPECT_EQ(broken_status.message(), "Opening and ending tag mismatch: b line 2 and a");
  EXPECT_EQ(where.line, 2);
  // The diagnostic argument is optional; this call passes none.
  EXPECT_FALSE(document.LoadXml(L"<a><p:b/></a>").ok()) << "an undeclared prefix is an error";
}

// The old file is about 100,000 bytes and the new text seven, so old bytes left after the new text
// would show in the comparison; mode 0640 is set first so that a save ending with other
// permissions would show too.
TEST_F(XmlDocumentTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  const fs::path file = PathOf("kept.xml");
  WriteFileBytes(file, "<old>" + std::string(100000, 'x') + "</old>");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Document document;
  ASSERT_TRUE(document.LoadXml(L"<new/>").ok());
  ASSERT_TRUE(document.Save(file.wstring()));
  EXPECT_EQ(ReadFileBytes(file), "<new/>\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Nothing is left beside it.
  std::vector<std::string> names;
  // Any other file the save left in the folder would appear here as an extra name.
  for (const auto& entry : fs::directory_iterator(root_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kept.xml"});
}

// A file is written as its text is made, in pieces: a document many pieces
// long, with one text longer than a piece, must come back whole.
TEST_F(XmlDocumentTest, LargeDocumentsAreSavedWhole) {
  // 3000 messages, each with an escaped ampersand and an é in an attribute, plus a
  // 200,000-character text, make the output span many write pieces and put one text across
  // several.
  std::wstring text = L"<?xml version='1.0'?><messages>";
  for (int i = 0; i < 3000; ++i) {
    text += L"<message id='m" + std::to_wstring(i) + L"' title='caf\u00e9 &amp; more'><b>x</b></message>";
  }
  text += L"<long>" + std::wstring(200000, L'y') + L"</long></messages>";
  Document document;
  ASSERT_TRUE(document.LoadXml(text).ok());
  const fs::path file = PathOf("large.xml");
  ASSERT_TRUE(document.Save(file.wstring()));
  const std::string saved = ReadFileBytes(file);
  // A file cut short after one of the early pieces would be far below this size.
  EXPECT_GT(saved.size(), 400000u);
  // Single quotes and the bare version in the input come back as double quotes and the utf-8
  // declaration, with line breaks after the declaration, after <messages> and after </long>.
  EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages>\n"));
  EXPECT_TRUE(saved.ends_with("</long>\n</messages>\n"));
  Document reread;
  ASSERT_TRUE(reread.LoadFile(file.wstring()).ok());
  // Comparing the serialized text of the reread and the original covers every message and the long
  // text, not only the two ends.
  EXPECT_EQ(reread.Xml(), document.Xml());
}

// Four targets that cannot be written: a file under folders that do not exist, an existing folder,
// an empty path and a path with an embedded NUL; Save returns false for each.
TEST_F(XmlDocumentTest, SaveFailsWhereNoFileCanBeWritten) {
  Document document;
  ASSERT_TRUE(document.LoadXml(L"<a/>").ok());
  EXPECT_FALSE(document.Save((root_.path() / "no" / "such" / "folder.xml").wstring()));
  EXPECT_FALSE(document.Save(root_.wstr()));  // a folder
  EXPECT_FALSE(document.Save(L""));
  EXPECT_FALSE(document.Save(std::wstring(L"a\0b.xml", 7)));
}

// A node's Xml() is its outer markup: the wm declaration from the ancestor r is added to the
// element, values are escaped, an attribute node gives name="value" and a text node only its text.
TEST_F(XmlDocumentTest, NodeXmlIsTheOuterXmlWithTheNamespacesItNeeds) {
  Document document;
  ASSERT_TRUE(document.LoadXml(
      L"<r xmlns:wm='urn:mirat:tav:workflowmessages'><wm:m wm:name='n' a='&lt;'>t<b/></wm:m></r>").ok());
  const Node m = document.SelectSingleNode(L"//wm:m");
  EXPECT_EQ(m.Xml(),
            L"<wm:m xmlns:wm=\"urn:mirat:tav:workflowmessages\" wm:name=\"n\" a=\"&lt;\">t<b/></wm:m>");
  EXPECT_EQ(m.GetAttributeNode(L"a").Xml(), L"a=\"&lt;\"");
  EXPECT_EQ(m.FirstChild().Xml(), L"t");
  // For the document node, Xml() matches the document's own Xml() exactly.
  EXPECT_EQ(document.AsNode().Xml(), document.Xml());
  Document reread;
  EXPECT_TRUE(reread.LoadXml(m.Xml()).ok()) << "the node's text stands on its own";
}

// Moving a Document carries its tree to the new object: a Node taken before the move reports the
// new owner, and the moved-from object is empty but can load again.
TEST_F(XmlDocumentTest, MovedFromDocumentIsEmptyAndUsable) {
  Document first;
  ASSERT_TRUE(first.LoadXml(L"<a><b/></a>").ok());
  const Node b = first.SelectSingleNode(L"//b");
  Document second = std::move(first);
  EXPECT_EQ(b.OwnerDocument(), &second);
  EXPECT_EQ(second.SelectNodes(L"//b").size(), 1u);
  EXPECT_FALSE(first.Root());  // NOLINT(bugprone-use-after-move): defined as empty
  EXPECT_TRUE(first.LoadXml(L"<c/>").ok());
  EXPECT_EQ(first.Root().Name(), L"c");
}

// --- What parsing refuses ------------------------------------------------------

TEST_F(XmlDocumentTest, ExternalEntitiesAreNeverRead) {
  // Four ways to pull the file in: a general entity by file URL, one by plain path used in an
  // attribute and in content, a parameter entity, and an external DTD subset. A load may succeed
  // or fail; the file's text must not appear either way.
  const fs::path secret = PathOf("secret.txt");
  WriteFileBytes(secret, "TOP-SECRET");
  const std::wstring url = L"file://" + secret.wstring();
  const std::wstring kInputs[] = {
      L"<!DOCTYPE x [<!ENTITY s SYSTEM \"" + url + L"\">]><x>&s;</x>",
      L"<!DOCTYPE x [<!ENTITY s SYSTEM \"" + secret.wstring() + L"\">]><x a=\"&s;\">&s;</x>",
      L"<!DOCTYPE x [<!ENTITY % p SYSTEM \"" + url + L"\"> %p;]><x/>",
      L"<!DOCTYPE x SYSTEM \"" + url + L"\"><x/>",
  };
  for (const std::wstring& input : kInputs) {
    SCOPED_TRACE(std::string(input.begin(), input.end()));
    Document document;
    const bool loaded = document.LoadXml(input).ok();
    // Checked even when the load failed, since a failed load leaves Xml() empty.
    EXPECT_EQ(document.Xml().find(L"TOP-SECRET"), std::wstring::npos);
    if (loaded) {
      EXPECT_EQ(document.Root().Text().find(L"TOP-SECRET"), std::wstring::npos);
    }
  }
  // A reference to an entity other than the predefined ones fails the load.
  Document document;
  ParseDiagnostic where;
  // The first input fails outright rather than keeping the reference unexpanded: the external
  // entity is not read, so &s; counts as undeclared.
  EXPECT_EQ(document.LoadXml(kInputs[0], &where).code(), StatusCode::kCorrupt);
  EXPECT_EQ(where.parser_code, 26);  // undeclared entity
  // The five predefined entities and decimal and hexadecimal character references still expand.
  EXPECT_TRUE(document.LoadXml(L"<x>&lt;&amp;&gt;&quot;&apos;&#233;&#x4e2d;</x>").ok());
  EXPECT_EQ(document.Root().Text(), L"<&>\"'\u00e9\u4e2d");
}

// lol0 is 27 characters and each level holds ten references to the one below, so lol9 would expand
// to 27 × 10^9 characters, and it is used twice; the load must refuse and leave no root.
TEST_F(XmlDocumentTest, EntityExpansionBombFails) {
  std::wstring input = L"<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    input += L"<!ENTITY lol" + std::to_wstring(i) + L" \"";
    for (int j = 0; j < 10; ++j) input += L"&lol" + std::to_wstring(i - 1) + L";";
    input += L"\">";
  }
  input += L"]><lolz a=\"&lol9;\">&lol9;</lolz>";
  Document document;
  EXPECT_EQ(document.LoadXml(input).code(), StatusCode::kCorrupt);
  EXPECT_FALSE(document.Root());
}

// Past the parser's default bounds of 10,000,000 bytes (of a document and of one
// text), a document still loads, from a file as from text; its depth stays bounded.
TEST_F(XmlDocumentTest, LargeDocumentsLoadAndDeepOnesFail) {
  std::string large = "<messages>";
  const std::string text(12 * 1000 * 1000, 'x');
  large += "<message id=\"one\"><contents><content>" + text + "</content></contents></message>";
  for (int i = 0; i < 100000; ++i) large += "<message id=\"m" + std::to_string(i) + "\"/>";
  large += "</messages>";
  // Confirms the input really is past the 10,000,000-byte bound before the loads rely on it.
  ASSERT_GT(large.size(), 10u * 1000 * 1000);
  WriteFileBytes(PathOf("large.xml"), large);
  Document from_file;
  ASSERT_EQ(from_file.LoadFile(PathOf("large.xml").wstring()), Status());
  // One message with contents plus 100,000 empty ones gives 100,001.
  EXPECT_EQ(from_file.SelectNodes(L"/messages/message").size(), 100001u);
  // The 12,000,000-character text comes back whole, not cut at the single-text bound.
  EXPECT_EQ(from_file.SelectSingleNode(L"//content").Text().size(), text.size());
  Document from_text;
  EXPECT_TRUE(from_text.LoadXmlUtf8(large).ok());

  // Both depths must fail with the parser's depth message, while 200 levels load below, so the
  // bound lies between 200 and 300 levels.
  for (int depth : {300, 100000}) {
    SCOPED_TRACE(depth);
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<a>";
    for (int i = 0; i < depth; ++i) deep += "</a>";
    Document document;
    const Status loaded = document.LoadXmlUtf8(deep);
    EXPECT_EQ(loaded.code(), StatusCode::kCorrupt);
    EXPECT_NE(loaded.message().find("Excessive depth"), std::string::npos) << loaded;
  }
  std::string allowed;
  for (int i = 0; i < 200; ++i) allowed += "<a>";
  for (int i = 0; i < 200; ++i) allowed += "</a>";
  EXPECT_TRUE(Document().LoadXmlUtf8(allowed).ok());
}

// A loopback listener records any connection; each input names its URL a different way: an
// external DTD by SYSTEM and by PUBLIC id, an external general entity, an external parameter
// entity and an XInclude. Load results are ignored; only contact counts.
TEST_F(XmlDocumentTest, ParsingNeverReachesTheNetwork) {
  MRTTAV::testing::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  const std::wstring url = listener.Url(L"/x.dtd");
  const std::wstring kInputs[] = {
      L"<!DOCTYPE x SYSTEM \"" + url + L"\"><x/>",
      L"<!DOCTYPE x PUBLIC \"-//X//DTD X//EN\" \"" + url + L"\"><x/>",
      L"<!DOCTYPE x [<!ENTITY e SYSTEM \"" + url + L"\">]><x>&e;</x>",
      L"<!DOCTYPE x [<!ENTITY % p SYSTEM \"" + url + L"\"> %p;]><x/>",
      L"<x xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + url + L"\"/></x>",
  };
  for (const std::wstring& input : kInputs) {
    SCOPED_TRACE(std::string(input.begin(), input.end()));
    Document document;
    document.LoadXml(input);
    EXPECT_FALSE(listener.WasContacted());
  }
  // The check itself works: a real connection is seen.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is put in network byte order, as sockaddr_in requires.
  address.sin_port = htons(static_cast<uint16_t>(listener.port()));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(listener.WasContacted());
  ::close(client);
}

// Four threads each load 200 documents; thread t finds iteration i valid when i + t is even, so
// neighbouring threads parse good and bad text at the same time and an error leaking between them
// would show in the counts.
TEST(XmlThreads, DocumentsOnDifferentThreadsDoNotMeet) {
  // Errors are collected per thread: each thread sees exactly its own.
  auto work = [](int seed, int* failures) {
    for (int i = 0; i < 200; ++i) {
      Document document;
      const bool valid = (i + seed) % 2 == 0;
      ParseDiagnostic where;
      const bool loaded =
          document.LoadXml(valid ? L"<a><b id='1'/></a>" : L"<a><b></a>", &where).ok();
      if (loaded != valid) ++*failures;
      // A broken document must carry the same parser code as broken.xml above; an error from
      // another thread or an earlier load would give another code.
      if (!valid && where.parser_code != 76) ++*failures;
      if (valid && document.SelectNodes(L"//b[@id='1']").size() != 1) ++*failures;
      // A malformed query must fail in every thread too, whatever loads run around it.
      if (valid && document.SelectNodes(L"//b[").ok()) ++*failures;
    }
  };
  // The counters exist before any thread starts and the vector is never resized, so each pointer
  // handed to a thread stays valid; each thread writes only its own slot.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t, &failures[t]);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace MRTTAV::platform::xml
