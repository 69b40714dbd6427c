// The messaging system's modal dialogs: the communication preference (opt-in or
// opt-out) and the update dialog. Both are pages of the product's, shown through
// the host's window service; a page ends its dialog with "tavcmd://Continue"
// (accepted) or "tavcmd://Cancel", and gives its values before with
// "tavcmd://StoreParam".
#include <string>

#include "framework/messaging/messaging_system.h"
#include "framework/retrieval/message_data.h"
#include "framework/retrieval/request_state.h"
#include "tav/logger.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kOptInOutPage[] = L"optinout";
constexpr wchar_t kOptInOutFile[] = L"OptInOut.htm";
constexpr wchar_t kOptInOutPlacement[] = L"OptInOut";
constexpr wchar_t kCommunicationOption[] = L"communication_option";
constexpr wchar_t kOptIn[] = L"opt-in";
constexpr wchar_t kOptOut[] = L"opt-out";
constexpr wchar_t kUpdatePage[] = L"update";
constexpr wchar_t kUpdateFile[] = L"Update.htm";
constexpr wchar_t kUpdatePlacement[] = L"Update";

constexpr wchar_t kNoOptInOutPageLog[] =
    L"ShowOptInOptOutDialog: the product has no opt-in/opt-out page (\"optinout\" or "
    L"TAVUI/OptInOut.htm)";
constexpr wchar_t kOptInOutNotShownLog[] =
    L"ShowOptInOptOutDialog: the host did not show the opt-in/opt-out dialog";
constexpr wchar_t kOptInOutWrittenLog[] = L"ShowOptInOptOutDialog: communication_option set to %s";
constexpr wchar_t kOptInOutUnchangedLog[] =
    L"ShowOptInOptOutDialog: no choice made (dialog ended with %d), the preference stays";
constexpr wchar_t kUpdateOfflineLog[] =
    L"ShowUpdateDialog: the message server cannot be reached";
constexpr wchar_t kNoServerUrlLog[] = L"ShowUpdateDialog: there is no message server URL";
constexpr wchar_t kNoUpdatePageLog[] =
    L"ShowUpdateDialog: the product has no update page (\"update\" or TAVUI/Update.htm)";
constexpr wchar_t kUpdateNotShownLog[] = L"ShowUpdateDialog: the host did not show the update dialog";
constexpr wchar_t kUpdateDeclinedLog[] = L"ShowUpdateDialog: not accepted (dialog ended with %d)";

// `text` as a URL query value: UTF-8, everything but letters, digits and
// "-._~:/" percent-encoded, so that a server URL's own "?" and "&" stay inside it.
WStringEx QueryValue(const WStringEx& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text.ToUtf8()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~:/").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return WStringEx::FromUtf8(encoded);
}

}  // namespace

bool CMessagingSystem::ShowOptInOptOutDialog(uintptr_t parent_window) {
  const WStringEx page = windows_.ExistingPagePath(message_data_, kOptInOutPage, kOptInOutFile);
  if (page.empty()) {
    CTAVLogger::Log(kNoOptInOutPageLog, 0);
    return false;
  }
  // The page shows the current choice.
  const WStringEx url = page + L"?" + kCommunicationOption + L"=" +
                        QueryValue(GetPolicyValue(kCommunicationOption));
  const PageDialogResult result =
      windows_.RunDialog(message_data_, kOptInOutPlacement, url, parent_window);
  if (result.code == -1) {
    CTAVLogger::Log(kOptInOutNotShownLog, 0);
    return false;
  }
  const auto choice = result.stored.find(kCommunicationOption);
  WStringEx value = choice != result.stored.end() ? choice->second : WStringEx();
  // Only an accepted dialog with one of the two choices changes the preference.
  if (result.code != kEndDialogOk ||
      !(value.EqualsNoCase(kOptIn) || value.EqualsNoCase(kOptOut))) {
    CTAVLogger::Log(WStringEx::Format(kOptInOutUnchangedLog, result.code), 0);
    return false;
  }
  value = value.EqualsNoCase(kOptIn) ? kOptIn : kOptOut;
  if (!SetPolicy(kCommunicationOption, value, false)) return false;
  CTAVLogger::Log(WStringEx::Format(kOptInOutWrittenLog, value), 0);
  return true;
}

bool CMessagingSystem::ShowUpdateDialog(uintptr_t parent_window) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return false;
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
  const WStringEx url = page + L"?url=" + QueryValue(server);
  const PageDialogResult result =
      windows_.RunDialog(message_data_, kUpdatePlacement, url, parent_window);
  if (result.code == -1) {
    CTAVLogger::Log(kUpdateNotShownLog, 0);
    return false;
  }
  if (result.code != kEndDialogOk) {
    CTAVLogger::Log(WStringEx::Format(kUpdateDeclinedLog, result.code), 0);
    return false;
  }
  // What the update brought is shown from now on.
  ReloadMessagesDocument();
  return true;
}

}  // namespace MRTTAV
