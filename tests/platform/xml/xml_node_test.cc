// The DOM and XPath side of the XML layer: selection namespaces, attributes,
// tree changes and copies between documents.
#include "tav/platform/xml_document.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/text.h"

namespace MRTTAV::platform::xml {
namespace {

// A response as the message server writes it: message elements without a
// namespace, workflow elements and the workflow "name" attribute in wm, and
// one element in the dynamic-messages namespace to tell the two apart.
constexpr wchar_t kResponse[] =
    LR"(<multipart>
  <response type="messages" version="3" status="ok">
    <messages>
      <message id="a" type="Info" validity="true"><contents><content type="body" localpath="a/body.html">A</content></contents></message>
      <message id="b" type="Update"><contents><content type="detail" localpath="b.html">B</content></contents></message>
      <dm:message xmlns:dm="urn:mirat:tav:dynamicmessages" id="in-dm"/>
    </messages>
    <wm:workflowmessages xmlns:wm="urn:mirat:tav:workflowmessages">
      <wm:workflowmessage id="w1" wm:name="step1"/>
      <wm:workflowmessage id="w2" wm:name="step2"/>
    </wm:workflowmessages>
  </response>
</multipart>)";

// Collects the id attribute of each node in list order; a node without one adds an empty string,
// as GetAttribute returns for an absent attribute.
std::vector<std::wstring> Ids(const NodeList& nodes) {
  std::vector<std::wstring> ids;
  for (Node node : nodes) ids.push_back(node.GetAttribute(L"id"));
  return ids;
}

// EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions
// returning void; on failure the empty document is still returned and later checks fail.
Document Load(const wchar_t* text) {
  Document document;
  EXPECT_EQ(document.LoadXml(text), Status());
  return document;
}

// The dm and wm prefixes resolve with no AddSelectionNamespace call, and unprefixed names match
// only elements in no namespace; a path starting at /messages finds nothing because the root
// element is multipart.
TEST(XmlXPath, SelectionNamespacesAndUnprefixedNames) {
  const Document document = Load(kResponse);
  struct Case {
    const char* name;
    const wchar_t* xpath;
    std::vector<std::wstring> ids;
  };
  const Case kCases[] = {
      {"unprefixed names match elements in no namespace", L"//messages/message", {L"a", L"b"}},
      {"dm selects the dynamic-messages namespace", L"//messages/dm:message", {L"in-dm"}},
      {"wm selects workflow elements", L"//wm:workflowmessages/wm:workflowmessage", {L"w1", L"w2"}},
      {"unprefixed names never match the wm namespace", L"//workflowmessage", {}},
      {"wm-qualified attribute in a predicate", L"//wm:workflowmessages/wm:workflowmessage[@wm:name='step2']", {L"w2"}},
      {"predicate on a message attribute", L"/multipart/response[@type=\"messages\"]/messages/message[@type='Update']", {L"b"}},
      {"path that starts at the root", L"/messages/message", {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const NodeList nodes = document.SelectNodes(row.xpath);
    // ok() holds even for the rows with no match: an empty result is not an error.
    EXPECT_TRUE(nodes.ok());
    EXPECT_EQ(Ids(nodes), row.ids);
  }
}

// Queries on a node are relative to it: a path without a leading slash starts at the message, an
// attribute step yields a node whose Text() is the value, and no match gives a null Node.
TEST(XmlXPath, RelativeToANodeAndSingleNode) {
  const Document document = Load(kResponse);
  const Node message = document.SelectSingleNode(L"//message[@id='a']");
  ASSERT_TRUE(message);
  EXPECT_EQ(message.SelectSingleNode(L"contents/content[@type='body']/@localpath").Text(),
            L"a/body.html");
  EXPECT_EQ(message.SelectSingleNode(L".//contents/content").Text(), L"A");
  EXPECT_FALSE(message.SelectSingleNode(L"contents/content[@type='detail']"));
  EXPECT_EQ(document.SelectSingleNode(L"/multipart/response[@type=\"messages\"]/@version").Text(),
            L"3");
}

// A malformed or non-node-set expression gives a list that is both not ok and empty, and a null
// single node; a well-formed query with no match is ok and empty, which tells the two apart.
TEST(XmlXPath, InvalidExpressionsGiveEmptyResultsNotErrors) {
  const Document document = Load(kResponse);
  struct Case {
    const char* name;
    const wchar_t* xpath;
  };
  // count() and string() are valid XPath, but they return a number and a string, which these
  // node-returning calls refuse.
  const Case kCases[] = {
      {"syntax error", L"//message[@id='a'"},
      {"empty expression", L""},
      {"unknown prefix", L"//zz:message"},
      {"unknown function", L"//message[nosuch()]"},
      {"number, not a node-set", L"count(//message)"},
      {"string, not a node-set", L"string(//message/@id)"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const NodeList nodes = document.SelectNodes(row.xpath);
    EXPECT_FALSE(nodes.ok());
    EXPECT_TRUE(nodes.empty());
    EXPECT_FALSE(document.SelectSingleNode(row.xpath));
  }
  const NodeList nothing = document.SelectNodes(L"//nosuchelement");
  EXPECT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.empty());
  // A null Node has no document to query, so its SelectNodes is not ok.
  EXPECT_FALSE(Node().SelectNodes(L"//message").ok());
}

// An attribute node selected by XPath can be written in place: SetText stores the raw string, the
// owning element sees it, and Parent() of the attribute is that element.
TEST(XmlAttributes, SelectedBySetThroughXPath) {
  Document document = Load(kResponse);
  const NodeList validity = document.SelectNodes(L"//messages/message/@validity");
  ASSERT_EQ(validity.size(), 1u);
  EXPECT_EQ(validity[0].Type(), NodeType::kAttribute);
  EXPECT_EQ(validity[0].Name(), L"validity");
  EXPECT_TRUE(validity[0].SetText(L"a < b & \"c\""));
  const Node message = document.SelectSingleNode(L"//message[@id='a']");
  EXPECT_EQ(message.GetAttribute(L"validity"), L"a < b & \"c\"");
  EXPECT_EQ(validity[0].Parent(), message);
  // Stored as text, escaped when written, read back the same.
  Document reread;
  // Reloading the written Xml() shows that <, & and the quote were escaped on output and decoded
  // on input.
  ASSERT_TRUE(reread.LoadXml(document.Xml()).ok());
  EXPECT_EQ(reread.SelectSingleNode(L"//message[@id='a']/@validity").Text(), L"a < b & \"c\"");
}

// An absent attribute reads as empty, with HasAttribute false; values are stored as given, so
// &amp; stays five characters; RemoveAttribute reports true once and false once the attribute is
// gone.
TEST(XmlAttributes, GetSetHasRemove) {
  Document document = Load(kResponse);
  Node message = document.SelectSingleNode(L"//message[@id='b']");
  EXPECT_FALSE(message.HasAttribute(L"modified-timestamp"));
  EXPECT_EQ(message.GetAttribute(L"modified-timestamp"), L"");
  EXPECT_TRUE(message.SetAttribute(L"modified-timestamp", L"0"));
  EXPECT_EQ(message.GetAttribute(L"modified-timestamp"), L"0");
  EXPECT_TRUE(message.SetAttribute(L"modified-timestamp", L"&amp;"));  // never interpreted
  EXPECT_EQ(message.GetAttribute(L"modified-timestamp"), L"&amp;");
  EXPECT_EQ(document.SelectNodes(L"//message[@modified-timestamp]").size(), 1u);
  EXPECT_TRUE(message.RemoveAttribute(L"modified-timestamp"));
  EXPECT_FALSE(message.RemoveAttribute(L"modified-timestamp"));
  EXPECT_FALSE(message.HasAttribute(L"modified-timestamp"));
  // Names are checked: a name with a space, a prefix bound nowhere and an empty name on the
  // contents element are all refused.
  EXPECT_FALSE(message.SetAttribute(L"not a name", L"x"));
  EXPECT_FALSE(message.SetAttribute(L"zz:unbound", L"x"));
  EXPECT_FALSE(message.SelectSingleNode(L"contents").SetAttribute(L"", L"x"));

  // A wm attribute on an element where wm is not declared yet declares it.
  EXPECT_TRUE(message.SetAttribute(L"wm:name", L"step9"));
  // Reloading makes the parser resolve wm:name from the written declarations, and the query then
  // matches it in the wm namespace.
  Document reread;
  ASSERT_TRUE(reread.LoadXml(document.Xml()).ok());
  EXPECT_EQ(Ids(reread.SelectNodes(L"//message[@wm:name='step9']")), std::vector<std::wstring>{L"b"});
  EXPECT_EQ(reread.SelectSingleNode(L"//message[@id='b']").GetAttribute(L"wm:name"), L"step9");
}

// For each node kind and the null node, TextUtf8 is the UTF-8 form of Text(); the first child is
// the comment and the last the CDATA.
TEST(XmlText, Utf8TextIsTheTextAsUtf8) {
  Document document = Load(
      L"<a x=\"caf\u00e9 &amp; \U0001F600\"><!--c\u00e9-->one<b>\u00e9</b><![CDATA[<\u4e09>]]></a>");
  const Node a = document.Root();
  for (const Node node : {a, a.GetAttributeNode(L"x"), a.FirstChild(), a.LastChild(), Node()}) {
    SCOPED_TRACE(::testing::PrintToString(node.Name()));
    EXPECT_EQ(node.TextUtf8(), WideToUtf8(node.Text()));
  }
  // The element's text joins one, the é of b and <三> from the CDATA, in UTF-8; the comment's text
  // is left out.
  EXPECT_EQ(a.TextUtf8(), "one\xC3\xA9<\xE4\xB8\x89>");
}

// Text() concatenates descendant text and CDATA; SetText drops every child, the b element
// included, for one text node, and an empty string leaves no child at all.
TEST(XmlText, ElementTextIsReplacedByOneTextNode) {
  Document document = Load(L"<a>one<b>two</b><![CDATA[<three>]]></a>");
  Node a = document.Root();
  EXPECT_EQ(a.Text(), L"onetwo<three>");
  EXPECT_TRUE(a.SetText(L"new & <text>"));
  EXPECT_EQ(a.Children().size(), 1u);
  EXPECT_EQ(a.FirstChild().Type(), NodeType::kText);
  EXPECT_EQ(a.Xml(), L"<a>new &amp; &lt;text&gt;</a>");
  EXPECT_TRUE(a.SetText(L""));
  EXPECT_FALSE(a.FirstChild());
  EXPECT_EQ(a.Xml(), L"<a/>");
}

// Remove detaches a node but its handle stays readable and can be attached again; a second Remove
// fails because it has no parent. ReleaseRemovedNodes after the re-append leaves that node in
// place, as the count of 2 shows.
TEST(XmlTree, RemovedNodesStayReadable) {
  Document document = Load(kResponse);
  const NodeList messages = document.SelectNodes(L"//messages/message");
  ASSERT_EQ(messages.size(), 2u);
  Node removed = messages[0];
  EXPECT_TRUE(removed.Remove());
  EXPECT_FALSE(removed.Remove());
  EXPECT_FALSE(removed.Parent());
  EXPECT_EQ(removed.GetAttribute(L"id"), L"a");  // the handle is still good
  EXPECT_EQ(Ids(document.SelectNodes(L"//messages/message")), std::vector<std::wstring>{L"b"});
  // A removed node can go back in.
  EXPECT_TRUE(document.SelectSingleNode(L"//messages").AppendChild(removed));
  // Appended at the end, a now follows b.
  EXPECT_EQ(Ids(document.SelectNodes(L"//messages/message")), (std::vector<std::wstring>{L"b", L"a"}));
  document.ReleaseRemovedNodes();
  EXPECT_EQ(document.SelectNodes(L"//message").size(), 2u);
}

TEST(XmlTree, MovedElementsComeBackInDocumentOrder) {
  // Node 1 moves to the end, then 4 from inside y to the front; results must follow the new
  // positions, and a union comes back in document order, not the order written.
  Document document = Load(L"<r><x id='1'/><x id='2'/><x id='3'/><y><x id='4'/></y></r>");
  // A first selection over the whole tree numbers the elements where they stand.
  ASSERT_EQ(document.SelectNodes(L"//x").size(), 4u);
  Node first = document.SelectSingleNode(L"//x[@id='1']");
  Node nested = document.SelectSingleNode(L"//x[@id='4']");
  ASSERT_TRUE(document.Root().AppendChild(first));
  ASSERT_TRUE(document.Root().InsertBefore(nested, document.Root().FirstChild()));
  EXPECT_EQ(Ids(document.SelectNodes(L"//x")),
            (std::vector<std::wstring>{L"4", L"2", L"3", L"1"}));
  EXPECT_EQ(Ids(document.SelectNodes(L"//x[@id='1'] | //x[@id='4'] | //x[@id='3']")),
            (std::vector<std::wstring>{L"4", L"3", L"1"}));
}

// Each refused change returns a null Node. Text cannot sit at document level, a text node takes no
// children, and InsertBefore and RemoveChild need a reference that is a child of r.
TEST(XmlTree, ChangesThatAreRefused) {
  Document document = Load(L"<r><a><b/></a></r>");
  Node r = document.Root();
  Node a = document.SelectSingleNode(L"//a");
  Node b = document.SelectSingleNode(L"//b");
  struct Case {
    const char* name;
    Node result;
  };
  const Case kCases[] = {
      {"a node into its own descendant", b.AppendChild(a)},
      {"a node into itself", a.AppendChild(a)},
      {"a second root element", document.AppendChild(document.CreateElement(L"other"))},
      {"text at document level", document.AsNode().AppendChild(Load(L"<t>x</t>").Root().FirstChild())},
      {"the document node as a child", a.AppendChild(document.AsNode())},
      {"a child under a text node", Load(L"<t>x</t>").Root().FirstChild().AppendChild(b)},
      {"insert before a node of another parent", r.InsertBefore(document.CreateElement(L"c"), b)},
      {"remove a node that is not a child", r.RemoveChild(b)},
      {"a null child", r.AppendChild(Node())},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.result);
  }
  // The serialization equals the input plus Xml()'s trailing line break, so no refused change was
  // applied halfway.
  EXPECT_EQ(document.Xml(), L"<r><a><b/></a></r>\n");
}

// ReplaceChild returns the node it took out, InsertBefore with a null reference appends at the
// end, and the document node's ReplaceChild can swap the root element.
TEST(XmlTree, ReplaceInsertAndNavigate) {
  Document document = Load(L"<r><a/><b/><c/></r>");
  Node r = document.Root();
  Node b = document.SelectSingleNode(L"//b");
  Node replaced = r.ReplaceChild(document.CreateElement(L"n"), b);
  EXPECT_EQ(replaced, b);
  EXPECT_TRUE(r.InsertBefore(document.CreateElement(L"first"), r.FirstChild()));
  EXPECT_TRUE(r.InsertBefore(document.CreateElement(L"last"), Node()));
  EXPECT_EQ(document.Xml(), L"<r><first/><a/><n/><c/><last/></r>\n");
  EXPECT_EQ(r.FirstChild().NextSibling().Name(), L"a");
  EXPECT_EQ(r.LastChild().PreviousSibling().Name(), L"c");
  EXPECT_EQ(r.Parent().Type(), NodeType::kDocument);
  EXPECT_EQ(r.OwnerDocument(), &document);
  // The root element itself can be replaced.
  Node root = document.AsNode().ReplaceChild(document.CreateElement(L"newroot"), r);
  EXPECT_EQ(root, r);
  EXPECT_EQ(document.Root().Name(), L"newroot");
}

// Appending a node of another document inserts a deep copy owned by the target; the original stays
// where it was, and a change to the copy does not reach it.
TEST(XmlImport, DeepCopyBetweenDocuments) {
  const Document source = Load(kResponse);
  Document target;
  Node root = target.AppendChild(target.CreateElement(L"messages"));
  ASSERT_TRUE(root);
  Node original = source.SelectSingleNode(L"//message[@id='a']");
  Node copy = root.AppendChild(original);  // another document's node is copied
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy.OwnerDocument(), &target);
  EXPECT_EQ(original.Parent().Name(), L"messages");  // still in its own document
  copy.SelectSingleNode(L"contents/content").SetText(L"changed");
  EXPECT_EQ(original.SelectSingleNode(L"contents/content").Text(), L"A");
  EXPECT_EQ(Ids(target.SelectNodes(L"//messages/message")), std::vector<std::wstring>{L"a"});

  // A workflow message keeps its namespace and its wm attribute in the copy.
  Document workflow;
  // The workflow root is created in the wm namespace, so the imported workflowmessage and its
  // wm:name fit under it.
  Node wroot = workflow.AppendChild(
      workflow.CreateElement(L"wm:workflowmessages", kWorkflowMessagesNamespace));
  // ImportNode copies into this document without attaching: the result has no parent until it is
  // appended.
  Node imported = workflow.ImportNode(source.SelectSingleNode(L"//wm:workflowmessage[@id='w2']"));
  ASSERT_TRUE(imported);
  EXPECT_FALSE(imported.Parent());
  ASSERT_TRUE(wroot.AppendChild(imported));
  Document reread;
  ASSERT_TRUE(reread.LoadXml(workflow.Xml()).ok());
  EXPECT_EQ(Ids(reread.SelectNodes(L"//wm:workflowmessages/wm:workflowmessage[@wm:name='step2']")),
            std::vector<std::wstring>{L"w2"});

  // An attribute imported alone keeps its namespace too.
  Node attribute = workflow.ImportNode(source.SelectSingleNode(L"//wm:workflowmessage/@wm:name"));
  ASSERT_TRUE(workflow.CreateElement(L"x"));
  Node holder = wroot.AppendChild(workflow.CreateElement(L"holder"));
  // Appending an attribute node to an element sets it as that element's attribute, namespace
  // included; the single-node query took the first match in document order, w1's step1.
  ASSERT_TRUE(holder.AppendChild(attribute));
  EXPECT_EQ(attribute.NamespaceUri(), kWorkflowMessagesNamespace);
  EXPECT_EQ(holder.GetAttribute(L"wm:name"), L"step1");
}

// Name() and Text() per node kind: the document and the element both give td, text and CDATA
// joined with the comment left out; a processing instruction gives its target and data; a null
// Node gives kNull and empty strings.
TEST(XmlNames, NodeKindsAndNames) {
  const Document document =
      Load(L"<?pi data?><wm:r xmlns:wm='urn:mirat:tav:workflowmessages' wm:a='1'>t<!--c--><![CDATA[d]]></wm:r>");
  const Node root = document.Root();
  struct Case {
    const char* name;
    Node node;
    NodeType type;
    const wchar_t* node_name;
    const wchar_t* text;
  };
  const Case kCases[] = {
      {"document", document.AsNode(), NodeType::kDocument, L"#document", L"td"},
      {"processing instruction", document.AsNode().FirstChild(), NodeType::kProcessingInstruction, L"pi", L"data"},
      {"prefixed element", root, NodeType::kElement, L"wm:r", L"td"},
      {"prefixed attribute", root.GetAttributeNode(L"wm:a"), NodeType::kAttribute, L"wm:a", L"1"},
      {"text", root.FirstChild(), NodeType::kText, L"#text", L"t"},
      {"comment", root.FirstChild().NextSibling(), NodeType::kComment, L"#comment", L"c"},
      {"cdata", root.LastChild(), NodeType::kCData, L"#cdata-section", L"d"},
      {"null", Node(), NodeType::kNull, L"", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.node.Type(), row.type);
    EXPECT_EQ(row.node.Name(), row.node_name);
    EXPECT_EQ(row.node.Text(), row.text);
  }
  EXPECT_EQ(root.LocalName(), L"r");
  EXPECT_EQ(root.NamespaceUri(), kWorkflowMessagesNamespace);
  // A null Node takes neither text nor children.
  EXPECT_FALSE(Node().SetText(L"x"));
  EXPECT_FALSE(Node().AppendChild(root));
}

// IsElementNamed compares local name and namespace URI as whole strings: the prefix is no part of
// the name, neither a shorter nor a longer name matches, and only element nodes match even when an
// attribute's name fits.
TEST(XmlNames, ElementNameTests) {
  const Document document =
      Load(L"<wm:r xmlns:wm='urn:mirat:tav:workflowmessages' a='1'><m\u00e4/><m/>t</wm:r>");
  const Node root = document.Root();
  const Node umlaut = root.FirstChild();
  struct Case {
    const char* name;
    Node node;
    const wchar_t* local_name;
    const wchar_t* namespace_uri;
    bool expected;
  };
  const Case kCases[] = {
      {"prefixed element", root, L"r", kWorkflowMessagesNamespace, true},
      {"prefixed element, no namespace asked", root, L"r", L"", false},
      {"the prefix is not the name", root, L"wm:r", kWorkflowMessagesNamespace, false},
      {"name beyond ASCII", umlaut, L"m\u00e4", L"", true},
      {"a prefix of the name", umlaut, L"m", L"", false},
      {"a longer name", umlaut.NextSibling(), L"m\u00e4", L"", false},
      {"plain element", umlaut.NextSibling(), L"m", L"", true},
      {"attribute", root.GetAttributeNode(L"a"), L"a", L"", false},
      {"text", root.LastChild(), L"#text", L"", false},
      {"null", Node(), L"", L"", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.node.IsElementNamed(row.local_name, row.namespace_uri), row.expected);
  }
}

// Queries are compiled once per text and document; the answer must still be
// the one for the context node, the tree and the prefixes of the moment.
TEST(XmlXPath, RepeatedQueriesAnswerForTheirMoment) {
  // The same relative text c must answer per context node, a removed node must drop out of a
  // repeated /r/m, and rebinding x from urn:1 to urn:2 must change what /r/x:m finds.
  Document document = Load(L"<r xmlns:p='urn:1'><m id='1'><c id='c1'/></m><m id='2'>"
                           L"<c id='c2'/></m><p:m id='p'/></r>");
  const NodeList messages = document.SelectNodes(L"/r/m");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].SelectSingleNode(L"c").GetAttribute(L"id"), L"c1");
  EXPECT_EQ(messages[1].SelectSingleNode(L"c").GetAttribute(L"id"), L"c2");
  ASSERT_TRUE(messages[0].Remove());
  EXPECT_EQ(Ids(document.SelectNodes(L"/r/m")), std::vector<std::wstring>{L"2"});
  EXPECT_FALSE(document.SelectSingleNode(L"/r/x:m"));
  document.AddSelectionNamespace(L"x", L"urn:1");
  EXPECT_EQ(Ids(document.SelectNodes(L"/r/x:m")), std::vector<std::wstring>{L"p"});
  document.AddSelectionNamespace(L"x", L"urn:2");
  EXPECT_FALSE(document.SelectSingleNode(L"/r/x:m"));
  // Many different texts, then the first one again.
  for (int i = 0; i < 600; ++i) {
    // Six hundred distinct texts pass through before /r/m is asked again, and it still reflects
    // the removal.
    EXPECT_FALSE(document.SelectSingleNode(L"/r/m[@id='n" + std::to_wstring(i) + L"']"));
  }
  EXPECT_EQ(Ids(document.SelectNodes(L"/r/m")), std::vector<std::wstring>{L"2"});
  // A malformed text fails each time it is asked, not only the first.
  EXPECT_FALSE(document.SelectNodes(L"/r/m[").ok());
  EXPECT_FALSE(document.SelectNodes(L"/r/m[").ok());
}

