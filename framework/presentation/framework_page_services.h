// FrameworkPageServices: PageServices answered by the framework itself, from a
// product context (WTAVCoreBase), the message-data object and the product's UI
// resources. Any of the three may be null; what needs the missing one answers its
// "nothing" (false, empty) and does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "framework/context/tav_core_base.h"
#include "framework/presentation/page_services.h"
#include "tav/message_data.h"

namespace MRTTAV {

class FrameworkPageServices : public PageServices {
 public:
  FrameworkPageServices(WTAVCoreBase* core, IMessageData* message_data, ITAVUIResources* resources)
      : core_(core), message_data_(message_data), resources_(resources) {}

  bool HasCore() override { return core_ != nullptr; }
  WStringEx GetPageTitle() override;
  WStringEx ReplaceTokens(const WStringEx& text) override;
  void SetServerDataValue(const WStringEx& name, const WStringEx& value) override;
  void CountLaunch(bool reset) override;
  bool IsConnected(const WStringEx& url) override;
  bool IsOnline() override;
  void SetOnline(bool online) override;
  bool IsAdministrator() override;
  bool IsTrackingEnabled() override;
  void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                   const WStringEx& action) override;
  void SetCustomData(const WStringEx& message_id, const WStringEx& name,
                     const WStringEx& value) override;
  void ShellOpen(const WStringEx& url) override;
  WStringList GetTrustedFolders() override;
  // The messaging system's dialog, given the window's handle as its parent; false
  // when none was set.
  bool ShowCommunicationPreferenceDialog(ITAVHostWindow& parent) override {
    return preference_dialog_ && preference_dialog_(parent.GetHandle());
  }
  void SetPreferenceDialog(std::function<bool(uintptr_t)> dialog) {
    preference_dialog_ = std::move(dialog);
  }

 private:
  WTAVCoreBase* core_;
  IMessageData* message_data_;
  ITAVUIResources* resources_;
  std::function<bool(uintptr_t)> preference_dialog_;
};

}  // namespace MRTTAV
