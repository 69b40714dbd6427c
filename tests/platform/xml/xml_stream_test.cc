// A document saved with its children read again one at a time must be the very
// bytes a full load, a move of the container into a document of its own and a save
// give; a broken file must fail on load, before anything is written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/xml_document.h"
#include "tav/platform/xml_stream.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform::xml {
namespace {

using MRTTAV::testing::ReadFileBytes;
using MRTTAV::testing::TempRootTest;
using MRTTAV::testing::WriteFileBytes;

// Each child is marked as visited; "drop" ones are left out of the save.
ChildAction Visit(Node child) {
  child.SetAttribute(L"seen", L"yes");
  return child.GetAttribute(L"id").starts_with(L"drop") ? ChildAction::kSkip : ChildAction::kWrite;
}

class XmlStreamTest : public TempRootTest {
 protected:
  std::wstring Path(const char* name) const { return (root_.path() / name).wstring(); }

  // The save of the `messages` element as a tree.
  std::string TreeSave(const std::string& text) {
    WriteFileBytes(root_.path() / "tree.xml", text);
    Document full;
    EXPECT_TRUE(full.LoadFile(Path("tree.xml")).ok());
    Node element = full.SelectSingleNode(L"/multipart/response/messages");
    std::vector<Node> dropped;
    for (Node child : element.SelectNodes(L"message")) {
      if (Visit(child) == ChildAction::kSkip) dropped.push_back(child);
    }
    for (Node child : dropped) child.Remove();
    Document saved;
    saved.SetXmlDeclaration(true);
    EXPECT_TRUE(saved.AppendChild(saved.AdoptNode(element)));
    EXPECT_TRUE(saved.Save(Path("tree-out.xml")));
    return ReadFileBytes(root_.path() / "tree-out.xml");
  }