// xs is not available for selection because the document declares it; once added, it and any other
// prefix for the same URI select, and the bindings stay after LoadXml replaces the tree, though
// the new document uses xsd.
TEST(XmlXPath, ExtraSelectionNamespaces) {
  Document document = Load(
      L"<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'/>");
  EXPECT_FALSE(document.SelectSingleNode(L"/xs:schema/@targetNamespace"));
  document.AddSelectionNamespace(L"xs", kXmlSchemaNamespace);
  EXPECT_EQ(document.SelectSingleNode(L"/xs:schema/@targetNamespace").Text(), L"urn:t");
  // Prefixes of the query need not be those of the document.
  document.AddSelectionNamespace(L"s", kXmlSchemaNamespace);
  EXPECT_TRUE(document.SelectSingleNode(L"/s:schema"));
  // Selection namespaces outlive a reload.
  ASSERT_TRUE(document.LoadXml(L"<xsd:schema xmlns:xsd='http://www.w3.org/2001/XMLSchema'/>").ok());
  EXPECT_TRUE(document.SelectSingleNode(L"/xs:schema"));
}

// Nested predicates multiply their walks: 31 elements give 31^3 visits here.
TEST(XmlXPath, AnOperationLimitBoundsEachQuery) {
  std::wstring xml = L"<r>";
  for (int i = 0; i < 30; ++i) xml += L"<e/>";
  Document document = Load((xml + L"</r>").c_str());
  const std::wstring nested = L"//*[//*[//*[@missing]]]";
  EXPECT_TRUE(document.SelectNodes(nested).ok());
  document.SetXPathOperationLimit(5000);
  EXPECT_FALSE(document.SelectNodes(nested).ok());
  // The count starts again with every query, and the bound outlives a reload.
  EXPECT_TRUE(document.SelectSingleNode(L"/r/e"));
  EXPECT_TRUE(document.SelectSingleNode(L"/r/e"));
  ASSERT_TRUE(document.LoadXml(xml + L"</r>").ok());
  EXPECT_FALSE(document.SelectNodes(nested).ok());
  // A limit of 0 lifts the bound, and the nested query works again.
  document.SetXPathOperationLimit(0);
  EXPECT_TRUE(document.SelectNodes(nested).ok());
}

}  // namespace
}  // namespace MRTTAV::platform::xml
