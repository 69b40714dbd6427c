// MessageIndex against the XPath lookup it stands for, through removals and
// appends, and its own answers where the XPath literal breaks.
#include "framework/cache/message_index.h"

#include "framework/cache/message_document_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MRTTAV {
namespace {

// The ids include the empty id and ids that have no top-level message for some of the steps, so
// misses are compared as well as hits.
const std::vector<std::wstring> kIds = {L"a", L"b", L"c", L"d", L"", L"new", L"deep"};

// Find(id) equals "//message[@id='id']" for every id of the universe, and the
// stored messages are "//messages/message".
void ExpectSameAsXPath(const XmlDocument& document, MessageIndex& index) {
  for (const std::wstring& id : kIds) {
    SCOPED_TRACE(std::string(id.begin(), id.end()));
    // XPath returns the first match in document order, so Find must return that one too when an id
    // is duplicated.
    XmlNode by_xpath = document.SelectSingleNode(L"//message[@id='" + id + L"']");
    EXPECT_TRUE(index.Find(id) == by_xpath);
  }
  // The stored messages are the message elements directly under any messages element, nested lists
  // included, in document order.
  EXPECT_TRUE(index.StoredMessages() == document.SelectNodes(L"//messages/message").nodes());
}

TEST(MessageIndex, FollowsTheXPathLookupThroughChanges) {
  XmlDocument document;
  // The document mixes duplicate ids, a message without an id, an empty id, messages nested in
  // groups and in other messages, and a second messages list, and the index has to treat each of
  // them as XPath does.
  ASSERT_TRUE(document.LoadXml(
      L"<messages>"
      L"<message id=\"a\" n=\"1\"/><message id=\"b\"/><message id=\"a\" n=\"2\"/>"
      L"<message/><message id=\"\" n=\"empty\"/>"
      L"<group><message id=\"c\" n=\"nested\"><message id=\"deep\"/></message></group>"
      L"<message id=\"c\" n=\"top\"/>"
      L"<group><messages><message id=\"d\" n=\"in-a-nested-list\"/></messages></group>"
      L"</messages>").ok());
  MessageIndex index(document, kMessagesDocument.message, kMessagesDocument.container);
  ExpectSameAsXPath(document, index);

  struct Step {
    const char* name;
    const wchar_t* remove;  // XPath of a node to remove, or null
    const wchar_t* append;  // XML to append, or null
    const wchar_t* under;   // where to append
    const wchar_t* move = nullptr;  // XPath of a node to remove and append again at the end
  } const kSteps[] = {
      {"first of a duplicate removed", L"//message[@n='1']", nullptr, nullptr},
      {"appended after the rest", nullptr, L"<message id=\"a\" n=\"3\"/>", L"/messages"},
      {"new id appended", nullptr, L"<message id=\"new\"><message id=\"b\" n=\"inner\"/></message>",
       L"/messages"},
      {"subtree with two indexed elements removed", L"//message[@n='nested']", nullptr, nullptr},
      {"appended inside the tree, not at its end", nullptr, L"<message id=\"b\" n=\"early\"/>",
       L"/messages/group"},
      {"last of an id removed", L"//message[@n='empty']", nullptr, nullptr},
      {"first b removed", L"//message[@id='b']", nullptr, nullptr},
      {"a nested list removed with its container", L"//messages[message/@n='in-a-nested-list']",
       nullptr, nullptr},
      {"a list appended", nullptr, L"<messages><message id=\"e\" n=\"list\"/></messages>",
       L"/messages"},
      {"a message moved to the end", nullptr, nullptr, nullptr, L"//message[@n='top']"},
  };
  // Each step changes the document and tells the index, then the full comparison runs again, so an
  // index that falls out of step fails at the step that caused it.
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    if (step.remove != nullptr) {
      XmlNode node = document.SelectSingleNode(step.remove);
      ASSERT_TRUE(node);
      // Removed is called while the node is still in the tree, before Remove detaches it; the move
      // step keeps the same order and calls Appended only once the node is back in place.
      index.Removed(node);
      ASSERT_TRUE(node.Remove());
    }
    if (step.move != nullptr) {
      XmlNode node = document.SelectSingleNode(step.move);
      ASSERT_TRUE(node);
      index.Removed(node);
      ASSERT_TRUE(node.Remove());
      ASSERT_TRUE(document.Root().AppendChild(node));
      index.Appended(node);
    }
    if (step.append != nullptr) {
      XmlDocument source;
      ASSERT_TRUE(source.LoadXml(step.append).ok());
      // Appended gets the node that AppendChild returns, the one now inside this document, not the
      // root of the source document.
      XmlNode appended = document.SelectSingleNode(step.under).AppendChild(source.Root());
      ASSERT_TRUE(appended);
      index.Appended(appended);
    }
    ExpectSameAsXPath(document, index);
  }
  // What the lookup gave before the changes, removed elements included.
  EXPECT_EQ(index.FindOriginal(L"a").GetAttribute(L"n"), L"1");
  EXPECT_EQ(index.FindOriginal(L"c").GetAttribute(L"n"), L"nested");
  EXPECT_FALSE(index.FindOriginal(L"new"));
}

// Ids holding an apostrophe or a double quote cannot be put into the single-quoted literal that
// ExpectSameAsXPath builds, so here Find is checked against the elements by position, and "it"
// must not match "it's" as a prefix.
TEST(MessageIndex, FindsIdsThatBreakTheXPathLiteral) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      L"<messages><message id=\"it's\"/><message id='say \"hi\"'/></messages>").ok());
  MessageIndex index(document, kMessagesDocument.message, kMessagesDocument.container);
  EXPECT_TRUE(index.Find(L"it's") == document.SelectNodes(L"//message")[0]);
  EXPECT_TRUE(index.Find(L"say \"hi\"") == document.SelectNodes(L"//message")[1]);
  EXPECT_FALSE(index.Find(L"it"));
}

TEST(MessageIndex, WorkflowMessagesByTheirNamespace) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      L"<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\">"
      L"<wm:workflowmessage id=\"w\"/><workflowmessage id=\"w\"/>"
      L"</wm:workflowmessages>").ok());
  MessageIndex index(document, kWorkflowDocument.message, kWorkflowDocument.container);
  // For the workflow kind, Find returns the namespaced element that the prefixed XPath finds, and
  // its name keeps the prefix.
  EXPECT_TRUE(index.Find(L"w") == document.SelectSingleNode(L"//wm:workflowmessage[@id='w']"));
  EXPECT_EQ(index.Find(L"w").Name(), L"wm:workflowmessage");
}

}  // namespace
}  // namespace MRTTAV
