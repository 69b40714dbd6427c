// Moving nodes between documents (Document::AdoptNode): the moved subtree must
// read, serialize and free exactly as a copy would, whichever document goes
// first. Run under valgrind, these also show any string or node left behind.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/xml_document.h"

namespace MRTTAV::platform::xml {
namespace {

// A text that does not parse fails the test without stopping it; the document is returned either
// way.
Document Load(const wchar_t* text) {
  Document document;
  EXPECT_TRUE(document.LoadXml(text).ok());
  return document;
}

// Ids come in the list's order, so comparisons also check document order.
std::vector<std::wstring> Ids(const NodeList& nodes) {
  std::vector<std::wstring> ids;
  for (Node node : nodes) ids.push_back(node.GetAttribute(L"id"));
  return ids;
}

// Short attribute values ("3", "ab") live in the parsed document's dictionary.
constexpr wchar_t kMessages[] =
    L"<messages><message id='a' priority='3' title='Message a'><contents>"
    L"<content type='body'>A &amp; text</content></contents><!--note--><?pi data?>"
    L"</message><message id='b' priority='12'/></messages>";
// Both prefixes are declared on the root, not on the element that moves. That element also carries
// a prefixed attribute, an attribute in a foreign namespace and xml:lang.
constexpr wchar_t kWorkflow[] =
    L"<wm:workflowmessages xmlns:wm='urn:mirat:tav:workflowmessages' xmlns:o='urn:other'>"
    L"<wm:workflowmessage id='w1' wm:name='step1' o:x='1' xml:lang='en'><wm:step/>"
    L"</wm:workflowmessage></wm:workflowmessages>";

TEST(XmlAdopt, MovedSubtreesSerializeAsCopiesDo) {
  struct Case {
    const char* name;
    const wchar_t* source;
    const wchar_t* target;  // empty: a new document with a root `r`
    const wchar_t* xpath;
  };
  const Case kCases[] = {
      {"message into a loaded document", kMessages, L"<messages/>", L"//message[@id='a']"},
      {"message into a new document", kMessages, L"", L"//message[@id='a']"},
      {"namespaces declared above the node", kWorkflow,
       L"<wm:workflowmessages xmlns:wm='urn:mirat:tav:workflowmessages'/>",
       L"//wm:workflowmessage"},
      {"namespaces declared above the node, new document", kWorkflow, L"", L"//wm:workflowmessage"},
      {"a text node", kMessages, L"<messages/>", L"//content/text()"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // make_target is called twice so that copied and moved start from identical targets.
    auto make_target = [&] {
      Document target = *row.target ? Load(row.target) : Document();
      if (!*row.target) target.AppendChild(target.CreateElement(L"r"));
      return target;
    };
    Document copied = make_target();
    Document moved = make_target();
    std::wstring expected;
    {
      const Document source = Load(row.source);
      // source is const here, so appending its node to copied puts a copy in copied's tree. That
      // serialization, taken before source goes out of scope, is what the move must reproduce.
      ASSERT_TRUE(copied.Root().AppendChild(source.SelectSingleNode(row.xpath)));
      expected = copied.Xml();
    }
    auto source = std::make_unique<Document>(Load(row.source));
    Node node = source->SelectSingleNode(row.xpath);
    // AdoptNode hands back the same handle, now owned by moved but in no tree. It must be appended
    // before it shows in Xml().
    Node adopted = moved.AdoptNode(node);
    ASSERT_EQ(adopted, node);
    EXPECT_FALSE(adopted.Parent());
    EXPECT_EQ(adopted.OwnerDocument(), &moved);
    // The source no longer finds the node, so it was taken out, not copied.
    EXPECT_FALSE(source->SelectSingleNode(row.xpath)) << "still in its old tree";
    source.reset();  // the moved nodes must need nothing of their old document
    ASSERT_TRUE(moved.Root().AppendChild(adopted));
    EXPECT_EQ(moved.Xml(), expected);
    // Still a working part of its new document.
    Document reread = Load(moved.Xml().c_str());
    EXPECT_EQ(reread.Xml(), expected);
  }
}

TEST(XmlAdopt, MovedNodesKeepTheirHandlesAndWork) {
  Document target = Load(L"<messages/>");
  Node message;
  {
    // The source lives only in this block; message must stay usable after the source is destroyed.
    Document source = Load(kMessages);
    message = target.AdoptNode(source.SelectSingleNode(L"//message[@id='b']"));
    ASSERT_TRUE(message);
    // Adopting b took it out of the source, leaving only a.
    EXPECT_EQ(Ids(source.SelectNodes(L"//message")), std::vector<std::wstring>{L"a"});
  }
  ASSERT_TRUE(target.Root().AppendChild(message));
  // The short value 12 came from the source's dictionary and must still read after that document
  // is gone.
  EXPECT_EQ(message.GetAttribute(L"priority"), L"12");
  EXPECT_TRUE(message.SetAttribute(L"priority", L"4"));
  EXPECT_TRUE(message.SetAttribute(L"new", L"x"));
  EXPECT_TRUE(message.AppendChild(target.CreateElement(L"child")));
  EXPECT_EQ(message.SelectSingleNode(L"child").Parent(), message);
  EXPECT_EQ(Ids(target.SelectNodes(L"//messages/message[@priority='4']")),
            std::vector<std::wstring>{L"b"});
  // Removing the node and releasing removed nodes leaves the target as it was loaded. The
  // serialization ends with a newline.
  EXPECT_TRUE(message.Remove());
  target.ReleaseRemovedNodes();
  EXPECT_EQ(target.Xml(), L"<messages/>\n");
}

TEST(XmlAdopt, IdAttributesMoveWithTheirElement) {
  // The DTD makes key an ID attribute; xml:id is one without any declaration. The id() lookups
  // show that each document's ID lookup follows the move.
  Document source = Load(L"<!DOCTYPE r [<!ATTLIST m key ID #IMPLIED>]><r><m key='k1'/>"
                         L"<m xml:id='x1'/></r>");
  Document target = Load(L"<r/>");
  ASSERT_TRUE(source.SelectSingleNode(L"id('k1')"));
  for (const wchar_t* id : {L"k1", L"x1"}) {
    // Both ids are two characters long, so each is copied whole into the narrow trace text.
    SCOPED_TRACE(std::string(id, id + 2));
    const std::wstring query = std::wstring(L"id('") + id + L"')";
    Node node = source.SelectSingleNode(query);
    ASSERT_TRUE(node);
    ASSERT_TRUE(target.Root().AppendChild(target.AdoptNode(node)));
    EXPECT_FALSE(source.SelectSingleNode(query));
    EXPECT_EQ(target.SelectSingleNode(query), node);
  }
}

TEST(XmlAdopt, RemovedAndReinsertedNodesBelongToOneDocument) {
  // source is held by pointer so it can be destroyed mid-test, after which the target's nodes must
  // still work.
  auto source = std::make_unique<Document>(Load(kMessages));
  Document target = Load(L"<r/>");
  Node messages = source->Root();
  Node a = source->SelectSingleNode(L"//message[@id='a']");
  // Removed, then back in the tree: the source must not free it later.
  ASSERT_TRUE(a.Remove());
  ASSERT_TRUE(messages.AppendChild(a));
  // Removed and never put back, then moved: the target frees it.
  Node b = source->SelectSingleNode(L"//message[@id='b']");
  ASSERT_TRUE(b.Remove());
  Node created = source->CreateElement(L"created");

  // Adopting the source's root carries a with it. b, removed, and created, never inserted, are
  // adopted on their own.
  ASSERT_TRUE(target.Root().AppendChild(target.AdoptNode(messages)));
  ASSERT_TRUE(target.AdoptNode(b));
  ASSERT_TRUE(target.AdoptNode(created));
  // The source then releases its removed nodes and is destroyed. It must free none of b, created
  // or the reinserted a, which now belong to the target.
  source->ReleaseRemovedNodes();
  source.reset();
  EXPECT_EQ(Ids(target.SelectNodes(L"//message")), std::vector<std::wstring>{L"a"});
  EXPECT_EQ(b.GetAttribute(L"id"), L"b");
  ASSERT_TRUE(target.Root().AppendChild(b));
  EXPECT_EQ(Ids(target.SelectNodes(L"//message")), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(XmlAdopt, NodesThatDoNotMove) {
  Document source = Load(kMessages);
  Document target = Load(L"<r/>");
  Node own = target.Root();
  struct Case {
    const char* name;
    Node node;
  };
  const Case kCases[] = {
      {"null handle", Node()},
      {"attribute", source.SelectSingleNode(L"//message/@id")},
      {"document node", source.AsNode()},
  };
  // A null handle, an attribute and a document node each give a false handle, and the source keeps
  // both of its messages.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(target.AdoptNode(row.node));
  }
  EXPECT_EQ(Ids(source.SelectNodes(L"//message")), (std::vector<std::wstring>{L"a", L"b"}));
  // A node of the document itself stays where it is.
  EXPECT_EQ(target.AdoptNode(own), own);
  EXPECT_EQ(target.Root(), own);
}

}  // namespace
}  // namespace MRTTAV::platform::xml
