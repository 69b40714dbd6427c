// The document helpers of the message store: statuses, log lines, saving over
// read-only files, node text, id lists and registry-controlled validation.
#include "framework/cache/xml_helpers.h"
#include "framework/cache/xml_validation.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/logger.h"
#include "tav/registry.h"
#include "tests/support/temp_root.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using MRTTAV::testing::ReadFileBytes;
using MRTTAV::testing::WriteFileBytes;
namespace fs = std::filesystem;

// Registry key under HKEY_LOCAL_MACHINE where the validation tests write and delete their
// settings.
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\TestProduct";

// The schema has no target namespace: multipart may hold only response elements, each needing a
// type, with an optional int version and status and any content skipped. So <other/> inside
// multipart fails, and so does an unknown attribute on response.
constexpr char kPlainSchema[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
    "  <xs:element name=\"multipart\"><xs:complexType><xs:sequence>\n"
    "    <xs:element name=\"response\" maxOccurs=\"unbounded\"><xs:complexType>\n"
    "      <xs:sequence><xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
    "</xs:sequence>\n"
    "      <xs:attribute name=\"type\" type=\"xs:string\" use=\"required\"/>\n"
    "      <xs:attribute name=\"version\" type=\"xs:int\"/>\n"
    "      <xs:attribute name=\"status\" type=\"xs:string\"/>\n"
    "    </xs:complexType></xs:element>\n"
    "  </xs:sequence></xs:complexType></xs:element>\n"
    "</xs:schema>\n";

// Each char below 128 becomes one byte and every other char becomes '?'. That is enough for the
// ASCII temp paths and log texts compared here, and it turns paths into the narrow form the POSIX
// calls take.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

class XmlHelpersTest : public MRTTAV::testing::TempRootTest {
 protected:
  // The logger is reset before its settings folder points at the temp root, so log lines from
  // earlier tests do not leak into LogEntries.
  void SetUp() override {
    CTAVLogger::ResetForTesting();
    CTAVLogger::SetSettingsFolderForTesting(root_.wstr());
    CTAVLogger::Initialize();
  }
  void TearDown() override { CTAVLogger::ResetForTesting(); }

  // Returns the full path as a wide string, the form the helpers under test take.
  WStringEx Write(const std::string& name, const std::string& text) {
    const fs::path path = root_.path() / name;
    WriteFileBytes(path, text);
    return path.wstring();
  }
  // Builds the path without creating a file, for the missing-file cases.
  WStringEx PathOf(const std::string& name) const { return (root_.path() / name).wstring(); }

  // The texts of the log entries written so far, without their time stamps;
  // the header of a new log and the version entry after it are left out.
  std::vector<std::string> LogEntries() const {
    // A match needs a two-digit date and time, three blanks, then the text. [\s\S]+ lets the text
    // hold a bare "\n", as in the validation messages with "\nReason:"; only "\r\n" ends an entry.
    static const std::regex kEntry(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d   ([\s\S]+)$)");
    const std::string log = ReadFileBytes(Narrow(CTAVLogger::GetLogFilePath()));
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      // A last line without "\r\n" runs to the end of the log; start then passes the size and the
      // loop ends.
      if (end == std::string::npos) end = log.size();
      std::smatch match;
      const std::string line = log.substr(start, end - start);
      // Lines without a time stamp, such as the header, fail the match and are dropped. The
      // version entry has a stamp, so it is dropped by its prefix instead.
      if (std::regex_match(line, match, kEntry) && !match[1].str().starts_with("TAV version: ")) {
        entries.push_back(match[1]);
      }
      start = end + 2;
    }
    return entries;
  }

  // Writes a string value under kProductKey so that the code under test reads it from the
  // registry.
  void SetValue(const wchar_t* name, const WStringEx& text) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, name, text));
  }
};

