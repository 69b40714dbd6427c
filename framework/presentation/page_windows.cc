/*
 * Opens, tracks and closes the host's page windows, with one slot per PageWindowKind, and builds
 * the addresses they open on. Each slot holds a Window: the page plus the services, workflow
 * provider, message selector, schedule writer and download starter it acts through. Most openers
 * build a Window with NewWindow, create a page bound to its ForwardingWindow, and hand it to Open.
 * Open closes the old window of that kind, asks the host to open the new one, and only then
 * attaches the forwarder and stores the Window. RunDialog follows the same steps itself without a
 * slot, and CreateMessagePage builds a page for a window the caller owns.
 */
#include "framework/presentation/page_windows.h"

#include <string>
#include <string_view>

#include "framework/presentation/framework_page_services.h"
#include "framework/presentation/page_effects.h"
#include "framework/presentation/tav_message_page.h"
#include "framework/presentation/tav_wizard.h"
#include "framework/retrieval/message_data.h"
#include "framework/retrieval/msg_util.h"
#include "framework/cache/local_path.h"
#include "framework/workflow/message_workflow.h"
#include "framework/names/response_xpaths.h"
#include "tav/folders.h"
#include "tav/logger.h"

namespace MRTTAV {
namespace {

// The page's window before the host has opened its own: the page is built first,
// so that the host can send it navigations from the moment its window exists.
class ForwardingWindow : public ITAVHostWindow {
 public:
  // Called with the host window once OpenWindow has returned it, and with null when the window is
  // closed. Until then, and afterwards, the page's calls below are dropped and its queries get the
  // neutral values shown (kIdNo, -1, empty, false, 0).
  void Attach(ITAVHostWindow* target) { target_ = target; }

  void EndDialog(int code) override {
    if (target_) target_->EndDialog(code);
  }
  std::optional<WStringEx> CallScript(const WStringEx& name) override {
    return target_ ? target_->CallScript(name) : std::nullopt;
  }
  std::optional<WStringEx> CallScript(const WStringEx& name, const ScriptValue& argument) override {
    return target_ ? target_->CallScript(name, argument) : std::nullopt;
  }
  int ShowMessageBox(const WStringEx& text, const WStringEx& caption, uint32_t style) override {
    return target_ ? target_->ShowMessageBox(text, caption, style) : kIdNo;
  }
  int OpenBrowserWindow(const WStringEx& url, int width, int height) override {
    return target_ ? target_->OpenBrowserWindow(url, width, height) : -1;
  }
  void Hide() override {
    if (target_) target_->Hide();
  }
  void Show() override {
    if (target_) target_->Show();
  }
  void StartTimer(int id, uint32_t milliseconds) override {
    if (target_) target_->StartTimer(id, milliseconds);
  }
  void StopTimer(int id) override {
    if (target_) target_->StopTimer(id);
  }
  void LoadFrame(const WStringEx& frame, const WStringEx& url, const WStringEx& parameter) override {
    if (target_) target_->LoadFrame(frame, url, parameter);
  }
  WStringEx GetDocumentUrl() override { return target_ ? target_->GetDocumentUrl() : WStringEx(); }
  bool ClickElement(const WStringEx& name) override { return target_ && target_->ClickElement(name); }
  uintptr_t GetHandle() override { return target_ ? target_->GetHandle() : 0; }
  void SetPlacement(const WindowPlacement& placement) override {
    if (target_) target_->SetPlacement(placement);
  }

 private:
  // Never deleted here; the host's CloseWindow ends the window it points to.
  ITAVHostWindow* target_ = nullptr;
};

// The conditions of workflow messages, checked by the engine's filter in its
// message cache (the retrieval thread refreshes its documents).
class EngineMessageSelector : public CMsgFilter {
 public:
  explicit EngineMessageSelector(CMessageCache& cache) : cache_(cache) {}
  // Each check borrows the cache's handler through WithHandler and asks that handler's current
  // filter. The selector keeps only a reference, so the cache must outlive it.
  bool IsValid(platform::xml::Node message, std::optional<int64_t> now) const override {
    return cache_.WithHandler(
        [&](CMsgXMLHandler& handler) { return handler.GetFilter().IsValid(message, now); });
  }
  bool IsVisible(platform::xml::Node message) const override {
    return cache_.WithHandler(
        [&](CMsgXMLHandler& handler) { return handler.GetFilter().IsVisible(message); });
  }

