/*
 * Checks how WMessageWorkflow reads workflowdef.xml and WorkflowMessages.xml from a test folder
 * into a WWorkflow, and how the steps then resolve to an address. Each test writes the files
 * through the fixture and names the workflow with SetName before calling LoadWorkflow.
 * LoadWorkflow then picks the step set that matches the online or offline state. A step resolves
 * either from its own url and parameters, or by choosing one of the messages that name it, filling
 * both an address and a parameter. Asset paths are looked up by download name in the same messages
 * file.
 */
#include "framework/workflow/workflow.h"

#include <gtest/gtest.h>

#include "tav/platform/clock.h"

#include "framework/workflow/message_workflow.h"
#include "tests/workflow/workflow_fixture.h"

namespace MRTTAV {
namespace {

using testing::WorkflowFolderTest;
using testing::WorkflowMessage;
using testing::WorkflowMessages;

// 'setup' has separate online and offline step sets, and 'plain' has one untyped set used for both
// states. The url and params of 'welcome' are padded to test trimming, and 'True' on 'nonet' shows
// count must be exactly 'true'. 'offer' has no url, so it is driven by messages.
constexpr char kDefinitions[] =
    "<workflowdefs>"
    " <workflowdef name=\"setup\">"
    "  <workflowsteps type=\"online\">"
    "   <workflowstep name=\"welcome\" url=\" page.htm \" count=\"true\"><params> a=1 </params></workflowstep>"
    "   <workflowstep name=\"offer\"/>"
    "  </workflowsteps>"
    "  <workflowsteps type=\"offline\">"
    "   <workflowstep name=\"nonet\" url=\"offline.htm\" count=\"True\"/>"
    "  </workflowsteps>"
    " </workflowdef>"
    " <workflowdef name=\"plain\">"
    "  <workflowsteps><workflowstep name=\"only\" url=\"only.htm\"/></workflowsteps>"
    " </workflowdef>"
    "</workflowdefs>";

std::vector<std::wstring> StepNames(const WWorkflow& workflow) {
  std::vector<std::wstring> names;
  for (int i = 0; i < workflow.GetStepCount(); ++i) names.push_back(workflow.GetStepName(i));
  return names;
}

class WorkflowTest : public WorkflowFolderTest {
 protected:
  // The name must be set before LoadWorkflow, which finds the definition by it.
  bool Load(WWorkflow& workflow, const wchar_t* name, bool online) {
    WMessageWorkflow provider(Folder());
    workflow.SetName(name);
    return provider.LoadWorkflow(workflow, online);
  }
};

TEST_F(WorkflowTest, StepSetsByOnlineState) {
  Write(kDefinitions, WorkflowMessages(WorkflowMessage("m1", "offer", "", "offer.htm")));
  WMessageWorkflow provider(Folder());
  WWorkflow online, offline, plain_online, plain_offline;
  online.SetName(L"setup");
  offline.SetName(L"setup");
  plain_online.SetName(L"plain");
  plain_offline.SetName(L"plain");
  ASSERT_TRUE(provider.LoadWorkflow(online, true));
  ASSERT_TRUE(provider.LoadWorkflow(offline, false));
  ASSERT_TRUE(provider.LoadWorkflow(plain_online, true));
  ASSERT_TRUE(provider.LoadWorkflow(plain_offline, false));
  EXPECT_EQ(StepNames(online), (std::vector<std::wstring>{L"welcome", L"offer"}));
  EXPECT_EQ(StepNames(offline), (std::vector<std::wstring>{L"nonet"}));
  EXPECT_EQ(StepNames(plain_online), (std::vector<std::wstring>{L"only"}));
  EXPECT_EQ(StepNames(plain_offline), (std::vector<std::wstring>{L"only"}));

  // Trimmed url and parameters; "count" compared exactly.
  CMsgFilter selector;
  WStringEx address, parameter;
  ASSERT_TRUE(online.GetStep(0)->Resolve(address, parameter, selector, Folder(), 0));
  // The address is the trimmed url, then '?', then the trimmed params.
  EXPECT_EQ(address, L"page.htm?a=1");
  EXPECT_TRUE(online.GetStep(0)->GetCountFlag());
  EXPECT_FALSE(offline.GetStep(0)->GetCountFlag());
  // The offer step holds m1 because its wm:name matches the step's name; MessageCount exists only
  // on CWorkflowStep, hence the cast.
  EXPECT_EQ(static_cast<const CWorkflowStep*>(online.GetStep(1))->MessageCount(), 1u);
}

// A host holds workflows and their steps through IWorkflow and IWorkflowStep: it
// creates them with the free functions and ends them with Release.
TEST_F(WorkflowTest, HostsHoldWorkflowsThroughTheirInterfaces) {
  Write(kDefinitions, WorkflowMessages(WorkflowMessage("m1", "offer", "", "offer.htm")));
  WMessageWorkflow provider(Folder());
  // The workflow comes from CreateWorkflow and is held by WorkflowPtr until the test ends.
  WorkflowPtr workflow(CreateWorkflow());
  ASSERT_NE(workflow, nullptr);
  workflow->SetName(L"setup");
  EXPECT_EQ(workflow->GetName(), L"setup");
  ASSERT_TRUE(provider.LoadWorkflow(*workflow, true));

  WorkflowStepPtr added(CreateWorkflowStep());
  ASSERT_NE(added, nullptr);
  added->SetName(L"extra");
  added->SetUrl(L" extra.htm\n");
  added->SetParameters(L"\tb=2 ");
  added->SetCountFlag(true);
  // release() gives up the pointer's hold so the workflow receives the raw step, which is appended
  // after the two loaded ones.
  workflow->AddStep(added.release());
  ASSERT_EQ(workflow->GetStepCount(), 3);
  EXPECT_EQ(workflow->GetStepName(2), L"extra");
  // Index 3 is past the last step and yields nullptr rather than failing.
  EXPECT_EQ(workflow->GetStep(3), nullptr);
  workflow->SetCurrentIndex(2);
  EXPECT_EQ(workflow->GetCurrentIndex(), 2);

  CMsgFilter selector;
  WStringEx address, parameter;
  const IWorkflowStep* extra = workflow->GetStep(2);
  EXPECT_EQ(extra->GetName(), L"extra");
  EXPECT_TRUE(extra->GetCountFlag());
  ASSERT_TRUE(extra->Resolve(address, parameter, selector, Folder(), platform::NowSeconds()));
  // The leading blank, the newline and the tab are all trimmed from url and parameters.
  EXPECT_EQ(address, L"extra.htm?b=2");
  ASSERT_TRUE(workflow->GetStep(1)->Resolve(address, parameter, selector, Folder(),
                                            platform::NowSeconds()));
  // A message-driven step resolves to the folder, '/', the message's localpath and '?' (with no
  // params here), and returns the message id as the parameter.
  EXPECT_EQ(address, Folder() + L"/offer.htm?");
  EXPECT_EQ(parameter, L"m1");
}

TEST_F(WorkflowTest, BadFilesGiveNoSteps) {
  struct Case {
    const char* name;
    std::string definitions;
    std::string messages;
    const wchar_t* workflow;
  };
  const Case kCases[] = {
      {"no files", "", "", L"setup"},
      {"definition does not parse", "<workflowdefs><workflowdef", "", L"setup"},
      {"unknown workflow", kDefinitions, "", L"nothere"},
      {"quote in the name", kDefinitions, "", L"set'up"},
      // A message-driven step without a messages document is dropped.
      {"only message steps, no messages",
       "<workflowdefs><workflowdef name=\"m\"><workflowsteps><workflowstep name=\"s\"/>"
       "</workflowsteps></workflowdef></workflowdefs>",
       "", L"m"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Write skips empty texts, so without this a previous row's files would still be loaded.
    std::filesystem::remove_all(root_.path() / "Workflow");
    Write(row.definitions, row.messages);
    WWorkflow workflow;
    EXPECT_FALSE(Load(workflow, row.workflow, true));
    EXPECT_EQ(workflow.GetStepCount(), 0);
  }
}

TEST_F(WorkflowTest, FixedUrlResolvesWithQuestionMark) {
  CWorkflowStep step;
  CMsgFilter selector;
  // The parameter starts non-empty to show that a fixed-url step clears it.
  WStringEx address, parameter = L"stale";
  step.SetUrl(L"page.htm");
  step.SetParameters(L"a=1");
  ASSERT_TRUE(step.Resolve(address, parameter, selector, L"/base", 0));
  EXPECT_EQ(address, L"page.htm?a=1");
  EXPECT_TRUE(parameter.empty());
  step.SetParameters(L"");
  ASSERT_TRUE(step.Resolve(address, parameter, selector, L"/base", 0));
  // With empty parameters, the '?' is still appended.
  EXPECT_EQ(address, L"page.htm?");
}

struct ChoiceCase {
  const char* name;
  std::string messages;
  const wchar_t* chosen;  // null: the step resolves to nothing
};

TEST_F(WorkflowTest, MessageChoice) {
  // Among messages naming step s, the highest priority wins, then the higher timestamp, then the
  // later one in the file. A timestamp of -1 read as unsigned is the largest value, so it beats
  // 99. With several candidates none below -1 is taken, yet a lone one is taken at any priority. A
  // message past its valid-to, failing its validity condition, lacking a local path or leaving the
  // folder is never chosen.
  const ChoiceCase kCases[] = {
      {"highest priority, then latest timestamp",
       WorkflowMessage("a", "s", "priority=\"2\" modified-timestamp=\"10\"", "a.htm") +
           WorkflowMessage("b", "s", "priority=\"5\" modified-timestamp=\"20\"", "b.htm") +
           WorkflowMessage("c", "s", "priority=\"5\" modified-timestamp=\"30\"", "c.htm"),
       L"c"},
      {"a tie goes to the later one",
       WorkflowMessage("a", "s", "priority=\"1\" modified-timestamp=\"7\"", "a.htm") +
           WorkflowMessage("b", "s", "priority=\"1\" modified-timestamp=\"7\"", "b.htm"),
       L"b"},
      {"timestamps compared unsigned",
       WorkflowMessage("a", "s", "modified-timestamp=\"-1\"", "a.htm") +
           WorkflowMessage("b", "s", "modified-timestamp=\"99\"", "b.htm"),
       L"a"},
      {"all below -1 are never taken",
       WorkflowMessage("a", "s", "priority=\"-2\"", "a.htm") +
           WorkflowMessage("b", "s", "priority=\"-5\"", "b.htm"),
       nullptr},
      {"a single one is taken whatever its priority",
       WorkflowMessage("a", "s", "priority=\"-5\"", "a.htm"), L"a"},
      {"expired messages are never chosen",
       WorkflowMessage("a", "s", "priority=\"9\" valid-to=\"1000000000\"", "a.htm") +
           WorkflowMessage("b", "s", "priority=\"1\"", "b.htm"),
       L"b"},
      {"a failing condition", WorkflowMessage("a", "s", "validity=\"/nothing/here\"", "a.htm"),
       nullptr},
      {"content without local path", WorkflowMessage("a", "s", "", ""), nullptr},
      {"local path leaving the folder", WorkflowMessage("a", "s", "", "../../etc/passwd"), nullptr},
      {"other steps' messages", WorkflowMessage("a", "other", "", "a.htm"), nullptr},
  };
  for (const ChoiceCase& row : kCases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(root_.path() / "Workflow");
    // One workflow 'w' with a single message-driven step 's' that carries params x=1.
    Write("<workflowdefs><workflowdef name=\"w\"><workflowsteps><workflowstep name=\"s\">"
          "<params>x=1</params></workflowstep></workflowsteps></workflowdef></workflowdefs>",
          WorkflowMessages(row.messages));
    WMessageWorkflow provider(Folder());
    WWorkflow workflow;
    workflow.SetName(L"w");
    ASSERT_TRUE(provider.LoadWorkflow(workflow, true));
    CMsgFilter selector;
    WStringEx address, parameter;
    const bool resolved =
        workflow.GetStep(0)->Resolve(address, parameter, selector, Folder(), platform::NowSeconds());
    if (row.chosen == nullptr) {
      EXPECT_FALSE(resolved);
      // A failed resolve leaves the address empty.
      EXPECT_TRUE(address.empty());
      continue;
    }
    ASSERT_TRUE(resolved);
    EXPECT_EQ(parameter, row.chosen);
    // Each localpath is the id plus '.htm', so the chosen id fixes the address.
    EXPECT_EQ(address, Folder() + L"/" + row.chosen + L".htm?x=1");
  }
}

TEST_F(WorkflowTest, AssetsByNameIgnoringCase) {
  Write(kDefinitions,
        WorkflowMessages("<downloads><download name=\"container\" localpath=\"ui\\container.htm\"/>"
                         "</downloads>"));
  WMessageWorkflow provider(Folder());
  // Download names match in any case, the backslash in localpath becomes '/', GetAssetPath
  // prefixes the folder, and an unknown name gives an empty path.
  EXPECT_EQ(provider.GetAssetPath(L"Container"), Folder() + L"/ui/container.htm");
  EXPECT_EQ(provider.GetAssetRelativePath(L"CONTAINER"), L"ui/container.htm");
  EXPECT_TRUE(provider.GetAssetPath(L"hub_js").empty());
}

}  // namespace
}  // namespace MRTTAV