// The detail stays empty for every status; the reason for a failure goes only to the log, as one
// entry naming the path.
TEST_F(XmlHelpersTest, LoadStatusesAndLogLines) {
  const WStringEx missing = PathOf("missing.xml");
  const WStringEx broken = Write("broken.xml", "<messages><message></messages>");
  const WStringEx good = Write("good.xml", "<messages><message id=\"a\"/></messages>");
  struct Case {
    const char* name;
    WStringEx path;
    int32_t code;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"missing file", missing, 4, {"Error, XML file could not be found: " + Narrow(missing)}},
      {"syntax error", broken, 4, {"Error, invalid XML file: " + Narrow(broken)}},
      {"well-formed file", good, 0, {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    CTAVLogger::ResetForTesting();
    // The logger is rebuilt on a fresh tmp folder for each row, so LogEntries holds only the
    // entries written by this row's load.
    fs::remove_all(root_.path() / "tmp");
    CTAVLogger::SetSettingsFolderForTesting(root_.wstr());
    CTAVLogger::Initialize();
    XmlDocument document;
    // The document starts with <old/>, so the check below shows that LoadXmlFile replaces it even
    // when the load fails.
    ASSERT_TRUE(document.LoadXml(L"<old/>").ok());
    const CMsgStatus status = LoadXmlFile(document, row.path);
    EXPECT_EQ(status.GetCode(), row.code);
    EXPECT_EQ(status.GetDetail(), L"");
    EXPECT_EQ(LogEntries(), row.log);
    EXPECT_FALSE(document.SelectSingleNode(L"/old")) << "always a new document";
    // The message from the file is present only when the code is 0.
    EXPECT_EQ(static_cast<bool>(document.SelectSingleNode(L"//message[@id='a']")), row.code == 0);
  }
}

// Unlike LoadXmlFile, a missing file leaves the earlier content in place. A file that exists but
// does not parse still empties the document, as the last check shows.
TEST_F(XmlHelpersTest, LoadIntoDocumentKeepsItWhenTheFileIsMissing) {
  XmlDocument document;
  ASSERT_TRUE(LoadXmlFile(document, Write("a.xml", "<messages><message id='a'/></messages>"))
                  .IsSuccess());
  EXPECT_EQ(LoadXmlIntoDocument(document, PathOf("missing.xml")).GetCode(), 4);
  EXPECT_TRUE(document.SelectSingleNode(L"//message[@id='a']"));
  ASSERT_TRUE(LoadXmlIntoDocument(document, Write("b.xml", "<messages><message id='b'/></messages>"))
                  .IsSuccess());
  EXPECT_TRUE(document.SelectSingleNode(L"//message[@id='b']"));
  EXPECT_EQ(LoadXmlIntoDocument(document, Write("c.xml", "<messages>")).GetCode(), 4);
  EXPECT_FALSE(document.Root()) << "a file that does not parse leaves the document empty";
}

TEST_F(XmlHelpersTest, SaveOverAReadOnlyFileClearsOnlyTheReadOnlyAttribute) {
  struct Case {
    const char* name;
    mode_t before;
    mode_t after;
  };
  // Only the owner's write bit is added: 0444 becomes 0644 and 0400 becomes 0600, while group and
  // others stay read-only and 0640 is left alone.
  const Case kCases[] = {
      {"read-only for everyone", 0444, 0644},
      {"read-only, private", 0400, 0600},
      {"writable stays as it is", 0640, 0640},
  };
  XmlDocument document;
  // The expected bytes show the saved form: two-space indent, a newline at the end, and no XML
  // declaration.
  ASSERT_TRUE(document.LoadXml(L"<messages><message id=\"new\"/></messages>").ok());
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row writes the file again, so every chmod acts on the file's own old content.
    const WStringEx path = Write("Messages.xml", "<messages><message id=\"old\"/></messages>");
    ASSERT_EQ(::chmod(Narrow(path).c_str(), row.before), 0);
    const CMsgStatus status = SaveXmlDocument(document, path);
    EXPECT_EQ(status, CMsgStatus(0));
    EXPECT_EQ(ReadFileBytes(Narrow(path)), "<messages>\n  <message id=\"new\"/>\n</messages>\n");
    struct stat info {};
    ASSERT_EQ(::stat(Narrow(path).c_str(), &info), 0);
    // The mask keeps only the permission bits and drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, row.after);
  }
  // A file the system refuses is a failure to store, with its reason; never a
  // fault of the document ("invalid XML").
  const CMsgStatus refused = SaveXmlDocument(document, PathOf("no/such/folder/Messages.xml"));
  // The text names the path and ends with the system's own reason, so a store failure can be told
  // apart from a bad document.
  EXPECT_EQ(refused.GetCode(), CMsgStatus::kExtractionFailed);
  EXPECT_NE(refused.GetText().ToUtf8().find("no/such/folder"), std::string::npos)
      << refused.GetText().ToUtf8();
  EXPECT_TRUE(refused.GetText().ToUtf8().ends_with(": No such file or directory"))
      << refused.GetText().ToUtf8();
}