 private:
  CMessageCache& cache_;
};

// `name_is` is a name ending in '='. For example, "a.htm?msgid=7" with "pagetext=" and "x" gives
// "a.htm?msgid=7&pagetext=x". The value is appended unchanged.
WStringEx WithQuery(const WStringEx& url, const WStringEx& name_is, const WStringEx& value) {
  return url + (url.Find(L'?') >= 0 ? L"&" : L"?") + name_is + value;
}

// A comma-separated list as a query value: each item encoded, the commas kept.
WStringEx UrlQueryList(const WStringEx& list) {
  WStringEx encoded;
  WStringEx item;
  // The loop runs one past the end so that the last item is flushed. For example, "a b,c" gives
  // "a%20b,c"; an empty list or a trailing comma adds an empty item.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == L',') {
      encoded += UrlQueryValue(item);
      if (i < list.size()) encoded += L",";
      item.clear();
    } else {
      item += list[i];
    }
  }
  return encoded;
}

WStringEx WithMessageId(const WStringEx& url, const WStringEx& message_id) {
  // An empty id leaves the address as it is.
  return message_id.empty() ? url : WithQuery(url, kMsgIdQuery, message_id);
}

// What a message page of the host's own window acts through; a base of the page,
// so that it is built before the page that refers to it and goes after it.
struct MessagePageParts {
  // Dereferences the main core, so callers must check that it is non-null first, as
  // CreateMessagePage does.
  MessagePageParts(CMessageData& data, ITAVUIResources* resources,
                   std::function<bool(uintptr_t)> preference_dialog)
      : services(data.GetMainCore(), &data, resources),
        schedule_writer(*data.GetMainCore()),
        download_starter(*data.GetMainCore()) {
    services.SetPreferenceDialog(std::move(preference_dialog));
  }
  FrameworkPageServices services;
  MessageScheduleWriter schedule_writer;
  CoreDownloadStarter download_starter;
};

// The parts live in a base of the page object, so they exist exactly as long as the page that is
// handed references to them.
class OwnedMessagePage : private MessagePageParts, public CTAVMessagePage {
 public:
  OwnedMessagePage(ITAVHostWindow& window, CMessageData& data, ITAVUIResources* resources,
                   std::function<bool(uintptr_t)> preference_dialog, const WStringEx& message_id,
                   const WStringEx& page_name)
      : MessagePageParts(data, resources, std::move(preference_dialog)),
        CTAVMessagePage(window, services, resources, page_name) {
    // This page writes the display schedule of `message_id` only, and starts downloads through the
    // parts held in its own base.
    SetScheduleWriter(&schedule_writer, message_id);
    SetDownloadStarter(&download_starter);
  }
};

}  // namespace

// Works on UTF-8 bytes, so one non-ASCII character becomes several escapes. For example, "a b&c"
// becomes "a%20b%26c".
WStringEx UrlQueryValue(const WStringEx& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text.ToUtf8()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~:/").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // High nibble first, then low: '&' (0x26) gives "%26".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return WStringEx::FromUtf8(encoded);
}

// Everything one open page window owns. The opener creates the page and points it at `forward` and
// at the objects owned here.
struct CPageWindows::Window {
  // Release runs in the destructor body, before any member is destroyed. `forward`, which the page
  // also refers to, is declared first and so goes last.
  ~Window() {
    if (page) page->Release();
  }
  ForwardingWindow forward;
  std::unique_ptr<FrameworkPageServices> services;
  std::unique_ptr<WMessageWorkflow> provider;
  std::unique_ptr<EngineMessageSelector> selector;
  std::unique_ptr<MessageScheduleWriter> schedule_writer;
  std::unique_ptr<CoreDownloadStarter> download_starter;
  CTAVPage* page = nullptr;  // released first: it refers to the members above
  // Null until the host has opened the window; used by CloseWindow, CallScript and End.
  ITAVHostWindow* host_window = nullptr;
};

