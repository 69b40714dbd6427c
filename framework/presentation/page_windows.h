// CPageWindows: the page windows the messaging system keeps open through the host's
// ITAVWindowHost, one of each kind: the message centre, the archive, the message
// window, the wizard and the push popup or bubble. Opening a kind that is open closes the old one first.
//
// Each window's page talks to its host window through a forwarding window of ours
// (the page exists before the host opens its window); the page and its services
// live as long as the window. Used from the host's one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "framework/presentation/push_msg_dlg.h"
#include "tav/page_host.h"

namespace MRTTAV {

class CMessageData;

// Pages and placements.
inline constexpr wchar_t kMsgCenterPage[] = L"msgcenter";
inline constexpr wchar_t kMsgArchivePage[] = L"msgarchive";
inline constexpr wchar_t kUiFolderName[] = L"TAVUI";
inline constexpr wchar_t kMsgCenterFile[] = L"MsgCenter.htm";
inline constexpr wchar_t kMsgArchiveFile[] = L"MsgArchive.htm";
inline constexpr wchar_t kBlankPage[] = L"about:blank";
inline constexpr wchar_t kCenterPlacement[] = L"Center";
inline constexpr wchar_t kArchivePlacement[] = L"Archive";
inline constexpr wchar_t kMessageWindowPlacement[] = L"MsgWnd";
inline constexpr wchar_t kWizardPlacement[] = L"Wizard";
inline constexpr wchar_t kMsgIdQuery[] = L"msgid=";
inline constexpr wchar_t kPageTextQuery[] = L"pagetext=";
inline constexpr wchar_t kMsgIdListQuery[] = L"MsgIDList=";
inline constexpr wchar_t kCategoryQuery[] = L"Category=";
// The archive page's script function that receives the page text.
inline constexpr wchar_t kSetPageTextFunction[] = L"setPageText";
// The tracking source of the message centre's and the archive's clicks.
inline constexpr wchar_t kCenterSource[] = L"Center";
inline constexpr wchar_t kArchiveSource[] = L"Archive";

// `text` as a URL query value: UTF-8, everything but letters, digits and
// "-._~:/" percent-encoded, so that a "?", "&" or "=" of its own stays inside it.
WStringEx UrlQueryValue(const WStringEx& text);

enum class PageWindowKind { kCenter, kArchive, kMessage, kWizard, kPush };

// What a modal dialog's page answered: the code it ended with (-1 when the
// dialog did not run) and the values it stored ("tavcmd://StoreParam?name=value").
struct PageDialogResult {
  int code = -1;
  std::map<WStringEx, WStringEx> stored;
};

class CPageWindows {
 public:
  CPageWindows();
  ~CPageWindows();
  CPageWindows(const CPageWindows&) = delete;
  CPageWindows& operator=(const CPageWindows&) = delete;

  // The host and the product's resources (either may be null: nothing opens
  // without a host). The operations take the facade's message-data object, null
  // before Init.
  void SetHost(ITAVWindowHost* host, ITAVUIResources* resources) {
    host_ = host;
    resources_ = resources;
  }
  ITAVUIResources* GetResources() const { return resources_; }
  // The communication-preference dialog the pages' "LaunchMsgPrivacyDialog" opens,
  // modal on the page's window (its handle); none: the command does nothing.
  void SetPreferenceDialog(std::function<bool(uintptr_t)> dialog) {
    preference_dialog_ = std::move(dialog);
  }

