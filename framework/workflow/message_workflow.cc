/*
 * Loads a workflow folder's definition and message documents once, under a mutex, and turns a
 * named workflow's step elements into CWorkflowStep objects added to the caller's IWorkflow. Each
 * public method takes the mutex and calls LoadDocuments first. Whichever call comes first triggers
 * the load, so the asset locator is ready for lookups before any workflow is loaded.
 */
#include "framework/workflow/message_workflow.h"

#include "framework/names/file_names.h"
#include "framework/cache/local_path.h"
#include "framework/workflow/workflow_names.h"
#include "tav/folders.h"

namespace MRTTAV {
namespace {

// An XPath literal cannot hold its own quote: a name with one names no workflow
// and no step (instead of an expression that would select something else).
bool UsableInXPath(const WStringEx& name) { return name.Find(L'\'') < 0; }

// A path that cannot be joined or a missing file leaves the document untouched.
void LoadIfPresent(XmlDocument& document, const WStringEx& folder, const wchar_t* file_name) {
  WStringEx path;
  if (!JoinLocalPath(folder, file_name, path) || !FileExists(path)) return;
  LoadXmlFile(document, path);  // a file that does not parse leaves it empty
}

}  // namespace

void WMessageWorkflow::LoadDocuments() {
  if (loaded_) return;
  // The flag is set before loading, so a missing or unparseable file is not retried on later
  // calls.
  loaded_ = true;
  LoadIfPresent(definitions_, folder_, kWorkflowDefFileName);
  LoadIfPresent(messages_, folder_, kWorkflowMessagesFileName);
  if (messages_.Root()) assets_.Build(messages_);
}

std::unique_ptr<CWorkflowStep> WMessageWorkflow::MakeStep(XmlNode element) {
  auto step = std::make_unique<CWorkflowStep>();
  step->SetName(element.GetAttribute(kStepNameAttribute));
  const WStringEx url = element.GetAttribute(kStepUrlAttribute);
  if (!url.empty()) step->SetUrl(url);
  const XmlNode params = element.SelectSingleNode(kStepParamsElement);
  if (params && !params.Text().empty()) step->SetParameters(params.Text());
  step->SetCountFlag(element.GetAttribute(kStepCountAttribute) == kStepCountTrue);
  if (!step->GetUrl().empty()) return step;

  // A message-driven step whose name matches no message is still returned, holding no messages,
  // and then fails to resolve.
  if (!messages_.Root() || !UsableInXPath(step->GetName())) return nullptr;
  for (XmlNode message : messages_.SelectNodes(WStringEx::Format(kStepMessagesXPath, step->GetName()))) {
    step->AddWorkflowMessage(message);
  }
  return step;
}

bool WMessageWorkflow::LoadWorkflow(IWorkflow& workflow, bool online) {
  platform::MutexLock lock(mutex_);
  LoadDocuments();
  const WStringEx& name = workflow.GetName();
  if (!definitions_.Root() || !UsableInXPath(name)) return false;
  XmlNodeList elements = definitions_.SelectNodes(
      WStringEx::Format(kTypedStepsXPath, name, online ? kOnlineStepSet : kOfflineStepSet));
  // The untyped set is tried only when the typed selection finds no element, not when MakeStep
  // drops every typed step.
  if (elements.empty()) elements = definitions_.SelectNodes(WStringEx::Format(kUntypedStepsXPath, name));
  for (XmlNode element : elements) {
    if (auto step = MakeStep(element)) workflow.AddStep(step.release());
  }
  // The count includes any steps the workflow already held before this call.
  return workflow.GetStepCount() > 0;
}

WStringEx WMessageWorkflow::GetAssetPath(const WStringEx& name) {
  platform::MutexLock lock(mutex_);
  LoadDocuments();
  return assets_.GetAssetPath(folder_, name);
}

WStringEx WMessageWorkflow::GetAssetRelativePath(const WStringEx& name) {
  platform::MutexLock lock(mutex_);
  LoadDocuments();
  return assets_.GetRelativePath(name);
}

}  // namespace MRTTAV
