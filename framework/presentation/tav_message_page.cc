/*
 * Adapts the plain page for message pages. OnTAVCommand wraps the base command run with rotation
 * and tracking script calls, OfferToHost hands the host a token-replaced copy, and HandleCommand
 * adds the message commands before falling back to the plain handlers.
 */
#include "framework/presentation/tav_message_page.h"

#include "framework/presentation/page_names.h"

namespace MRTTAV {

CTAVMessagePage::CTAVMessagePage(ITAVHostWindow& window, PageServices& services,
                                 ITAVUIResources* resources, const WStringEx& page_name)
    : CTAVPage(window, services, resources), page_name_(page_name) {}

int CTAVMessagePage::OnTAVCommand(TAVCommand& command) {
  window_.CallScript(kSetMsgRotation, ScriptValue(false));
  const std::optional<WStringEx> message_id = window_.CallScript(kGetCurrentMsgID);
  if (message_id && !message_id->empty() && services_.HasCore() && !IsNo(command.Get(L"addtrack"))) {
    services_.RecordEvent(*message_id, page_name_, kClickAction);
  }
  // Reset before the base run, which calls the OfferToHost override that sets it; a stale true
  // from an earlier command would suppress ActionCompleted.
  taken_by_host_ = false;
  const int handled = CTAVPage::OnTAVCommand(command);
  // The page hears of what the framework did, not of what its host did.
  if (handled && !taken_by_host_) window_.CallScript(kActionCompleted);
  window_.CallScript(kSetMsgRotation, ScriptValue(true));
  return handled;
}

bool CTAVMessagePage::OfferToHost(const TAVCommand& command) {
  // A copy, so if the host declines, the page's own handlers still see the parameter text
  // untouched.
  TAVCommand offered = command;
  offered.parameter_text = ReplaceTokensBounded(command.parameter_text);
  taken_by_host_ = CTAVPage::OfferToHost(offered);
  return taken_by_host_;
}

bool CTAVMessagePage::HandleCommand(TAVCommand& command) {
  switch (command.id) {
    case kCmdBrowse:
    case kCmdFullBrowse:
      if (services_.HasCore() && !command.Get(L"url").empty()) {
        command.parameters[L"url"] = ReplaceTokensBounded(command.Get(L"url"));
      }
      return HandlePageCommand(command);
    case kCmdShowMsgDetail: {
      const std::optional<WStringEx> url = window_.CallScript(kGetCurrentMsgDetailURL);
      // When the page reports no detail URL, the command counts as handled and the last result
      // stays at -1.
      if (!url) return true;
      command.id = kCmdBrowse;
      command.parameters[L"url"] = *url;
      command.parameter_text = L"url=" + *url;
      return HandlePageCommand(command);
    }
    case kCmdLaunchMsgPrivacyDialog:
      // The last result stays -1 when the dialog reports false.
      if (services_.ShowCommunicationPreferenceDialog(window_)) last_result_ = 0;
      return true;
    default:
      return HandlePageCommand(command);
  }
}

}  // namespace MRTTAV