// Every kind gets services, a schedule writer and a download starter. OpenWorkflow adds the
// provider and selector, and the caller sets the page. Callers check that the main core is
// non-null.
std::unique_ptr<CPageWindows::Window> CPageWindows::NewWindow(CMessageData& data) {
  auto window = std::make_unique<Window>();
  window->services = std::make_unique<FrameworkPageServices>(data.GetMainCore(), &data, resources_);
  window->services->SetPreferenceDialog(preference_dialog_);
  window->schedule_writer = std::make_unique<MessageScheduleWriter>(*data.GetMainCore());
  window->download_starter = std::make_unique<CoreDownloadStarter>(*data.GetMainCore());
  return window;
}

// The resource wins. Otherwise the module folder is joined with "TAVUI/" and `file`, without
// checking that the file exists; ExistingPagePath does that check.
WStringEx CPageWindows::PagePath(CMessageData& data, const wchar_t* resource, const wchar_t* file) {
  const WStringEx page = resources_ ? resources_->GetPage(resource) : WStringEx();
  if (!page.empty()) return page;
  WStringEx path;
  JoinLocalPath(data.GetMainCore()->GetModuleFolder(), WStringEx(kUiFolderName) + L"/" + file, path);
  return path;
}

bool CPageWindows::Open(PageWindowKind kind, const WStringEx& placement, const WStringEx& url,
                        std::unique_ptr<Window> window) {
  // The old window of this kind closes before the host opens the new one, so there is at most one
  // per kind. If the host then fails, the old one is still gone and the new Window, with its page,
  // is destroyed on return.
  Close(kind);
  window->page->SetPageUrl(url);
  // Every page opened through here gets its window's download starter.
  window->page->SetDownloadStarter(window->download_starter.get());
  window->host_window = host_->OpenWindow(placement, url, *window->page);
  if (window->host_window == nullptr) return false;
  // Attached only after OpenWindow returns, so any call the page makes into its window during
  // OpenWindow reaches a forwarder with no target.
  window->forward.Attach(window->host_window);
  windows_[Index(kind)] = std::move(window);
  return true;
}

bool CPageWindows::OpenMessageCenter(CMessageData* data) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  auto window = NewWindow(*data);
  // Clicks on the centre's page are tracked with source kCenterSource.
  window->page = new CTAVMessagePage(window->forward, *window->services, resources_, kCenterSource);
  return Open(PageWindowKind::kCenter, kCenterPlacement,
              PagePath(*data, kMsgCenterPage, kMsgCenterFile), std::move(window));
}

bool CPageWindows::OpenMessageArchive(CMessageData* data, const WStringEx& message_id) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  auto window = NewWindow(*data);
  window->page = new CTAVMessagePage(window->forward, *window->services, resources_, kArchiveSource);
  // The message id comes first, then either the list or the category (ids win), then the page
  // text. For example, id "7" and ids "1,2" give
  // "MsgArchive.htm?msgid=7&MsgIDList=1,2&pagetext=…".
  WStringEx url = WithMessageId(PagePath(*data, kMsgArchivePage, kMsgArchiveFile), message_id);
  if (!archive_ids_.empty()) {
    url = WithQuery(url, kMsgIdListQuery, UrlQueryList(archive_ids_));
  } else if (!archive_category_.empty()) {
    url = WithQuery(url, kCategoryQuery, UrlQueryValue(archive_category_));
  }
  if (!page_text_.empty()) url = WithQuery(url, kPageTextQuery, UrlQueryValue(page_text_));
  if (!Open(PageWindowKind::kArchive, kArchivePlacement, url, std::move(window))) return false;
  // Cleared only after a successful open: the selection serves one archive, and a failed open
  // keeps it for the next try. page_text_ stays for later archives.
  archive_ids_.clear();
  archive_category_.clear();
  return true;
}