  // Each false when there is no host, no message-data object or product context,
  // or the host did not open the window.
  bool OpenMessageCenter(CMessageData* data);
  // The archive's address carries, after the message id, "MsgIDList=" and the
  // selection's message ids when it has any, else "Category=" and its category
  // when it has one (the selection is cleared once the archive is open), then the
  // page text, when there is one, as "pagetext=".
  bool OpenMessageArchive(CMessageData* data, const WStringEx& message_id);
  // The message ids (comma-separated) or the category the next archive shows.
  void SetArchiveSelection(const WStringEx& message_ids, const WStringEx& category) {
    archive_ids_ = message_ids;
    archive_category_ = category;
  }
  // Keeps the page text for the archives opened from now on and gives it to the
  // open archive's page (its script function "setPageText"); false when no
  // archive is open.
  bool SetPageText(const WStringEx& text);
  // The message window: the product's page `page_name` ("msgcenter" when empty),
  // else TAVUI/`page_name` (or MsgCenter.htm) in the product's folder, else
  // about:blank; a query part of the page name ("page.htm?x=1") goes before
  // "&msgid=" and the id, otherwise "?msgid=" and the id follow.
  bool ShowMessage(CMessageData* data, const WStringEx& message_id, const WStringEx& page_name);
  // The message window on `body_file`, the body of message `message_id`.
  bool ShowMessageBody(CMessageData* data, const WStringEx& message_id,
                       const WStringEx& body_file);
  // The wizard of workflow `name` on the container page of the current cache's
  // workflow folder; false as above, and when the workflow has no step or there is
  // no container page.
  bool OpenWorkflow(CMessageData* data, const WStringEx& name);

  // The push popup or bubble `params`, "Push" on the product's page "pushmsg",
  // sized and placed; a bubble (`duration_ms` not -1) shows after `delay_ms` and
  // ends itself once its duration has passed. False as above, and when the
  // product has no page "pushmsg" (logged).
  bool OpenPushDialog(CMessageData* data, const PushDialogParams& params, int32_t delay_ms,
                      int32_t duration_ms);

  // The product's page `resource`, else TAVUI/`file` in the product's folder when
  // that file exists; empty when neither (or before CreateCore).
  WStringEx ExistingPagePath(CMessageData* data, const wchar_t* resource, const wchar_t* file);
  // Runs `url` as a modal dialog `placement` over `parent_window` (the host's
  // RunModal) on a message page, and closes it when its page has ended it. Code -1
  // without a host or product context, or when the host opens no window or shows
  // no modal dialogs.
  PageDialogResult RunDialog(CMessageData* data, const WStringEx& placement, const WStringEx& url,
                             uintptr_t parent_window);

  // The page object of one message (`message_id`) in a window of the host's own
  // (`window`, which must outlive it): a message page with its own services,
  // whose "SetSchedule" sets that message's display schedule and whose clicks
  // are tracked as `page_name`'s. The caller ends it with Release. Null before
  // CreateCore.
  ITAVPage* CreateMessagePage(CMessageData* data, ITAVHostWindow& window,
                              const WStringEx& message_id, const WStringEx& page_name);

  // Calls the script function `name` of the window's page; false when the window
  // is not open.
  bool CallScript(PageWindowKind kind, const WStringEx& name, const ScriptValue& argument);

  bool IsOpen(PageWindowKind kind) const { return windows_[Index(kind)] != nullptr; }
  void Close(PageWindowKind kind);
  // Ends the window's dialog with `code`, then closes it; nothing when it is not open.
  void End(PageWindowKind kind, int code);
  void CloseAll();

 private:
  struct Window;
  static size_t Index(PageWindowKind kind) { return static_cast<size_t>(kind); }
  // The product's page `resource`, else TAVUI/`file` in the product's folder.
  WStringEx PagePath(CMessageData& data, const wchar_t* resource, const wchar_t* file);
  bool Open(PageWindowKind kind, const WStringEx& placement, const WStringEx& url,
            std::unique_ptr<Window> window);
  std::unique_ptr<Window> NewWindow(CMessageData& data);
  WStringEx MessageWindowAddress(CMessageData& data, const WStringEx& message_id,
                                 const WStringEx& page_name);
  // The message window of message `message_id` on `url`, replacing an open one.
  bool OpenMessageWindow(CMessageData& data, const WStringEx& message_id, const WStringEx& url);

  ITAVWindowHost* host_ = nullptr;
  ITAVUIResources* resources_ = nullptr;
  WStringEx page_text_;
  WStringEx archive_ids_;
  WStringEx archive_category_;
  std::function<bool(uintptr_t)> preference_dialog_;
  std::array<std::unique_ptr<Window>, 5> windows_;
};

}  // namespace MRTTAV
