// FrameworkPageServices: PageServices answered by the framework itself, from a
// product context (WTAVCoreBase), the message-data object and the product's UI
// resources. Any of the three may be null; what needs the missing one answers its
// "nothing" (false, empty) and does nothing.
#pragma once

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
  // There is no communication-preference dialog on this system.
  bool ShowCommunicationPreferenceDialog(ITAVHostWindow&) override { return false; }

 private:
  WTAVCoreBase* core_;
  IMessageData* message_data_;
  ITAVUIResources* resources_;
};

}  // namespace MRTTAV