ITAVPage* CPageWindows::CreateMessagePage(CMessageData* data, ITAVHostWindow& window,
                                          const WStringEx& message_id,
                                          const WStringEx& page_name) {
  // No host is needed, since the page lives in the caller's window.
  if (data == nullptr || data->GetMainCore() == nullptr) return nullptr;
  return new OwnedMessagePage(window, *data, resources_, preference_dialog_, message_id,
                              page_name);
}

bool CPageWindows::SetPageText(const WStringEx& text) {
  page_text_ = text;
  // Stored even when the call fails for lack of an archive, so the next archive's address carries
  // the text.
  return CallScript(PageWindowKind::kArchive, kSetPageTextFunction, ScriptValue(text));
}

bool CPageWindows::ShowMessage(CMessageData* data, const WStringEx& message_id,
                               const WStringEx& page_name) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  return OpenMessageWindow(*data, message_id, MessageWindowAddress(*data, message_id, page_name));
}

bool CPageWindows::ShowMessageBody(CMessageData* data, const WStringEx& message_id,
                                   const WStringEx& body_file) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  return OpenMessageWindow(*data, message_id, body_file);
}

bool CPageWindows::OpenMessageWindow(CMessageData& data, const WStringEx& message_id,
                                     const WStringEx& url) {
  auto window = NewWindow(data);
  // A message window's clicks are also tracked as kCenterSource.
  window->page = new CTAVMessagePage(window->forward, *window->services, resources_, kCenterSource);
  // "SetSchedule" on the page of one message sets that message's display schedule.
  window->page->SetScheduleWriter(window->schedule_writer.get(), message_id);
  return Open(PageWindowKind::kMessage, kMessageWindowPlacement, url, std::move(window));
}

WStringEx CPageWindows::MessageWindowAddress(CMessageData& data, const WStringEx& message_id,
                                             const WStringEx& page_name) {
  WStringEx name = page_name;
  WStringEx query;
  // Splits at the first '?', and Mid keeps the '?' in the query. For example, "page.htm?x=1" gives
  // name "page.htm" and query "?x=1".
  if (const int at = name.Find(L'?'); at >= 0) {
    query = name.Mid(static_cast<size_t>(at));
    name = name.Left(static_cast<size_t>(at));
  }
  // An empty name looks up "msgcenter".
  WStringEx page = resources_ ? resources_->GetPage(name.empty() ? kMsgCenterPage : name)
                              : WStringEx();
  // A page name that would lead out of the UI folder names no page.
  if (page.empty()) {
    JoinLocalPath(data.GetMainCore()->GetModuleFolder(),
                  WStringEx(kUiFolderName) + L"/" + (name.empty() ? kMsgCenterFile : name), page);
  }
  // Used when neither the resource nor the joined path gave an address.
  if (page.empty()) page = kBlankPage;
  // "?x=1" becomes "page.htm?x=1&msgid=7"; with no query the result is "page.htm?msgid=7". The id
  // is not encoded.
  return page + (query.empty() ? WStringEx(L"?") : query + L"&") + kMsgIdQuery + message_id;
}

WStringEx CPageWindows::ExistingPagePath(CMessageData* data, const wchar_t* resource,
                                         const wchar_t* file) {
  if (data == nullptr || data->GetMainCore() == nullptr) return WStringEx();
  const WStringEx page = resources_ ? resources_->GetPage(resource) : WStringEx();
  if (!page.empty()) return page;
  // PagePath asks for the resource again and then joins the file path; that path is returned only
  // if the file exists.
  const WStringEx path = PagePath(*data, resource, file);
  return !path.empty() && FileExists(path) ? path : WStringEx();
}