TEST_F(XmlHelpersTest, SaveNodeAsDocumentStartsWithTheXmlDeclaration) {
  XmlDocument response;
  ASSERT_TRUE(response.LoadXml(
      L"<multipart><response type=\"messages\"><messages><message id=\"a\" title=\"\u00e9\"/>"
      L"</messages></response></multipart>").ok());
  const XmlNode messages = response.SelectSingleNode(L"/multipart/response/messages");
  const WStringEx path = PathOf("Messages.xml");
  XmlDocument saved;
  // Unlike SaveXmlDocument, this writes a declaration with utf-8 encoding. saved receives the
  // element as the root of a new document, while the response keeps its own copy.
  EXPECT_EQ(SaveNodeAsDocument(messages, path, saved), CMsgStatus(0));
  const std::string bytes = ReadFileBytes(Narrow(path));
  EXPECT_EQ(bytes.substr(0, bytes.find('\n')), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  EXPECT_EQ(saved.Root().Name(), L"messages");
  EXPECT_TRUE(response.SelectSingleNode(L"/multipart/response/messages/message"))
      << "the response keeps its node";
  XmlDocument reread;
  ASSERT_TRUE(LoadXmlFile(reread, path).IsSuccess());
  // The é goes to the file and back, which shows the declared encoding matches the bytes written.
  EXPECT_EQ(reread.SelectSingleNode(L"/messages/message/@title").Text(), L"\u00e9");

  // Moved, the element leaves the response and is saved the same.
  EXPECT_EQ(SaveNodeAsDocument(messages, PathOf("Moved.xml"), saved, true), CMsgStatus(0));
  EXPECT_EQ(ReadFileBytes(Narrow(PathOf("Moved.xml"))), bytes);
  EXPECT_EQ(saved.SelectSingleNode(L"/messages/message/@title").Text(), L"\u00e9");
  EXPECT_FALSE(response.SelectSingleNode(L"/multipart/response/messages"));
  EXPECT_TRUE(response.SelectSingleNode(L"/multipart/response"));

  // Nothing to save: success, no file.
  EXPECT_EQ(SaveNodeAsDocument(XmlNode(), PathOf("none.xml"), saved), CMsgStatus(0));
  EXPECT_FALSE(fs::exists(root_.path() / "none.xml"));
  // An attribute cannot be a document's root, moved or not.
  for (bool move : {false, true}) {
    // Code 5 in both modes, and the attribute stays in the response even when a move was asked
    // for.
    EXPECT_EQ(SaveNodeAsDocument(response.SelectSingleNode(L"//@type"), PathOf("attr.xml"), saved, move)
                  .GetCode(),
              5);
    EXPECT_TRUE(response.SelectSingleNode(L"//@type"));
  }
}

// GetNodeText gives "" for no match, for an XPath that does not parse and for an empty node, the
// same as for real empty text. SetNodeText changes only nodes that already exist: it returns false
// and creates no attribute when the path matches nothing, and setting empty text still counts as
// success.
TEST_F(XmlHelpersTest, NodeText) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      L"<messages><message id=\"a\"><contents><content type=\"body\">text</content></contents>"
      L"</message></messages>").ok());
  const XmlNode message = document.SelectSingleNode(L"//message");
  EXPECT_EQ(GetNodeText(message, L"@id"), L"a");
  EXPECT_EQ(GetNodeText(message, L"contents/content[@type='body']"), L"text");
  EXPECT_EQ(GetNodeText(message, L"@missing"), L"");
  EXPECT_EQ(GetNodeText(message, L"[invalid"), L"");
  EXPECT_EQ(GetNodeText(XmlNode(), L"@id"), L"");
  EXPECT_TRUE(SetNodeText(message, L"@id", L"b"));
  EXPECT_EQ(message.GetAttribute(L"id"), L"b");
  EXPECT_TRUE(SetNodeText(message, L"contents/content", L""));
  EXPECT_EQ(GetNodeText(message, L"contents/content"), L"");
  EXPECT_FALSE(SetNodeText(message, L"@missing", L"x"));
  EXPECT_FALSE(message.HasAttribute(L"missing"));
}

