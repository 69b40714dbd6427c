#include "tools/tavcenter/wizard.h"

#include <utility>

#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

constexpr wchar_t kWorkflowFolderName[] = L"Workflow";

// The "Workflow" folder beside a cache's "Messages" folder; empty without one.
std::wstring WorkflowBeside(const std::wstring& messages_folder) {
  std::wstring folder = messages_folder;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  const size_t slash = folder.rfind(L'/');
  if (folder.empty() || slash == std::wstring::npos) return std::wstring();
  return folder.substr(0, slash + 1) + kWorkflowFolderName;
}

}  // namespace

std::vector<ServedFolder> WorkflowFolders(IMessageData& data) {
  std::vector<ServedFolder> folders;
  // A folder that cannot be named is not served at all (never the working folder).
  for (ServedFolder folder :
       {ServedFolder{"workflow", WorkflowBeside(data.GetMessagesFolder(true))},
        ServedFolder{"preloaded-workflow", WorkflowBeside(data.GetPreloadedMessagesFolder())}}) {
    if (!folder.folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

bool OpenWizard(IMessagingSystem& system, const std::wstring& name, std::wstring* error) {
  UiTurn turn;
  if (system.OpenWorkflow(name)) return true;
  *error = L"cannot open the wizard of workflow " + name +
           L": the message cache has no such workflow with a step to show, or no wizard page "
           L"(retrieve the product's messages first, then name a workflow of its "
           L"workflowdef.xml)";
  return false;
}

}  // namespace MRTTAV::tavcenter
