// CTAVWizard: the page of a multi-page wizard whose pages are the steps of a
// workflow (framework/workflow/). The container page says "ContainerLoaded"; the
// wizard then loads the current step's page into its frame "workflow", watched by
// two timers: the step timer (id 1, the step interval) until the frame says
// "FrameLoaded", and the load watchdog until the page says "FrameDataLoaded". A
// page that loads without saying "FrameDataLoaded" first, or a timer that runs
// out, switches the wizard to the workflow's offline steps, or ends it when it is
// offline already.
//
// Navigation: Next, Previous (back by step name, or one step, or out of a
// sequence), SetSequence (a workflow inside the current one, at an index),
// SetLastSequence (back to the suspended one). Extra gates: "admin" and "online".
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/presentation/tav_page.h"
#include "framework/workflow/message_workflow.h"

namespace MRTTAV {

inline constexpr int kStepTimerId = 1;
inline constexpr int kLoadWatchdogTimerId = 2;

struct WizardSettings {
  uint32_t step_interval_ms = 30000;
  uint32_t load_watchdog_ms = 30000;
  // The time the message conditions use; the wall clock when empty.
  std::function<int64_t()> now;
};

class CTAVWizard : public CTAVPage {
 public:
  // `provider` gives the workflows and their pages; `selector` checks the
  // conditions of workflow messages. Both must outlive the wizard.
  CTAVWizard(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources,
             WMessageWorkflow& provider, const CMsgFilter& selector, WizardSettings settings = {});

  // Loads the workflow `name` for the current online state; false when it has no
  // step (the wizard then has nothing to show).
  bool StartWorkflow(const WStringEx& name);

  void OnTimer(int id) override;

  // The workflow shown now (null before StartWorkflow), and how many are suspended.
  const IWorkflow* GetCurrentWorkflow() const { return current_.get(); }
  size_t GetSuspendedCount() const { return suspended_.size(); }
  const WStringEx& GetCurrentAddress() const { return current_address_; }

 protected:
  bool GatePageKind(const TAVCommand& command) override;
  bool HandleCommand(TAVCommand& command) override;

 private:
  bool ShowCurrentPage();
  bool SwitchToOfflineSteps();
  void GoOfflineOrEnd();
  void StopTimers();
  void Next();
  void Previous(const WStringEx& step_name);
  void SetSequence(const WStringEx& name, const WStringEx& index);
  void SetLastSequence();
  WorkflowPtr LoadWorkflow(const WStringEx& name, bool online);
  int64_t Now() const;

  WMessageWorkflow& provider_;
  const CMsgFilter& selector_;
  WizardSettings settings_;
  WorkflowPtr current_;
  std::vector<WorkflowPtr> suspended_;
  WStringEx current_address_;
  bool watchdog_running_ = false;
};

}  // namespace MRTTAV