// Pieces are added after what the list already holds, and the return value counts only the added
// ones. A piece that is empty before trimming is dropped, but one that becomes empty only through
// trimming is kept: "a, ,b" gives a, "", b.
TEST(SplitString, PiecesAreTrimmedAndRunsGiveNoEmptyPieces) {
  struct Case {
    const char* name;
    const wchar_t* text;
    wchar_t delimiter;
    WStringList pieces;
  };
  const Case kCases[] = {
      {"blank after a comma, two commas, trailing blank", L"a, b,,c ", L',', {L"a", L"b", L"c"}},
      {"leading and trailing delimiters", L",,a,", L',', {L"a"}},
      {"empty text", L"", L',', {}},
      {"delimiters only", L",,,", L',', {}},
      {"no delimiter", L"  one id\t", L',', {L"one id"}},
      {"another delimiter", L"x;y ; z", L';', {L"x", L"y", L"z"}},
      {"a piece of blanks only stays, empty", L"a, ,b", L',', {L"a", L"", L"b"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WStringList list = {L"kept"};
    EXPECT_EQ(SplitString(row.text, row.delimiter, list), static_cast<int>(row.pieces.size()));
    WStringList expected = {L"kept"};
    expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
    EXPECT_EQ(list, expected);
  }
}

// The location may be a plain path or a file URL whose %20 becomes the space in "schema dir". An
// invalid document and one that does not parse both give code 4 with "Error code:" and "Reason:"
// in the detail. An http location, an empty one and a file that is no schema all give the same
// schema-load detail instead.
TEST_F(XmlHelpersTest, ValidateXmlFileStatuses) {
  const WStringEx schema = Write("schema dir/response.xsd", kPlainSchema);
  const WStringEx valid = Write("valid.xml", "<multipart><response type=\"messages\"/></multipart>");
  const WStringEx invalid = Write("invalid.xml", "<multipart><other/></multipart>");
  const WStringEx broken = Write("broken.xml", "<multipart>");
  struct Case {
    const char* name;
    WStringEx path;
    WStringEx location;
    CMsgStatus status;
  };
  const Case kCases[] = {
      {"schema without target namespace, document without namespace", valid, schema, CMsgStatus(0)},
      {"schema as a file URL", valid, L"file://" + root_.wstr() + L"/schema%20dir/response.xsd",
       CMsgStatus(0)},
      {"invalid document", invalid, schema,
       CMsgStatus(4, L"Error code:  1871 \nReason: Element 'other': This element is not expected. "
                     L"Expected is ( response ).")},
      {"document that does not parse", broken, schema,
       CMsgStatus(4, L"Error code:  77 \nReason: Premature end of data in tag multipart line 1")},
      {"http schema location", valid,
       L"http://intranet.mirat.example/IT/ASPPortal/Shared%20Documents/Technical%20Documents/"
       L"schema/messageserverresponsev3.xsd",
       CMsgStatus(4, L"could not add schema file to XMLSchemaCache60")},
      {"empty schema location", valid, L"", CMsgStatus(4, L"could not add schema file to XMLSchemaCache60")},
      {"schema that is no schema", valid, Write("no.xsd", "<a/>"),
       CMsgStatus(4, L"could not add schema file to XMLSchemaCache60")},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const CMsgStatus status = ValidateXmlFile(row.path, row.location);
    EXPECT_EQ(status.GetCode(), row.status.GetCode());
    // The detail is printed narrowed, so a failing row shows readable text.
    EXPECT_EQ(status.GetDetail(), row.status.GetDetail()) << Narrow(status.GetDetail());
  }
}

// Validation runs only when the value starts with "Enabled", compared case by case. false stands
// both for "off" and for "failed"; only a failure shows a message, which goes to stderr with a
// newline and is also the last log entry. A version 2 response, a missing location value (whose
// default is an http address) and a missing file all stop at the schema step, while both response
// types of version 3 are checked against the schema.
TEST_F(XmlHelpersTest, ValidateResponseFileFollowsTheRegistry) {
  const WStringEx schema = Write("response.xsd", kPlainSchema);
  const WStringEx v3 = Write("v3.xml", "<multipart><response type=\"messages\" version=\"3\"/></multipart>");
  const WStringEx v3_preload =
      Write("v3p.xml", "<multipart><response type=\"preload_messages\" version=\"3\"/></multipart>");
  const WStringEx v2 = Write("v2.xml", "<multipart><response type=\"messages\" version=\"2\"/></multipart>");
  const WStringEx v3_invalid =
      Write("v3bad.xml", "<multipart><response type=\"messages\" version=\"3\" extra=\"1\"/></multipart>");
  const std::string schema_step = "Response is invalid XML - could not add schema file to XMLSchemaCache60";
  struct Case {
    const char* name;
    const wchar_t* validate;  // nullptr: value absent
    const wchar_t* location;  // nullptr: value absent
    WStringEx path;
    bool result;
    std::string shown;  // empty: no message box
  };
  const Case kCases[] = {
      {"validation absent", nullptr, nullptr, v2, false, ""},
      {"validation off", L"Disabled", schema.c_str(), v3, false, ""},
      {"prefix compared case-sensitively", L"enabled", schema.c_str(), v3, false, ""},
      {"version 2 fails at the schema step", L"Enabled", schema.c_str(), v2, false, schema_step},
      {"version 3, valid", L"Enabled", schema.c_str(), v3, true, ""},
      {"anything after the prefix", L"Enabled please", schema.c_str(), v3, true, ""},
      {"preloaded version 3, valid", L"Enabled", schema.c_str(), v3_preload, true, ""},
      {"version 3, invalid", L"Enabled", schema.c_str(), v3_invalid, false,
       "Response is invalid XML - Error code:  1866 \nReason: Element 'response', attribute "
       "'extra': The attribute 'extra' is not allowed."},
      {"default location is never fetched", L"Enabled", nullptr, v3, false, schema_step},
      {"missing response file", L"Enabled", schema.c_str(), PathOf("gone.xml"), false, schema_step},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Both values are deleted first, so an absent value in a row is never left over from the row
    // before.
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kProductKey, kValidateSchemaValue);
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kProductKey, kSchemaLocationValue);
    if (row.validate) SetValue(kValidateSchemaValue, row.validate);
    if (row.location) SetValue(kSchemaLocationValue, row.location);
    // The entry count before the call lets the check below look only at entries this call wrote.
    const size_t logged_before = LogEntries().size();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ValidateResponseFile(row.path, kProductKey), row.result);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, row.shown.empty() ? "" : row.shown + "\n");
    std::vector<std::string> logged = LogEntries();
    // The count is cast to long because the iterator offset is signed.
    logged.erase(logged.begin(), logged.begin() + static_cast<long>(logged_before));
    if (row.shown.empty()) {
      EXPECT_TRUE(logged.empty());
    } else {
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back(), row.shown) << "the message box text is in the log";
    }
  }
}

// The workflow check reads its own schema location value; the response location is set to a path
// that does not exist, to show it is not used. Its failure message still starts with "Response is
// invalid XML".
TEST_F(XmlHelpersTest, ValidateWorkflowFileUsesTheWorkflowSchemaForEveryFile) {
  const WStringEx schema = Write(
      "workflowdef.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"workflowdefs\">"
      "<xs:complexType><xs:sequence><xs:element name=\"workflowdef\" minOccurs=\"0\" "
      "maxOccurs=\"unbounded\"/></xs:sequence></xs:complexType></xs:element></xs:schema>");
  const WStringEx valid = Write("workflowdef.xml", "<workflowdefs><workflowdef/></workflowdefs>");
  const WStringEx invalid = Write("bad.xml", "<workflowdefs><step/></workflowdefs>");
  // Validation is not yet enabled, so even a valid file gives false.
  EXPECT_FALSE(ValidateWorkflowFile(valid, kProductKey)) << "validation is off";
  SetValue(kValidateSchemaValue, L"Enabled");
  SetValue(kSchemaLocationValue, L"/nonexistent/response.xsd");  // not the one used
  SetValue(kWorkflowSchemaLocationValue, schema);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(ValidateWorkflowFile(valid, kProductKey));
  EXPECT_FALSE(ValidateWorkflowFile(invalid, kProductKey));
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shown.starts_with("Response is invalid XML - Error code:  1871 \nReason: Element 'step'"))
      << shown;
}

