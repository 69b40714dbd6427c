// CTAVMessagePage: the page of the message center and the archive. Around every
// command it pauses the page's message rotation ("setMsgRotation") and resumes it
// afterwards, records a "Click" of the message shown ("GetCurrentMsgID") unless
// "addtrack" is no, replaces the tokens of the parameter text before the host sees
// it, and tells the page when a command was handled ("ActionCompleted"). Its own
// commands: ShowMsgDetail (Browse on "GetCurrentMsgDetailURL") and
// LaunchMsgPrivacyDialog; Browse and FullBrowse get their "url" tokens replaced.
#pragma once

#include "framework/presentation/tav_page.h"

namespace MRTTAV {

class CTAVMessagePage : public CTAVPage {
 public:
  // `page_name` is the tracking source of the clicks ("Center", ...).
  CTAVMessagePage(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources,
                  const WStringEx& page_name);

  int OnTAVCommand(TAVCommand& command) override;

 protected:
  bool OfferToHost(const TAVCommand& command) override;
  bool HandleCommand(TAVCommand& command) override;

 private:
  WStringEx page_name_;
  bool taken_by_host_ = false;
};

}  // namespace MRTTAV
