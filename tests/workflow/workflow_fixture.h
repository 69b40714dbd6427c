// A workflow folder for one test: workflowdef.xml and WorkflowMessages.xml
// written from the texts the test gives, below a fresh TAV_ROOT.
#pragma once

#include <string>

#include "framework/workflow/message_workflow.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

// The extra text is pasted raw into the start tag, so a test passes any attributes (priority,
// timestamps, validity) as one string. An empty localpath still writes the attribute, just empty.
inline std::string WorkflowMessage(const std::string& id, const std::string& step,
                                   const std::string& extra, const std::string& localpath) {
  return "<wm:workflowmessage id=\"" + id + "\" wm:name=\"" + step + "\" " + extra +
         "><contents><content type=\"body\" localpath=\"" + localpath +
         "\"/></contents></wm:workflowmessage>";
}

// Wraps the message elements in the root element, declaring the wm prefix that the messages use.
inline std::string WorkflowMessages(const std::string& body) {
  return "<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\">" + body +
         "</wm:workflowmessages>";
}

class WorkflowFolderTest : public TempRootTest {
 protected:
  std::wstring Folder() const { return (root_.path() / "Workflow").wstring(); }
  // An empty text writes no file, so a test can leave either file absent; files written earlier
  // are not removed.
  void Write(const std::string& definitions, const std::string& messages) {
    if (!definitions.empty()) WriteFileBytes(root_.path() / "Workflow" / "workflowdef.xml", definitions);
    if (!messages.empty()) {
      WriteFileBytes(root_.path() / "Workflow" / "WorkflowMessages.xml", messages);
    }
  }
};

}  // namespace MRTTAV::testing
