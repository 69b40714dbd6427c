// The messaging system's modal dialogs: the communication preference (opt-in or
// opt-out), the update dialog and the resource centre. All are pages of the
// product's, shown through the host's window service; a page ends its dialog with
// "tavcmd://Continue" (accepted) or "tavcmd://Cancel", and gives its values
// before with "tavcmd://StoreParam".
#include <new>

#include "framework/context/tav_core_base.h"
#include "framework/messaging/messaging_system.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/message_data.h"
#include "framework/retrieval/request_state.h"
#include "tav/logger.h"

namespace MRTTAV {
namespace {

// Each dialog has a page name, a file to fall back on and a placement name for RunDialog.
constexpr wchar_t kOptInOutPage[] = L"optinout";
constexpr wchar_t kOptInOutFile[] = L"OptInOut.htm";
constexpr wchar_t kOptInOutPlacement[] = L"OptInOut";
constexpr wchar_t kUpdatePage[] = L"update";
constexpr wchar_t kUpdateFile[] = L"Update.htm";
constexpr wchar_t kUpdatePlacement[] = L"Update";

constexpr wchar_t kNoOptInOutPageLog[] =
    L"ShowOptInOptOutDialog: the product has no opt-in/opt-out page (\"optinout\" or "
    L"TAVUI/OptInOut.htm)";
constexpr wchar_t kOptInOutNotShownLog[] =
    L"ShowOptInOptOutDialog: the host did not show the opt-in/opt-out dialog";
// After "ShowOptInOptOutDialog: " and the policy's name (OptInOutPolicyLog).
constexpr wchar_t kOptInOutWrittenLog[] = L" set to ";
constexpr wchar_t kOptInOutNotWrittenLog[] = L" could not be written";
constexpr wchar_t kOptInOutUnchangedLog[] =
    L"ShowOptInOptOutDialog: no choice made (dialog ended with %d), the preference stays";
constexpr wchar_t kUpdateOfflineLog[] =
    L"ShowUpdateDialog: the message server cannot be reached";
constexpr wchar_t kNoServerUrlLog[] = L"ShowUpdateDialog: there is no message server URL";
constexpr wchar_t kNoUpdatePageLog[] =
    L"ShowUpdateDialog: the product has no update page (\"update\" or TAVUI/Update.htm)";
constexpr wchar_t kUpdateNotShownLog[] = L"ShowUpdateDialog: the host did not show the update dialog";
constexpr wchar_t kUpdateDeclinedLog[] = L"ShowUpdateDialog: not accepted (dialog ended with %d)";

// The resource centre uses the same page, file and placement trio, plus a configuration key that
// gives its query.
constexpr wchar_t kRcContainerPage[] = L"rc_container";
constexpr wchar_t kRcContainerFile[] = L"rc_container.htm";
constexpr wchar_t kRcConfigure[] = L"rc_configure";
constexpr wchar_t kRcDefaultQuery[] = L"event=<RuntimeEvent>&context=<AppContext>";
constexpr wchar_t kResourceCenterPlacement[] = L"ResourceCenter";
constexpr wchar_t kRcParameterLog[] = L"InvokeResourceCenter with parameter: %s";
constexpr wchar_t kRcDialogReturnLog[] = L"Resource Center Dialog Return %d";
constexpr wchar_t kRcReturnLog[] = L"Resource Center Return %d";
constexpr wchar_t kRcNoContainerLog[] = L"Resource Center Container file cannot be find.";

// Joins the policy's name and the outcome, e.g. " set to " followed by the chosen value.
WStringEx OptInOutPolicyLog(const WStringEx& outcome) {
  return WStringEx(L"ShowOptInOptOutDialog: ") + kCommunicationOption + outcome;
}

}  // namespace

bool CMessagingSystem::ShowOptInOptOutDialog(uintptr_t parent_window) {
  // Empty when the product has neither the named page nor the file; then no dialog is shown.
  const WStringEx page = windows_.ExistingPagePath(message_data_, kOptInOutPage, kOptInOutFile);
  if (page.empty()) {
    CTAVLogger::Log(kNoOptInOutPageLog, 0);
    return false;
  }
  // The page shows the current choice.
  const WStringEx url = page + L"?" + kCommunicationOption + L"=" +
                        UrlQueryValue(GetPolicyValue(kCommunicationOption));
  const PageDialogResult result =
      windows_.RunDialog(message_data_, kOptInOutPlacement, url, parent_window);
  // -1 means the host showed no dialog, as opposed to a page that ended with Cancel.
  if (result.code == -1) {
    CTAVLogger::Log(kOptInOutNotShownLog, 0);
    return false;
  }
  // Values the page gave through StoreParam before it ended. A missing choice becomes empty and so
  // leaves the preference unchanged.
  const auto choice = result.stored.find(kCommunicationOption);
  WStringEx value = choice != result.stored.end() ? choice->second : WStringEx();
  // Only an accepted dialog with one of the two choices changes the preference.
  if (result.code != kEndDialogOk ||
      !(value.EqualsNoCase(kOptIn) || value.EqualsNoCase(kOptOut))) {
    CTAVLogger::Log(WStringEx::Format(kOptInOutUnchangedLog, result.code), 0);
    return false;
  }
  // A value matching kOptIn or kOptOut in another case is stored in the constant's own spelling.
  value = value.EqualsNoCase(kOptIn) ? kOptIn : kOptOut;
  // A failed write returns false even though the user made a choice.
  if (!SetPolicy(kCommunicationOption, value, false)) {
    CTAVLogger::Log(OptInOutPolicyLog(kOptInOutNotWrittenLog), 0);
    return false;
  }
  CTAVLogger::Log(OptInOutPolicyLog(kOptInOutWrittenLog + value), 0);
  return true;
}

bool CMessagingSystem::ShowUpdateDialog(uintptr_t parent_window) {
  // Without the main core there is no product key to find the server from; this returns false
  // without logging.
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return false;
  // Checked first, so an offline product never looks for the page or opens the dialog.
  if (!IsOnline()) {
    CTAVLogger::Log(kUpdateOfflineLog, 0);
    return false;
  }
  const WStringEx page = windows_.ExistingPagePath(message_data_, kUpdatePage, kUpdateFile);
  if (page.empty()) {
    CTAVLogger::Log(kNoUpdatePageLog, 0);
    return false;
  }
  const WStringEx server = GetMessageServerUrl(main->GetProductKey());
  if (server.empty()) {
    CTAVLogger::Log(kNoServerUrlLog, 0);
    return false;
  }
  // The page receives the server URL, escaped, as its url query value.
  const WStringEx url = page + L"?url=" + UrlQueryValue(server);
  const PageDialogResult result =
      windows_.RunDialog(message_data_, kUpdatePlacement, url, parent_window);
  if (result.code == -1) {
    CTAVLogger::Log(kUpdateNotShownLog, 0);
    return false;
  }
  // Any end other than kEndDialogOk, Cancel included, counts as declined, and the messages
  // document is not reloaded.
  if (result.code != kEndDialogOk) {
    CTAVLogger::Log(WStringEx::Format(kUpdateDeclinedLog, result.code), 0);
    return false;
  }
  // What the update brought is shown from now on.
  ReloadMessagesDocument();
  return true;
}

bool CMessagingSystem::IsResourceCenterDue(int32_t event) {
  // Times the whole check under kResourceCenterDueTimer until the function returns.
  CTAVPerformanceLogger timer(kResourceCenterDueTimer);
  if (message_data_ == nullptr || message_data_->GetMainCore() == nullptr) return false;
  // A launch that already showed a popup shows no resource centre as well.
  if (event == 0 && push_popup_shown_) return false;
  // The decision belongs to the UI resources; without them the centre is never due.
  ITAVUIResources* resources = windows_.GetResources();
  return resources != nullptr && resources->IsResourceCenterDue(event);
}

int32_t CMessagingSystem::InvokeResourceCenter(int32_t event, uintptr_t parent_window) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return -1;
  // Set before the replacement below, which fills our RuntimeEvent token.
  runtime_event_ = event;
  ITAVUIResources* resources = windows_.GetResources();
  WStringEx query = resources != nullptr ? resources->GetConfiguration(kRcConfigure) : WStringEx();
  // Without an rc_configure value, the default query is used, and its tokens are replaced the same
  // way.
  if (query.empty()) query = kRcDefaultQuery;
  // Our own tokens first (RuntimeEvent, AppContext), then the product's.
  try {
    // An allocation failure during replacement returns -1, the same value as no dialog shown.
    query = main->GetTokenReplacer().ReplaceTokens(replacer_.ReplaceTokens(query));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  CTAVLogger::Log(WStringEx::Format(kRcParameterLog, query), 0);
  // Stays -1 when the container page is missing.
  int32_t result = -1;
  const WStringEx container =
      windows_.ExistingPagePath(message_data_, kRcContainerPage, kRcContainerFile);
  if (container.empty()) {
    CTAVLogger::Log(kRcNoContainerLog, 0);
  } else {
    // The replaced query is appended to the container's path after a question mark. The dialog's
    // end code is returned unchanged.
    result = windows_.RunDialog(message_data_, kResourceCenterPlacement, container + L"?" + query,
                                parent_window)
                 .code;
    CTAVLogger::Log(WStringEx::Format(kRcDialogReturnLog, result), 0);
  }
  // Logged on both paths, so every call that reaches here records either -1 or the dialog's code.
  CTAVLogger::Log(WStringEx::Format(kRcReturnLog, result), 0);
  return result;
}

}  // namespace MRTTAV