  std::string StreamSave(const std::string& text, std::vector<std::wstring>* ids = nullptr) {
    WriteFileBytes(root_.path() / "stream.xml", text);
    Document skeleton;
    StreamedChildren found;
    EXPECT_TRUE(LoadSkeleton(Path("stream.xml"), L"messages", L"message", skeleton, found).ok());
    EXPECT_TRUE(found.plain);
    if (ids != nullptr) *ids = found.ids;
    Node element = skeleton.SelectSingleNode(L"/multipart/response/messages");
    Document saved;
    saved.SetXmlDeclaration(true);
    EXPECT_TRUE(saved.AppendChild(saved.AdoptNode(element)));
    size_t expected = 0;
    EXPECT_TRUE(SaveRestoringChildren(saved, Path("stream-out.xml"), Path("stream.xml"),
                                      L"messages", L"message", [&](Node child, size_t ordinal) {
                                        EXPECT_EQ(ordinal, expected++);
                                        return Visit(child);
                                      }));
    return ReadFileBytes(root_.path() / "stream-out.xml");
  }
};

TEST_F(XmlStreamTest, SavesTheBytesOfTheTreeRoute) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<multipart><response type=\"messages\" status=\"ok\">"
      "<messagelist>a b</messagelist>\n  <messages version=\"1\" note=\"caf\xC3\xA9\">";
  const std::string tail = "</messages><other/></response><trackingids a=\"1\"/></multipart>\n";
  const struct {
    const char* name;
    std::string messages;
  } cases[] = {
      {"one run with nested content and entities",
       "\n    <message id=\"a\" title=\"A &amp; &lt;b&gt; \xC3\xA9\"><contents>"
       "<content type=\"body\" localpath=\"a.htm\">text &amp; more</content></contents>"
       "<conditions><validity expr=\"x\"/></conditions></message>\n"
       "<message id=\"b\"/><message id=\"drop1\">dropped</message>"},
      {"runs split by downloads and a comment, mixed content inside",
       "<message id=\"a\">mixed <b>bold</b> tail<downloads><download url=\"in\"/></downloads>"
       "</message><downloads><download url=\"u\""
       " localpath=\"d\"/></downloads><message id=\"b\"><![CDATA[<raw>]]></message><!--c-->"
       "<message id=\"c\"><x>\n  <y/>\n</x></message>"},
      {"a run with nothing written", "<message id=\"drop1\"/><downloads/><message id=\"a\"/>"},
      {"nothing written, other children kept", "<message id=\"drop1\"/><downloads/>"},
      {"nothing written, nothing else", "<message id=\"drop1\"/><message id=\"drop2\"/>"},
      {"no children at all", "<downloads/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = head + c.messages + tail;
    EXPECT_EQ(StreamSave(text), TreeSave(text));
  }
}

TEST_F(XmlStreamTest, SkeletonKeepsTheRestAndTheIds) {
  const std::string text =
      "<multipart><response><messages>"
      "<message id=\"x1\" a=\"1\"><messages><message id=\"in\"/></messages></message>"
      "<message/><downloads/><message id=\"x2\"><downloads><download url=\"u&amp;1\">"
      "<x>t</x></download></downloads><z><downloads><download url=\"u2\"/></downloads></z>"
      "</message></messages></response></multipart>";
  WriteFileBytes(root_.path() / "s.xml", text);
  Document skeleton;
  StreamedChildren found;
  ASSERT_TRUE(LoadSkeleton(Path("s.xml"), L"messages", L"message", skeleton, found).ok());
  EXPECT_EQ(found.ids, (std::vector<std::wstring>{L"x1", L"", L"x2"}));
  // A container inside a child is no longer the child's own business.
  EXPECT_FALSE(found.plain);
  // The download entries of a run stay, in its placeholder.
  EXPECT_EQ(skeleton.Xml(),
            L"<multipart><response><messages><tav-streamed/><downloads/><tav-streamed>"
            L"<downloads><download url=\"u&amp;1\"><x>t</x></download><download url=\"u2\"/>"
            L"</downloads></tav-streamed></messages></response></multipart>\n");
}

TEST_F(XmlStreamTest, ChildrenNeedingMoreThanThemselvesAreNotPlain) {
  const char* cases[] = {
      "<r xmlns:p=\"urn:p\"><messages><message p:a=\"1\"/></messages></r>",
      "<r><messages><message id=\"a&amp;b\"/></messages></r>",
      "<!DOCTYPE r [<!ATTLIST message id CDATA 'd'>]><r><messages><message/></messages></r>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    WriteFileBytes(root_.path() / "p.xml", text);
    Document skeleton;
    StreamedChildren found;
    ASSERT_TRUE(LoadSkeleton(Path("p.xml"), L"messages", L"message", skeleton, found).ok());
    EXPECT_FALSE(found.plain);
  }
}

TEST_F(XmlStreamTest, BrokenFileFailsOnLoadAndLeavesTheTargetOnSave) {
  // The messages element is the root, as the save gets it: its runs have a
  // place in the text, so the children are read again and visited.
  const std::string whole =
      "<messages><message id=\"a\"><x/></message><message id=\"b\"/></messages>";
  WriteFileBytes(root_.path() / "cut.xml", whole.substr(0, whole.find("<message id=\"b\"") + 8));
  Document skeleton;
  StreamedChildren found;
  EXPECT_EQ(LoadSkeleton(Path("cut.xml"), L"messages", L"message", skeleton, found).code(),
            platform::StatusCode::kCorrupt);

  // The source changed between the passes: the old file stays.
  WriteFileBytes(root_.path() / "src.xml", whole);
  ASSERT_TRUE(LoadSkeleton(Path("src.xml"), L"messages", L"message", skeleton, found).ok());
  WriteFileBytes(root_.path() / "out.xml", "old");
  WriteFileBytes(root_.path() / "src.xml", whole.substr(0, 60));
  EXPECT_FALSE(SaveRestoringChildren(skeleton, Path("out.xml"), Path("src.xml"), L"messages",
                                     L"message", [](Node, size_t) { return ChildAction::kWrite; }));
  EXPECT_EQ(ReadFileBytes(root_.path() / "out.xml"), "old");
  // Saves out.xml from src.xml, counting the visits; each answered with `action`.
  size_t visits = 0;
  const auto save_counting = [&](ChildAction action) {
    visits = 0;
    return SaveRestoringChildren(skeleton, Path("out.xml"), Path("src.xml"), L"messages",
                                 L"message", [&visits, action](Node, size_t) {
                                   ++visits;
                                   return action;
                                 });
  };
  // A visit that fails stops the save the same way.
  WriteFileBytes(root_.path() / "src.xml", whole);
  EXPECT_FALSE(save_counting(ChildAction::kFail));
  EXPECT_EQ(visits, 1u);
  EXPECT_EQ(ReadFileBytes(root_.path() / "out.xml"), "old");
  // A placeholder below the root has no place in the saved text: refused, nothing visited.
  const std::string deeper = "<multipart>" + whole + "</multipart>";
  WriteFileBytes(root_.path() / "src.xml", deeper);
  ASSERT_TRUE(LoadSkeleton(Path("src.xml"), L"messages", L"message", skeleton, found).ok());
  EXPECT_FALSE(save_counting(ChildAction::kWrite));
  EXPECT_EQ(visits, 0u);
  EXPECT_EQ(ReadFileBytes(root_.path() / "out.xml"), "old");
}

// The step before the new file replaces the old one sees the whole text written
// beside it; when it fails, the old file stays and nothing is left beside it.
TEST_F(XmlStreamTest, StepBeforeTheReplacementSeesTheTextAndCanStopIt) {
  const std::string source = "<messages><message id=\"a\"/><message id=\"b\"/></messages>";
  WriteFileBytes(root_.path() / "src.xml", source);
  Document skeleton;
  StreamedChildren found;
  ASSERT_TRUE(LoadSkeleton(Path("src.xml"), L"messages", L"message", skeleton, found).ok());
  for (const bool go_on : {false, true}) {
    SCOPED_TRACE(go_on ? "going on" : "stopped");
    WriteFileBytes(root_.path() / "out.xml", "old");
    std::string beside;  // the temporary file's text when the step ran
    const bool saved = SaveRestoringChildren(
        skeleton, Path("out.xml"), Path("src.xml"), L"messages", L"message",
        [](Node, size_t) { return ChildAction::kWrite; }, /*wanted=*/nullptr,
        [&] {
          for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
            if (entry.path().filename().string().starts_with(".out.xml.")) {
              beside = ReadFileBytes(entry.path());
            }
          }
          EXPECT_EQ(ReadFileBytes(root_.path() / "out.xml"), "old");
          return go_on;
        });
    EXPECT_EQ(saved, go_on);
    EXPECT_NE(beside.find("<message id=\"b\"/>\n</messages>"), std::string::npos) << beside;
    EXPECT_EQ(ReadFileBytes(root_.path() / "out.xml"), go_on ? beside : "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_.path())) {
      ++entries;
    }
    EXPECT_EQ(entries, 2u);  // src.xml and out.xml
  }
}

}  // namespace
}  // namespace MRTTAV::platform::xml
