// The tree walks of the merge against the XPath selections they stand for, on
// documents that put the parts where a careless walk would miss or add them.
#include "framework/cache/message_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/cache/message_document_kind.h"

namespace MRTTAV {
namespace {

// Each element stands for itself by its "n" attribute.
std::vector<std::wstring> Names(const std::vector<XmlNode>& nodes) {
  // Order is kept, so comparing two name lists checks document order as well as which elements
  // were picked.
  std::vector<std::wstring> names;
  for (XmlNode node : nodes) names.push_back(node.GetAttribute(L"n"));
  return names;
}

// The n attributes mark the traps: m1's downloads sits inside a message, 'not-a-child' is a
// grandchild of its downloads, 'nested' messages lies under a group, wm:message is in another
// namespace, 'no-downloads-parent' has no downloads parent, and the workflow container holds a
// workflowmessage without the prefix.
constexpr wchar_t kResponse[] =
    L"<multipart xmlns:wm='urn:mirat:tav:workflowmessages'><response type='messages'>"
    L"<messages n='top'>"
    L"<message n='m1'><downloads n='in-message'><download n='d-deep'/></downloads></message>"
    L"<downloads n='first'><download n='d1'/><x><download n='not-a-child'/></x></downloads>"
    L"<message n='m2'/><downloads n='second'><download n='d2'/></downloads>"
    L"<group><messages n='nested'><message n='m3'/></messages></group>"
    L"<wm:message n='other-namespace'/><download n='no-downloads-parent'/>"
    L"</messages>"
    L"<wm:workflowmessages n='wtop'><wm:workflowmessage n='w1'/><workflowmessage n='no-ns'/>"
    L"<downloads n='wdownloads'><download n='wd1'/></downloads></wm:workflowmessages>"
    L"</response></multipart>";

// Each row starts the walk at one element and compares it with XPaths taken relative to that
// element. For the top row the messages are m1, m2, then m3 from the nested container, the
// downloads element is 'first', and the entries are d-deep, d1 and d2. For the m1 and 'first' rows
// no messages container is reached, so messages and downloads must come back empty; m1 still
// yields d-deep as an entry, and 'first' yields none because it has no downloads child.
TEST(MessageWalk, ResponsePartsAreWhatTheirXPathsSelect) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kResponse).ok());
  struct Case {
    const char* name;
    const wchar_t* element;
    const MessageDocumentKind* kind;
    const wchar_t* messages;
    const wchar_t* downloads;
  };
  const Case kCases[] = {
      {"messages", L"//messages[@n='top']", &kMessagesDocument,
       L"descendant-or-self::messages/message", L"descendant-or-self::messages/downloads"},
      {"nested messages element", L"//messages[@n='nested']", &kMessagesDocument,
       L"descendant-or-self::messages/message", L"descendant-or-self::messages/downloads"},
      {"workflow messages", L"//wm:workflowmessages", &kWorkflowDocument,
       L"descendant-or-self::wm:workflowmessages/wm:workflowmessage",
       L"descendant-or-self::wm:workflowmessages/downloads"},
      {"a single message", L"//message[@n='m1']", &kMessagesDocument,
       L"descendant-or-self::messages/message", L"descendant-or-self::messages/downloads"},
      {"a downloads element", L"//downloads[@n='first']", &kMessagesDocument,
       L"descendant-or-self::messages/message", L"descendant-or-self::messages/downloads"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const XmlNode element = document.SelectSingleNode(row.element);
    // A start element the XPath cannot find ends only this row, and the trace names which row.
    ASSERT_TRUE(element);
    const ResponseParts parts =
        ScanResponseElement(element, row.kind->container, row.kind->message);
    EXPECT_EQ(Names(parts.messages), Names(element.SelectNodes(row.messages).nodes()));
    // When the XPath selects nothing, as in the m1 and 'first' rows, both sides are empty nodes
    // and must still compare equal.
    EXPECT_TRUE(parts.downloads == element.SelectSingleNode(row.downloads));
    EXPECT_EQ(Names(parts.download_entries),
              Names(element.SelectNodes(L".//downloads/download").nodes()));
  }
}

TEST(MessageWalk, FirstElementInDocumentOrder) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(kResponse).ok());
  struct Case {
    const char* name;
    XmlNode top;
    const ElementName& name_to_find;
    const wchar_t* xpath;
  };
  // 'the top itself' shows that the search counts the start node, and 'none below' that a group
  // holding only a plain messages container yields an empty node for the workflow name.
  const Case kCases[] = {
      {"from the document", document.AsNode(), kMessagesDocument.container, L"//messages"},
      {"workflow root", document.AsNode(), kWorkflowDocument.container, L"//wm:workflowmessages"},
      {"the top itself", document.SelectSingleNode(L"//messages[@n='nested']"),
       kMessagesDocument.container, L"//messages[@n='nested']"},
      {"none below", document.SelectSingleNode(L"//group"), kWorkflowDocument.container,
       L"//group//wm:workflowmessages"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The expected node is whatever the XPath selects first in document order.
    EXPECT_TRUE(FindFirstElement(row.top, row.name_to_find) == document.SelectSingleNode(row.xpath));
  }
}

}  // namespace
}  // namespace MRTTAV
