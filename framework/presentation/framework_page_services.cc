/*
 * Answers each PageServices call by forwarding it to the product core, the message-data object or
 * the UI resources, or to platform helpers. When the object a call needs is null, it returns
 * false, an empty value or the text it was given, and changes nothing.
 */
#include "framework/presentation/framework_page_services.h"

#include "framework/base/process_helpers.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "framework/platform/process/process.h"
#include "framework/transport/connectivity_check.h"
#include "tav/text_limits.h"

namespace MRTTAV {

WStringEx FrameworkPageServices::GetPageTitle() {
  return core_ ? core_->GetProductTitle() : WStringEx();
}

WStringEx FrameworkPageServices::ReplaceTokens(const WStringEx& text) {
  return core_ ? core_->GetTokenReplacer().ReplaceTokens(text) : text;
}

void FrameworkPageServices::SetServerDataValue(const WStringEx& name, const WStringEx& value) {
  if (core_) core_->SetServerDataValue(name, value);
}

void FrameworkPageServices::CountLaunch(bool reset) {
  if (core_) core_->SetLaunchCount(reset);
}

bool FrameworkPageServices::IsConnected(const WStringEx& url) {
  // An empty URL counts as not connected without any check.
  return !url.empty() && IsInternetConnected(url, false);
}

bool FrameworkPageServices::IsOnline() { return message_data_ && message_data_->IsOnline(); }

void FrameworkPageServices::SetOnline(bool online) {
  if (message_data_) message_data_->SetOnline(online);
}

bool FrameworkPageServices::IsAdministrator() { return platform::IsAdministrator(); }

bool FrameworkPageServices::IsTrackingEnabled() {
  if (!message_data_) return false;
  // The policy is read into a fixed buffer; `size` passes its capacity in kTextCapacity
  // characters.
  wchar_t value[kTextCapacity] = {};
  size_t size = kTextCapacity;
  // A policy that cannot be read leaves tracking on; only a value equal to kDisable, ignoring
  // case, turns it off.
  if (!message_data_->GetPolicy(kMessageTrackingRequest, value, size)) return true;
  return !WStringEx(value).EqualsNoCase(kDisable);
}

void FrameworkPageServices::RecordEvent(const WStringEx& message_id, const WStringEx& source,
                                        const WStringEx& action) {
  if (message_data_) message_data_->RecordEvent(message_id, source, action);
}

void FrameworkPageServices::SetCustomData(const WStringEx& message_id, const WStringEx& name,
                                          const WStringEx& value) {
  if (message_data_) message_data_->SetCustomData(message_id, name, value);
}

void FrameworkPageServices::ShellOpen(const WStringEx& url) { MRTTAV::ShellOpen(nullptr, url, L""); }

WStringList FrameworkPageServices::GetTrustedFolders() {
  WStringList folders;
  if (core_) {
    const CMessageStorageInfo& storage = core_->GetMessageStorage();
    // Folders are listed in this order: messages and workflow (both asked with true), then the
    // preloaded ones, then the UI folder; empty ones are skipped, so the list may be empty.
    for (const WStringEx& folder :
         {storage.GetMessagesFolder(true), storage.GetWorkflowFolder(true),
          storage.GetPreloadedMessagesFolder(), storage.GetPreloadedWorkflowFolder()}) {
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  if (resources_ && !resources_->GetUIFolder().empty()) folders.push_back(resources_->GetUIFolder());
  return folders;
}

}  // namespace MRTTAV
