// CTAVPage: the plain page behind a host window, and the base of the message page
// and the wizard. It turns navigations to "tavcmd://" URLs into commands
// (OnBeforeNavigate), runs the common gates of every command and the handlers of
// the plain page:
//
//   Browse, Cancel, Continue, StoreParam, SetCookie, Connect, SetSchedule,
//   FullBrowse, DLX, replacetoken
//
// Gates, in order: the "condition" parameter against the last result; the page
// kind's own gates (GatePageKind); the host command callback, which may take the
// command. Then the last result is -1 and the page kind's handler runs.
//
// The page neither owns the host window nor the services; both must outlive it.
// One command at a time, on the thread the host calls it on.
#pragma once

#include <map>

#include "framework/presentation/page_command.h"
#include "framework/presentation/page_services.h"
#include "tav/page_host.h"

namespace MRTTAV {

// Last results other than 0 (success) and -1 (not run).
inline constexpr int kResultCancelled = 6;
inline constexpr int kResultConnectionFailed = 21;

class CTAVPage : public ITAVPage {
 public:
  // `resources` may be null (no localized texts: message boxes show empty text).
  CTAVPage(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources);

  bool OnBeforeNavigate(const WStringEx& url) override;
  void OnCloseBox() override;
  void OnTimer(int /*id*/) override {}
  void SetHostCommandCallback(ITAVHostCommandCallback* callback) override { callback_ = callback; }
  WStringEx GetPageUrl() const override { return page_url_; }
  void SetPageUrl(const WStringEx& url) override { page_url_ = url; }
  void Release() override { delete this; }

  // 1 when the command was handled (by the page or the host), else 0.
  virtual int OnTAVCommand(TAVCommand& command);

  // The display schedule "SetSchedule" writes, with the page's schedule event; the
  // download starter "DLX" uses. Without them those commands do nothing.
  void SetScheduleWriter(PageScheduleWriter* writer, const WStringEx& event);
  void SetDownloadStarter(PageDownloadStarter* starter) { download_starter_ = starter; }

  int GetLastResult() const { return last_result_; }
  const std::map<WStringEx, WStringEx>& GetStoredParameters() const { return stored_; }

  ~CTAVPage() override = default;

 protected:
  // False stops the command (the gate logged why).
  virtual bool GatePageKind(const TAVCommand& /*command*/) { return true; }
  // Offers the command to the host callback; true when the host took it.
  virtual bool OfferToHost(const TAVCommand& command);
  // The page kind's handler; true when it knew the command.
  virtual bool HandleCommand(TAVCommand& command) { return HandlePageCommand(command); }
  bool HandlePageCommand(TAVCommand& command);

  // The product's tokens in `text`, kept within the page's 1024-character buffer.
  WStringEx ReplaceTokensBounded(const WStringEx& text);
  WStringEx LocalizedString(uint32_t id);
  // OK message box with the page title as caption.
  void ShowError(uint32_t string_id);
  void RunCommandUrl(const WStringEx& url);

  ITAVHostWindow& window_;
  PageServices& services_;
  ITAVUIResources* resources_;
  ITAVHostCommandCallback* callback_ = nullptr;
  int last_result_ = -1;

 private:
  bool CheckCondition(const TAVCommand& command);
  void Browse(TAVCommand& command);
  void Cancel(const TAVCommand& command);
  void SetCookie(const TAVCommand& command);
  void Connect(const TAVCommand& command);
  void SetSchedule(const TAVCommand& command);
  void FullBrowse(const TAVCommand& command);
  void ProcessDLXCommand(const TAVCommand& command);
  void ReplaceToken(const TAVCommand& command);

  WStringEx page_url_;
  std::map<WStringEx, WStringEx> stored_;
  PageScheduleWriter* schedule_writer_ = nullptr;
  WStringEx schedule_event_;
  PageDownloadStarter* download_starter_ = nullptr;
};

}  // namespace MRTTAV
