// XML Schema validation: namespaces, errors, and locations that are refused.
#include "framework/platform/xml/xml_schema.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"
#include "tests/platform/xml/loopback_listener.h"

namespace MRTTAV::platform::xml {
namespace {

using MRTTAV::testing::TempRootTest;
using MRTTAV::testing::WriteFileBytes;
namespace fs = std::filesystem;

// Builds a schema whose root is multipart, holding one or more response elements. Each response
// needs a string type attribute, may carry an int version, and its content is skipped without
// checks. An empty argument declares no targetNamespace, so only unqualified elements match.
// Otherwise the namespace becomes both target and default, and elementFormDefault="qualified" puts
// the local response element in it too.
std::string ResponseSchema(const std::string& target_namespace) {
  // The attribute text starts with a blank so that it can be pasted straight after the xs prefix
  // declaration inside the opening schema tag.
  const std::string target =
      target_namespace.empty()
          ? ""
          : " targetNamespace=\"" + target_namespace + "\" xmlns=\"" + target_namespace +
                "\" elementFormDefault=\"qualified\"";
  return "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"" +
         target +
         ">\n"
         "  <xs:element name=\"multipart\"><xs:complexType><xs:sequence>\n"
         "    <xs:element name=\"response\" maxOccurs=\"unbounded\"><xs:complexType>\n"
         "      <xs:sequence><xs:any processContents=\"skip\" minOccurs=\"0\" "
         "maxOccurs=\"unbounded\"/></xs:sequence>\n"
         "      <xs:attribute name=\"type\" type=\"xs:string\" use=\"required\"/>\n"
         "      <xs:attribute name=\"version\" type=\"xs:int\"/>\n"
         "    </xs:complexType></xs:element>\n"
         "  </xs:sequence></xs:complexType></xs:element>\n"
         "</xs:schema>\n";
}

// Adds one helper to TempRootTest's temporary root, so each test writes its inputs to real files
// that the loaders read back.
class XmlSchemaTest : public TempRootTest {
 protected:
  // Writes the bytes unchanged at name under the root and returns the wide path the loaders take;
  // writing the same name again replaces the earlier text, which the case loops rely on.
  std::wstring Write(const std::string& name, const std::string& text) {
    const fs::path path = root_.path() / name;
    WriteFileBytes(path, text);
    return path.wstring();
  }
};

TEST_F(XmlSchemaTest, ValidatesAgainstTheSchemasNamespace) {
  Schema plain;
  // ASSERT rather than EXPECT, because the case table below holds references to both schemas; a
  // default Status is what these calls return on success.
  ASSERT_EQ(plain.Load(Write("plain.xsd", ResponseSchema(""))), Status());
  EXPECT_EQ(plain.TargetNamespace(), L"");
  Schema namespaced;
  ASSERT_EQ(namespaced.Load(Write("ns.xsd", ResponseSchema("urn:mirat:test"))), Status());
  EXPECT_EQ(namespaced.TargetNamespace(), L"urn:mirat:test");

  // The schema is held by reference, so the rows point at the two schemas loaded above and must
  // not outlive them.
  struct Case {
    const char* name;
    const Schema& schema;
    std::string document;
    int code;  // libxml2's number; 0 valid
  };
  // A mismatch of namespaces is checked in both directions and gives the same code; the rows then
  // cover a missing attribute, a wrong attribute type, an unexpected element and a parse error.
  const Case kCases[] = {
      {"no target namespace, document without one", plain,
       "<multipart><response type=\"messages\" version=\"3\"><messages/></response></multipart>", 0},
      {"no target namespace, document in a namespace", plain,
       "<multipart xmlns=\"urn:mirat:test\"><response type=\"messages\"/></multipart>", 1845},
      {"target namespace, document in it", namespaced,
       "<multipart xmlns=\"urn:mirat:test\"><response type=\"messages\"/></multipart>", 0},
      {"target namespace, document without one", namespaced,
       "<multipart><response type=\"messages\"/></multipart>", 1845},
      {"required attribute missing", plain, "<multipart><response version=\"3\"/></multipart>", 1868},
      {"attribute of the wrong type", plain,
       "<multipart><response type=\"messages\" version=\"three\"/></multipart>", 1824},
      {"unexpected element", plain, "<multipart><other/></multipart>", 1871},
      {"not well-formed", plain, "<multipart><response></multipart>", 76},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Every row reuses doc.xml, so a failure is told apart only by the row name that SCOPED_TRACE
    // adds.
    const std::wstring path = Write("doc.xml", row.document);
    ParseDiagnostic where;
    const Status error = row.schema.ValidateFile(path, &where);
    // Streaming the status prints its message when the codes differ.
    EXPECT_EQ(where.parser_code, row.code) << error;
    // An invalid document, like one that does not parse, is corrupt data.
    EXPECT_EQ(error.code(), row.code == 0 ? StatusCode::kOk : StatusCode::kCorrupt);
    // A valid document gives an empty message, and every failure carries text.
    EXPECT_EQ(error.message().empty(), row.code == 0);
    Document document;
    // The not-well-formed row cannot be loaded into a Document, so only documents that parse are
    // checked a second time, against the tree in memory; that check must agree with ValidateFile
    // in both the status code and the parser code.
    if (document.LoadFile(path).ok()) {
      EXPECT_EQ(row.schema.Validate(document, &where).code(), error.code());
      EXPECT_EQ(where.parser_code, row.code);
    }
  }
  // A fresh diagnostic, so a code left over from the loop cannot satisfy the check below.
  ParseDiagnostic where;
  // A file that does not exist is kNotFound, not kCorrupt, but the parser still reports its own
  // code.
  const Status missing = plain.ValidateFile((root_.path() / "missing.xml").wstring(), &where);
  EXPECT_EQ(missing.code(), StatusCode::kNotFound) << missing;
  EXPECT_EQ(where.parser_code, 1549);
  // The diagnostic argument can be left out, and the message is the validator's own text.
  const Status first = plain.ValidateFile(Write("doc.xml", "<multipart><other/></multipart>"));
  EXPECT_EQ(first.message(),
            "Element 'other': This element is not expected. Expected is ( response ).");
}

// A loopback listener stands in for a server, so any attempt to fetch a location is recorded and
// fails the test.
TEST_F(XmlSchemaTest, LocationsThatAreNotLocalFilesAreRefusedWithoutNetwork) {
  MRTTAV::testing::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  // The directory name holds a blank, so the file URL rows must decode %20 to reach this same
  // file.
  const std::wstring local = Write("dir with blank/s.xsd", ResponseSchema(""));
  const std::wstring include_url = listener.Url(L"/inc.xsd");
  // A schema that includes a document over http, used after the loop to show that an include is
  // never fetched either.
  const std::wstring importing = Write(
      "imports.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
      "<xs:include schemaLocation=\"" +
          std::string(include_url.begin(), include_url.end()) +
          "\"/><xs:element name=\"a\" type=\"xs:string\"/></xs:schema>");
  struct Case {
    const char* name;
    std::wstring location;
    StatusCode code;  // kOk: it loads
  };
  constexpr StatusCode kLoads = StatusCode::kOk;
  constexpr StatusCode kRefused = StatusCode::kInvalidArgument;
  // Local paths and file URLs for this machine load. Other schemes and other hosts are
  // kInvalidArgument, as is an empty location. A missing local file is kNotFound, and a file that
  // is not a schema is kCorrupt.
  const Case kCases[] = {
      {"plain path", local, kLoads},
      {"file URL with an escaped blank", L"file://" + root_.wstr() + L"/dir%20with%20blank/s.xsd", kLoads},
      {"file URL naming localhost", L"file://localhost" + root_.wstr() + L"/dir%20with%20blank/s.xsd", kLoads},
      {"http URL", listener.Url(L"/s.xsd"), kRefused},
      {"https URL", L"https://127.0.0.1:" + std::to_wstring(listener.port()) + L"/s.xsd", kRefused},
      {"file URL of another machine", L"file://intranet.mirat.example/s.xsd", kRefused},
      {"missing file", root_.wstr() + L"/missing.xsd", StatusCode::kNotFound},
      {"empty location", L"", kRefused},
      {"not a schema", Write("not.xsd", "<a/>"), StatusCode::kCorrupt},
      {"not well-formed", Write("broken.xsd", "<xs:schema"), StatusCode::kCorrupt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh Schema for each row, so IsLoaded reflects only this one Load.
    Schema schema;
    const Status loaded = schema.Load(row.location);
    EXPECT_EQ(loaded.code(), row.code) << loaded;
    // Any failed Load, refused or not, leaves the schema unloaded.
    EXPECT_EQ(schema.IsLoaded(), row.code == kLoads);
    // Checked after every row, so the first location that reaches out is named by its trace.
    EXPECT_FALSE(listener.WasContacted());
  }
  Schema schema;
  schema.Load(importing);  // libxml2 may skip or fail the include; it never fetches it
  EXPECT_FALSE(listener.WasContacted());
  // With no schema loaded, even an empty document is never valid.
  EXPECT_FALSE(Schema().Validate(Document()).ok()) << "no schema, no validity";
}

// LocalPath turns a location into a file system path, or an empty one when it refuses it. Plain
// paths stay as written, percent signs included. File URLs are decoded: the scheme is matched
// without regard to case, the host may be localhost or empty, and the form with a single slash is
// accepted. Any other host or scheme gives an empty path.
TEST(XmlSchemaLocation, LocalPath) {
  struct Case {
    const char* name;
    const wchar_t* location;
    const wchar_t* path;
  };
  const Case kCases[] = {
      {"absolute path", L"/etc/s.xsd", L"/etc/s.xsd"},
      {"relative path", L"schema/s.xsd", L"schema/s.xsd"},
      {"path with a percent sign stays as written", L"/a%20b.xsd", L"/a%20b.xsd"},
      {"file URL", L"file:///a%20b/s.xsd", L"/a b/s.xsd"},
      {"file URL, upper-case scheme", L"FILE:///s.xsd", L"/s.xsd"},
      {"file URL with localhost", L"file://localhost/s.xsd", L"/s.xsd"},
      {"file URL without slashes", L"file:/s.xsd", L"/s.xsd"},
      {"file URL of another host", L"file://host/s.xsd", L""},
      {"http", L"http://intranet.mirat.example/IT/s.xsd", L""},
      {"https", L"https://intranet.mirat.example/s.xsd", L""},
      {"ftp", L"ftp://host/s.xsd", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Schema::LocalPath(row.location), row.path);
  }
}

}  // namespace
}  // namespace MRTTAV::platform::xml