// Index 0 names the response schema and 1 the workflow schema, and any other index, such as 7,
// falls back to the response default. Stored values come back unchanged, URL or not. A value of
// 259 chars is returned, but 260 chars and an empty value both give the default.
TEST_F(XmlHelpersTest, SchemaLocations) {
  const std::wstring base =
      L"http://intranet.mirat.example/IT/ASPPortal/Shared%20Documents/Technical%20Documents/schema/";
  EXPECT_EQ(GetSchemaLocation(kProductKey, 0), base + L"messageserverresponsev3.xsd");
  EXPECT_EQ(GetSchemaLocation(kProductKey, 1), base + L"workflowdef.xsd");
  EXPECT_EQ(GetSchemaLocation(kProductKey, 7), base + L"messageserverresponsev3.xsd");
  SetValue(kSchemaLocationValue, L"/opt/schemas/response.xsd");
  SetValue(kWorkflowSchemaLocationValue, L"file:///opt/schemas/workflowdef.xsd");
  EXPECT_EQ(GetSchemaLocation(kProductKey, 0), L"/opt/schemas/response.xsd");
  EXPECT_EQ(GetSchemaLocation(kProductKey, 1), L"file:///opt/schemas/workflowdef.xsd");
  SetValue(kSchemaLocationValue, WStringEx(259, L'x'));
  EXPECT_EQ(GetSchemaLocation(kProductKey, 0), WStringEx(259, L'x'));
  SetValue(kSchemaLocationValue, WStringEx(260, L'x'));
  EXPECT_EQ(GetSchemaLocation(kProductKey, 0), base + L"messageserverresponsev3.xsd")
      << "too long for the buffer: the default";
  SetValue(kSchemaLocationValue, L"");
  EXPECT_EQ(GetSchemaLocation(kProductKey, 0), base + L"messageserverresponsev3.xsd");
}

}  // namespace
}  // namespace MRTTAV
