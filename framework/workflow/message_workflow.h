// WMessageWorkflow: the workflow provider of one workflow folder (the "Workflow"
// sub-folder of the current message cache). It loads "workflowdef.xml" and
// "WorkflowMessages.xml" from the folder on first need and keeps them; a file that
// is missing or does not parse leaves its document empty, so every workflow then
// loads without steps. Re-create the provider after a cache switch.
//
// Thread-safe: loading and asset lookups hold the provider's mutex. Workflows it
// loaded hold elements of its messages document: release them before the provider.
#pragma once

#include "framework/cache/xml_helpers.h"
#include "framework/workflow/static_asset_locator.h"
#include "framework/workflow/workflow.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WMessageWorkflow {
 public:
  explicit WMessageWorkflow(const WStringEx& folder) : folder_(folder) {}
  WMessageWorkflow(const WMessageWorkflow&) = delete;
  WMessageWorkflow& operator=(const WMessageWorkflow&) = delete;

  const WStringEx& GetFolder() const { return folder_; }

  // Adds to `workflow` (its name set) the steps of its "online" or "offline" step
  // set, or of its untyped set when the typed one has no step. A step without a URL
  // takes the workflow messages of its name; it is dropped when there is no
  // workflow message document to take them from. True when the workflow has a step.
  bool LoadWorkflow(IWorkflow& workflow, bool online);

  // The folder joined with the asset's local path; empty when no asset has that
  // name (ignoring case). The relative form is the local path alone.
  WStringEx GetAssetPath(const WStringEx& name);
  WStringEx GetAssetRelativePath(const WStringEx& name);

 private:
  void LoadDocuments() REQUIRES(mutex_);
  std::unique_ptr<CWorkflowStep> MakeStep(XmlNode element) REQUIRES(mutex_);

  const WStringEx folder_;
  platform::Mutex mutex_;
  bool loaded_ GUARDED_BY(mutex_) = false;
  XmlDocument definitions_ GUARDED_BY(mutex_);
  XmlDocument messages_ GUARDED_BY(mutex_);
  CStaticAssetLocator assets_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV
