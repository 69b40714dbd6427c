/*
 * Drives a wizard whose pages are workflow steps. HandleCommand reacts to the container and frame
 * load signals and to navigation commands, while ShowCurrentPage resolves the current step to an
 * address and loads it into the frame. The step and watchdog timers catch pages that never finish
 * loading. Failures fall back to the same workflow's offline steps, or end the dialog as
 * cancelled. SetSequence and SetLastSequence keep nested workflows on a stack, so the current one
 * can be suspended and later resumed.
 */
#include "framework/presentation/tav_wizard.h"

#include <cwchar>

#include "framework/presentation/page_names.h"
#include "tav/logger.h"
#include "tav/platform/clock.h"

namespace MRTTAV {
namespace {

// "index" of SetSequence: unsigned, decimal or with "0x" hexadecimal; 0 when it
// reads as no number.
int ReadSequenceIndex(const WStringEx& text) {
  const WStringEx trimmed = text.Trimmed();
  const bool hex = trimmed.StartsWithNoCase(L"0x");
  const unsigned long value = std::wcstoul(trimmed.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
  // Examples: "0x1A" gives 26, " 12 " gives 12, and any value above INT32_MAX is clamped to it.
  return value > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

}  // namespace

CTAVWizard::CTAVWizard(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources,
                       WMessageWorkflow& provider, const CMsgFilter& selector,
                       WizardSettings settings)
    : CTAVPage(window, services, resources),
      provider_(provider),
      selector_(selector),
      settings_(std::move(settings)) {}

int64_t CTAVWizard::Now() const { return settings_.now ? settings_.now() : platform::NowSeconds(); }

WorkflowPtr CTAVWizard::LoadWorkflow(const WStringEx& name, bool online) {
  WorkflowPtr workflow(CreateWorkflow());
  // Both a failed creation and a failed load give null; only the failed load is logged.
  if (!workflow) return nullptr;
  workflow->SetName(name);
  if (!provider_.LoadWorkflow(*workflow, online)) {
    CTAVLogger::Log(WStringEx::Format(kWorkflowNotLoadedLog, name), 0);
    return nullptr;
  }
  return workflow;
}

bool CTAVWizard::StartWorkflow(const WStringEx& name) {
  current_ = LoadWorkflow(name, services_.IsOnline());
  // A fresh start drops every suspended sequence, whether or not the load succeeded.
  suspended_.clear();
  return current_ != nullptr;
}

bool CTAVWizard::GatePageKind(const TAVCommand& command) {
  if (IsYes(command.Get(L"admin")) && !services_.IsAdministrator()) {
    const WStringEx text = LocalizedString(kAdministratorOnlyString);
    window_.ShowMessageBox(text, services_.GetPageTitle(), kMbOk);
    // Only the admin gate shows a message and sets the last result; the online gates just log and
    // leave it.
    last_result_ = kResultCancelled;
    CTAVLogger::Log(text, 0);
    return false;
  }
  const WStringEx online = command.Get(L"online");
  if (IsYes(online) && !services_.IsOnline()) {
    CTAVLogger::Log(kOfflineNotMetLog, 0);
    return false;
  }
  if (IsNo(online) && services_.IsOnline()) {
    CTAVLogger::Log(kOnlineNotMetLog, 0);
    return false;
  }
  return true;
}

bool CTAVWizard::HandleCommand(TAVCommand& command) {
  switch (command.id) {
    case kCmdContainerLoaded:
      window_.StopTimer(kStepTimerId);
      if (!ShowCurrentPage()) {
        last_result_ = kResultCancelled;
        window_.EndDialog(kEndDialogCancel);
        CTAVLogger::Log(kCannotFindPageLog, 0);
      } else {
        last_result_ = 0;
      }
      return true;
    case kCmdFrameLoaded:
      window_.StopTimer(kStepTimerId);
      last_result_ = 0;
      // A watchdog that is still running means FrameDataLoaded, which clears it, did not arrive
      // before the frame finished loading.
      if (watchdog_running_) {
        window_.StopTimer(kLoadWatchdogTimerId);
        watchdog_running_ = false;
        CTAVLogger::Log(kFrameProblemLog, 0);
        GoOfflineOrEnd();
      }
      return true;
    case kCmdFrameDataLoaded:
      StopTimers();
      CTAVLogger::Log(kFrameDataLoadedLog, 0);
      window_.CallScript(kReLayout, ScriptValue(current_address_));
      last_result_ = 0;
      return true;
    case kCmdNext: Next(); return true;
    case kCmdPrevious:
      Previous(command.Get(L"step"));
      last_result_ = 0;
      return true;
    case kCmdSetSequence:
      if (!command.Get(L"name").empty()) SetSequence(command.Get(L"name"), command.Get(L"index"));
      return true;
    case kCmdSetLastSequence: SetLastSequence(); return true;
    case kCmdCanContinue:
      window_.CallScript(kEnableContinue, ScriptValue(!IsNo(command.Get(L"enable"))));
      last_result_ = 0;
      return true;
    case kCmdIncrementCounter:
    case kCmdResetCounter:
      if (!services_.HasCore()) return true;
      // Passes true for ResetCounter and false for IncrementCounter.
      services_.CountLaunch(command.id == kCmdResetCounter);
      last_result_ = 0;
      return true;
    case kCmdHideMe: window_.Hide(); last_result_ = 0; return true;
    case kCmdShowMe: window_.Show(); last_result_ = 0; return true;
    case kCmdCallScriptFunc: {
      const WStringEx function = command.Get(L"funcname");
      if (function.empty()) return true;
      if (command.Has(L"param")) {
        window_.CallScript(function, ScriptValue(command.Get(L"param")));
      } else {
        window_.CallScript(function);
      }
      last_result_ = 0;
      return true;
    }
    case kCmdAddTrackingData: {
      const WStringEx id = command.Get(L"id"), name = command.Get(L"name");
      if (id.empty() || name.empty() || !command.Has(L"value") || !services_.IsTrackingEnabled()) {
        return true;
      }
      services_.SetCustomData(id, name, command.Get(L"value"));
      last_result_ = 0;
      return true;
    }
    case kCmdConnect: {
      const bool handled = HandlePageCommand(command);
      // A successful connection marks the wizard online; a failed one leaves the online state as
      // it was.
      if (last_result_ == 0) services_.SetOnline(true);
      return handled;
    }
    default:
      return HandlePageCommand(command);
  }
}

void CTAVWizard::StopTimers() {
  window_.StopTimer(kStepTimerId);
  window_.StopTimer(kLoadWatchdogTimerId);
  watchdog_running_ = false;
}

bool CTAVWizard::ShowCurrentPage() {
  if (!current_) return false;
  const int count = current_->GetStepCount();
  int index = current_->GetCurrentIndex();
  // Clamps a stale index: with 3 steps and index 5, the search starts at step 2, and a negative
  // index starts at 0.
  if (count > 0 && index >= count) index = count - 1;
  if (index < 0) index = 0;
  WStringEx address, parameter;
  for (; index < count; ++index) {
    // Each candidate becomes the current index, so the workflow ends on the step that resolved, or
    // on the last one tried.
    current_->SetCurrentIndex(index);
    if (current_->GetStep(index)->Resolve(address, parameter, selector_, provider_.GetFolder(),
                                          Now())) {
      break;
    }
  }
  // When no step gave an address, an online wizard tries the offline steps and an offline one
  // fails the show.
  if (address.empty()) {
    return services_.IsOnline() && SwitchToOfflineSteps();
  }
  current_address_ = ReplaceTokensBounded(address);
  window_.LoadFrame(kWorkflowFrame, current_address_, parameter);
  // Both timers restart for every page shown, and the flag tells FrameLoaded that the data signal
  // is still outstanding.
  window_.StartTimer(kStepTimerId, settings_.step_interval_ms);
  window_.StartTimer(kLoadWatchdogTimerId, settings_.load_watchdog_ms);
  watchdog_running_ = true;
  return true;
}

bool CTAVWizard::SwitchToOfflineSteps() {
  if (!current_) return false;
  const bool was_online = services_.IsOnline();
  // Offline while the offline workflow loads and shows, then restored to online when it was online
  // before.
  services_.SetOnline(false);
  WorkflowPtr offline = LoadWorkflow(current_->GetName(), false);
  bool shown = false;
  if (offline) {
    current_ = std::move(offline);
    shown = ShowCurrentPage();
  }
  if (was_online) services_.SetOnline(true);
  return shown;
}

void CTAVWizard::GoOfflineOrEnd() {
  if (services_.IsOnline() && SwitchToOfflineSteps()) {
    // ShowCurrentPage already started both timers; the step timer is started again here.
    window_.StartTimer(kStepTimerId, settings_.step_interval_ms);
    return;
  }
  last_result_ = kResultCancelled;
  window_.EndDialog(kEndDialogCancel);
}

void CTAVWizard::OnTimer(int id) {
  // Other timer ids are ignored; when either timer expires, both are stopped before the fallback.
  if (id != kStepTimerId && id != kLoadWatchdogTimerId) return;
  StopTimers();
  CTAVLogger::Log(kTimerExpiredLog, 0);
  GoOfflineOrEnd();
}

void CTAVWizard::Next() {
  StopTimers();
  last_result_ = 0;
  if (!current_) return;
  // Past the last step, ShowCurrentPage clamps back: with 3 steps at index 2, Next tries step 2
  // again.
  current_->SetCurrentIndex(current_->GetCurrentIndex() + 1);
  ShowCurrentPage();
}

void CTAVWizard::Previous(const WStringEx& step_name) {
  if (!current_) return;
  if (!step_name.empty()) {
    // The earliest step of that name at or before the current one.
    int found = -1;
    // Starts no later than the last step, so an index beyond the end is still searched; an unknown
    // name does nothing.
    for (int index = std::min(current_->GetCurrentIndex(), current_->GetStepCount() - 1);
         index >= 0; --index) {
      if (current_->GetStepName(index).EqualsNoCase(step_name)) found = index;
    }
    if (found >= 0) {
      current_->SetCurrentIndex(found);
      ShowCurrentPage();
    }
    return;
  }
  // At the first step, Previous leaves the sequence for the suspended one, if there is one.
  if (current_->GetCurrentIndex() <= 0) {
    SetLastSequence();
    return;
  }
  current_->SetCurrentIndex(current_->GetCurrentIndex() - 1);
  ShowCurrentPage();
}

void CTAVWizard::SetSequence(const WStringEx& name, const WStringEx& index) {
  WorkflowPtr sequence = LoadWorkflow(name, services_.IsOnline());
  if (!sequence) return;
  // A failed load returned above, leaving the current workflow, the stack and the last result
  // untouched.
  sequence->SetCurrentIndex(ReadSequenceIndex(index));
  if (current_) suspended_.push_back(std::move(current_));
  current_ = std::move(sequence);
  ShowCurrentPage();
  // Set whether or not the new sequence's page could be shown.
  last_result_ = 0;
}

void CTAVWizard::SetLastSequence() {
  if (suspended_.empty()) return;
  // The resumed workflow keeps the index it had when it was suspended.
  current_ = std::move(suspended_.back());
  suspended_.pop_back();
  ShowCurrentPage();
  last_result_ = 0;
}

}  // namespace MRTTAV
