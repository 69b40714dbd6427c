/*
 * Runs tavcmd commands for a page in a host window. A navigation or command URL is parsed into a
 * command, OnTAVCommand applies the condition gate and the page kind's gate and offers the command
 * to the host callback, and otherwise resets the last result to -1 and calls the page kind's
 * handler. The plain handlers report success by setting the last result to 0 and leave it at -1
 * when they give up, which the next command's "condition" parameter then tests. Browse may run a
 * follow-up command through the same path from inside its own handler.
 */
#include "framework/presentation/tav_page.h"

#include "framework/presentation/page_names.h"
#include "framework/presentation/page_safety.h"
#include "framework/base/decimal_text.h"
#include "tav/download_jobs.h"
#include "tav/logger.h"
#include "tav/platform/files.h"

namespace MRTTAV {
namespace {

void LogBoth(const WStringEx& line) {
  CTAVLogger::Log(line, 0);
  WriteDownloadLog(line);
}

// The 64-bit value is narrowed to int by a plain cast.
int ReadInt(const WStringEx& text) { return static_cast<int>(ReadDecimalInt64(text)); }

// The "<dlx_params" ... "</dlx_params>" block of a page; empty when it has none.
WStringEx ExtractDLXParams(const WStringEx& page) {
  const int start = page.Find(kDLXParamsStart);
  if (start < 0) return WStringEx();
  const int end = page.Find(kDLXParamsEnd, start);
  if (end < 0) return WStringEx();
  // The length runs to the end of the closing tag: with the start marker at 10 and the end marker
  // at 50, this is Mid(10, 40 plus the end marker's length).
  return page.Mid(start, end - start + std::wstring_view(kDLXParamsEnd).size());
}

}  // namespace

CTAVPage::CTAVPage(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources)
    : window_(window), services_(services), resources_(resources) {}

void CTAVPage::SetScheduleWriter(PageScheduleWriter* writer, const WStringEx& event) {
  schedule_writer_ = writer;
  schedule_event_ = event;
}

bool CTAVPage::OnBeforeNavigate(const WStringEx& url) {
  TAVCommand command = ParseTAVCommand(url, window_.GetDocumentUrl());
  // True lets the browser follow ordinary URLs; command URLs are cancelled whether known or not,
  // and only known ones run.
  if (command.id == kCmdNotCommand) return true;
  if (command.id != kCmdUnknown) OnTAVCommand(command);
  return false;
}

void CTAVPage::OnCloseBox() {
  // Clicking the page's own cancel element lets the page's handler run; the cancel command URL is
  // used only when the click reports false.
  if (window_.ClickElement(kCancelButtonElement)) return;
  RunCommandUrl(kCancelCommandUrl);
}

void CTAVPage::RunCommandUrl(const WStringEx& url) {
  TAVCommand command = ParseTAVCommand(url, window_.GetDocumentUrl());
  if (command.id >= 0) OnTAVCommand(command);
}

int CTAVPage::OnTAVCommand(TAVCommand& command) {
  CTAVLogger::Log(kCommandStartedLog, 2);
  CTAVLogger::Log(command.Name(), 2);
  // A gate that stops the command leaves the last result as it was.
  if (!CheckCondition(command) || !GatePageKind(command)) return 0;
  if (OfferToHost(command)) {
    last_result_ = 0;
    return 1;
  }
  // Set before the handler so that a handler that gives up leaves -1 and not the previous
  // command's result.
  last_result_ = -1;
  const bool handled = HandleCommand(command);
  CTAVLogger::Log(kCommandEndLog, 2);
  return handled ? 1 : 0;
}

bool CTAVPage::CheckCondition(const TAVCommand& command) {
  const WStringEx condition = command.Get(L"condition");
  // Example: after Cancel the last result is 6, so "condition=yes" stops the command and
  // "condition=no" lets it run; any other value never blocks.
  if (IsYes(condition) && last_result_ != 0) {
    CTAVLogger::Log(WStringEx::Format(kConditionYesNotMetLog, last_result_), 0);
    return false;
  }
  if (IsNo(condition) && last_result_ == 0) {
    CTAVLogger::Log(kConditionNoNotMetLog, 0);
    return false;
  }
  return true;
}

bool CTAVPage::OfferToHost(const TAVCommand& command) {
  // The host receives the raw parameter text, an empty third argument and the window handle; ids
  // outside 0 to kLastCommandId are never offered.
  if (callback_ == nullptr || command.id < 0 || command.id > kLastCommandId) return false;
  return callback_->OnPageCommand(command.Name(), command.parameter_text, WStringEx(),
                                  window_.GetHandle());
}

WStringEx CTAVPage::ReplaceTokensBounded(const WStringEx& text) {
  return FitPageBuffer(text, services_.ReplaceTokens(text));
}

WStringEx CTAVPage::LocalizedString(uint32_t id) {
  return resources_ ? resources_->GetString(id) : WStringEx();
}

void CTAVPage::ShowError(uint32_t string_id) {
  window_.ShowMessageBox(LocalizedString(string_id), services_.GetPageTitle(), kMbOk);
}

bool CTAVPage::HandlePageCommand(TAVCommand& command) {
  switch (command.id) {
    case kCmdBrowse: Browse(command); return true;
    case kCmdCancel: Cancel(command); return true;
    case kCmdContinue:
      last_result_ = 0;
      window_.EndDialog(kEndDialogOk);
      return true;
    case kCmdStoreParam:
      for (const auto& [name, value] : command.parameters) stored_[name] = value;
      last_result_ = 0;
      return true;
    case kCmdSetCookie: SetCookie(command); return true;
    case kCmdConnect: Connect(command); return true;
    case kCmdSetSchedule: SetSchedule(command); return true;
    case kCmdFullBrowse: FullBrowse(command); return true;
    case kCmdDLX:
      LogBoth(WStringEx::Format(kDLXCommandLog, command.page_url, command.parameter_text));
      ProcessDLXCommand(command);
      return true;
    case kCmdReplaceToken: ReplaceToken(command); return true;
    default: return false;
  }
}

void CTAVPage::Browse(TAVCommand& command) {
  const WStringEx url = ReplaceTokensBounded(command.Get(L"url"));
  // Every early return in Browse leaves the last result at -1.
  if (url.empty()) return;
  if (!IsOpenablePageUrl(url, services_.GetTrustedFolders())) {
    CTAVLogger::Log(WStringEx::Format(kPageRefusedLog, url), 0);
    return;
  }
  // A page of the cache needs no server.
  if (FileUrlToPath(url).empty() && !services_.IsConnected(url)) {
    ShowError(kCannotConnectString);
    return;
  }
  const int result =
      window_.OpenBrowserWindow(url, ReadInt(command.Get(L"width")), ReadInt(command.Get(L"height")));
  const WStringEx set_result = command.Get(L"setresult");
  // The script is told the window's result whether or not it succeeded; only a zero result counts
  // as success below.
  if (!set_result.empty()) window_.CallScript(set_result, ScriptValue(static_cast<int32_t>(result)));
  if (result != 0) return;
  last_result_ = 0;
  // The follow-up runs through OnTAVCommand, whose gates and handler may replace this 0.
  if (!IsYes(command.Get(L"suppressnext"))) RunCommandUrl(kNextCommandUrl);
}

void CTAVPage::Cancel(const TAVCommand& command) {
  // Only "confirm=no" skips the question; No is the default button, and any answer but Yes leaves
  // the last result at -1.
  if (!IsNo(command.Get(L"confirm"))) {
    const int answer = window_.ShowMessageBox(LocalizedString(kConfirmCancelString),
                                              services_.GetPageTitle(),
                                              kMbYesNo | kMbIconQuestion | kMbDefButton2);
    if (answer != kIdYes) return;
  }
  last_result_ = kResultCancelled;
  window_.EndDialog(kEndDialogCancel);
}

void CTAVPage::SetCookie(const TAVCommand& command) {
  if (!services_.HasCore()) return;
  // Every parameter becomes a server data value, "condition" included.
  for (const auto& [name, value] : command.parameters) services_.SetServerDataValue(name, value);
  last_result_ = 0;
}

void CTAVPage::Connect(const TAVCommand& command) {
  CTAVLogger::Log(kConnectLog, 0);
  if (services_.IsConnected(LocalizedString(kConnectionTestUrlString))) {
    last_result_ = 0;
    return;
  }
  last_result_ = kResultConnectionFailed;
  if (!IsNo(command.Get(L"showerror"))) ShowError(kCannotConnectString);
}

void CTAVPage::SetSchedule(const TAVCommand& command) {
  if (!command.Has(L"numdays") || !services_.HasCore() || schedule_writer_ == nullptr ||
      schedule_event_.empty()) {
    return;
  }
  const int days = ReadInt(command.Get(L"numdays"));
  PageScheduleRecord record;
  // Example: numdays=7 with num_times=3 gives {1, 7, 0, 3}, and numdays=7 alone gives {1, 7, 1,
  // -1}.
  if (days < 0) {
    record = {2, -1, 1, -1};  // a delay that never ends: never due again
  } else if (command.Has(L"num_times")) {
    record = {1, days, 0, ReadInt(command.Get(L"num_times"))};
  } else {
    record = {1, days, 1, -1};
  }
  // Success is the writer's answer; false leaves -1.
  if (schedule_writer_->SetScheduleRecord(schedule_event_, record)) last_result_ = 0;
}

void CTAVPage::FullBrowse(const TAVCommand& command) {
  const WStringEx url = ReplaceTokensBounded(command.Get(L"url"));
  if (url.empty()) return;
  // The desktop opens the file by its path, following any link planted below the
  // trusted folders.
  if (!IsOpenableByDesktop(url, services_.GetTrustedFolders())) {
    CTAVLogger::Log(WStringEx::Format(kPageRefusedLog, url), 0);
    return;
  }
  // Unlike Browse, no connectivity check is made before the shell opens the URL.
  services_.ShellOpen(url);
  last_result_ = 0;
}

void CTAVPage::ProcessDLXCommand(const TAVCommand& command) {
  // The command's page URL wins; the page's own URL is used when the command carries none.
  const WStringEx page = command.page_url.empty() ? page_url_ : command.page_url;
  const WStringEx path = FileUrlToPath(page);
  const auto fail = [&](const WStringEx& reason, int cause) {
    // The reason is cut to kPageTextCapacity characters before it is logged.
    LogBoth(WStringEx::Format(kDLXOpenFailedLog, path, reason.Left(kPageTextCapacity), cause, 0));
  };
  if (!IsInsideFolders(path, services_.GetTrustedFolders())) {
    fail(L"not a page of the message cache or the UI folder", kFileCauseAccessDenied);
    return;
  }
  std::string bytes;
  const platform::Status status = ReadPageFile(path, services_.GetTrustedFolders(), &bytes);
  if (!status.ok()) {
    fail(WStringEx::FromUtf8(status.message()), kFileCauseNotFound);
    return;
  }
  const WStringEx params = ExtractDLXParams(WStringEx::FromUtf8(bytes));
  if (params.empty()) {
    LogBoth(WStringEx::Format(kDLXNoParamsLog, path));
    return;
  }
  // Without the core or a download starter, the block is found but nothing starts, and the last
  // result stays -1.
  if (!services_.HasCore() || download_starter_ == nullptr) return;
  if (download_starter_->StartDownload(params, path)) last_result_ = 0;
}

void CTAVPage::ReplaceToken(const TAVCommand& command) {
  const WStringEx text = command.Get(L"string");
  const WStringEx callback = command.Get(L"callback");
  // "string" must be present but may be empty; the callback name must not be empty.
  if (!command.Has(L"string") || callback.empty()) return;
  window_.CallScript(callback, ScriptValue(ReplaceTokensBounded(text)));
  last_result_ = 0;
}

}  // namespace MRTTAV