// Not stored in windows_, so Close and CloseAll never touch it. The Window is local and is
// destroyed, releasing the page, when this returns. Every early return leaves code -1 and nothing
// stored.
PageDialogResult CPageWindows::RunDialog(CMessageData* data, const WStringEx& placement,
                                         const WStringEx& url, uintptr_t parent_window) {
  PageDialogResult result;
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return result;
  auto window = NewWindow(*data);
  auto* page = new CTAVMessagePage(window->forward, *window->services, resources_, placement);
  window->page = page;
  page->SetPageUrl(url);
  window->host_window = host_->OpenWindow(placement, url, *page);
  if (window->host_window == nullptr) return result;
  window->forward.Attach(window->host_window);
  // RunModal returns only once the page has ended the dialog; its result becomes the code.
  result.code = host_->RunModal(window->host_window, parent_window);
  // Read after the modal run ends but before the page is released at return.
  result.stored = page->GetStoredParameters();
  // Detached before CloseWindow, so page calls during or after the close go nowhere.
  window->forward.Attach(nullptr);
  host_->CloseWindow(window->host_window);
  return result;
}

bool CPageWindows::OpenWorkflow(CMessageData* data, const WStringEx& name) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  auto window = NewWindow(*data);
  window->provider = std::make_unique<WMessageWorkflow>(
      data->GetMainCore()->GetMessageStorage().GetActiveWorkflowFolder());
  // The container page comes from the active workflow folder of the main core's message storage.
  const WStringEx container = window->provider->GetAssetPath(kContainerAsset);
  if (container.empty()) return false;
  window->selector = std::make_unique<EngineMessageSelector>(data->GetEngine().GetMessageCache());
  auto* wizard = new CTAVWizard(window->forward, *window->services, resources_, *window->provider,
                                *window->selector);
  window->page = wizard;
  // Failing here or on an empty container returns before Open, so an open wizard of that kind
  // stays open.
  if (!wizard->StartWorkflow(name)) return false;
  return Open(PageWindowKind::kWizard, kWizardPlacement, container, std::move(window));
}

bool CPageWindows::OpenPushDialog(CMessageData* data, const PushDialogParams& params,
                                  int32_t delay_ms, int32_t duration_ms) {
  if (host_ == nullptr || data == nullptr || data->GetMainCore() == nullptr) return false;
  auto window = NewWindow(*data);
  auto* dialog = new CPushMsgDlg(window->forward, *window->services, resources_, params);
  window->page = dialog;
  // Set before Open so that OnInitDialog below sees them.
  dialog->SetDuration(duration_ms);
  dialog->SetDelay(delay_ms);
  const WStringEx address = dialog->GetAddress();
  if (address.empty()) {
    CTAVLogger::Log(WStringEx::Format(kNoPushPageLog, params.message_id), 0);
    return false;
  }
  if (!Open(PageWindowKind::kPush, kPushPlacement, address, std::move(window))) return false;
  // Runs after Open so that placement, Hide and StartTimer reach the attached host window.
  dialog->OnInitDialog(host_->GetWorkArea());
  return true;
}

void CPageWindows::Close(PageWindowKind kind) {
  // Emptying the slot first means IsOpen is already false during CloseWindow. The Window, and with
  // it the page, is destroyed when this function returns.
  std::unique_ptr<Window> window = std::move(windows_[Index(kind)]);
  if (!window) return;
  window->forward.Attach(nullptr);
  if (host_ != nullptr) host_->CloseWindow(window->host_window);
}

bool CPageWindows::CallScript(PageWindowKind kind, const WStringEx& name,
                              const ScriptValue& argument) {
  Window* window = windows_[Index(kind)].get();
  if (window == nullptr) return false;
  // The script's own result is ignored; true means only that the window is open.
  window->host_window->CallScript(name, argument);
  return true;
}

void CPageWindows::End(PageWindowKind kind, int code) {
  Window* window = windows_[Index(kind)].get();
  if (window == nullptr) return;
  window->host_window->EndDialog(code);
  // EndDialog goes through the host window before Close detaches the forwarder and closes the
  // window.
  Close(kind);
}

CPageWindows::CPageWindows() = default;
CPageWindows::~CPageWindows() { CloseAll(); }

void CPageWindows::CloseAll() {
  // One entry per PageWindowKind, matching the five slots of windows_.
  for (PageWindowKind kind : {PageWindowKind::kCenter, PageWindowKind::kArchive,
                              PageWindowKind::kMessage, PageWindowKind::kWizard,
                              PageWindowKind::kPush}) {
    Close(kind);
  }
}

}  // namespace MRTTAV
