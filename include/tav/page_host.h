// The pages that act: what a host window gives the framework's page objects, and
// what the page objects offer the window.
//
// A host (a product's own window, or the browser host of tavcenter) shows a message
// page, a message-center page or a wizard. For every navigation of the page or one
// of its frames it calls ITAVPage::OnBeforeNavigate and cancels the navigation when
// told to; the page object answers the "tavcmd://" commands by calling back into
// the host window (ITAVHostWindow): ending the dialog, calling the page's script
// functions, asking the user, opening a modal browser window, timers, frames.
//
// Threads: a page runs one command at a time, on the thread the host calls it on,
// and holds no framework lock while it calls the host; a browser host may
// therefore block that thread while it waits for the browser's answer (a script
// result, the button of a message box, a modal window's result). Texts are
// WStringEx both ways (UTF-8 at the host's edge, converted with ToUtf8/FromUtf8).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// Message box styles and answers, with the values of the Windows constants a
// product's own host may pass on unchanged.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Dialog end codes a page uses.
inline constexpr int kEndDialogOk = 1;
inline constexpr int kEndDialogCancel = 2;

// Where a window goes: its client area, and for a window that places itself (a
// push bubble) its top-left corner on the desktop, above the other windows.
struct WindowPlacement {
  int32_t client_width = 0;
  int32_t client_height = 0;
  bool positioned = false;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// The part of the desktop windows may use (without task bars and docks).
struct WorkArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The argument of a page script call.
using ScriptValue = std::variant<bool, int32_t, WStringEx>;

class ITAVHostWindow {
 public:
  virtual ~ITAVHostWindow();

  // Ends the window's dialog with `code` (1 continue, 2 cancel).
  virtual void EndDialog(int code) = 0;
  // Calls the page's script function `name`; the function's answer when it
  // returned a string, nothing when it returned anything else, does not exist or
  // the call failed.
  virtual std::optional<WStringEx> CallScript(const WStringEx& name) = 0;
  virtual std::optional<WStringEx> CallScript(const WStringEx& name, const ScriptValue& argument) = 0;
  // Shows a message box (kMb* style) and answers the button chosen (kId*). A host
  // without a user answers kIdNo to a question and kIdOk otherwise.
  virtual int ShowMessageBox(const WStringEx& text, const WStringEx& caption, uint32_t style) = 0;
  // Opens a modal browser window on `url` (0 width or height: the host's default)
  // and answers its result code once it has closed.
  virtual int OpenBrowserWindow(const WStringEx& url, int width, int height) = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  // One-shot or repeating is the host's choice; the page stops a timer it no longer
  // wants. When a timer fires the host calls ITAVPage::OnTimer with its id.
  virtual void StartTimer(int id, uint32_t milliseconds) = 0;
  virtual void StopTimer(int id) = 0;
  // Loads `url` into the frame `frame` of the window; `parameter` goes with it (the
  // workflow message's id, or empty).
  virtual void LoadFrame(const WStringEx& frame, const WStringEx& url,
                         const WStringEx& parameter) = 0;
  // The URL of the document the window shows now.
  virtual WStringEx GetDocumentUrl() = 0;
  // Clicks the page's element of that name; false when the page has none.
  virtual bool ClickElement(const WStringEx& name) = 0;
  // The window's handle as the host names it, passed on to the command callback.
  virtual uintptr_t GetHandle() = 0;
  // Sizes (and, when positioned, moves) the window; a host that lays out its
  // windows itself may ignore it.
  virtual void SetPlacement(const WindowPlacement& /*placement*/) {}
};

// A host product's chance to take a page command before the framework runs it.
class ITAVHostCommandCallback {
 public:
  virtual ~ITAVHostCommandCallback();
  // The command's name, its parameter text, an extra text (empty) and the window.
  // True when the host handled the command; the framework then runs nothing.
  virtual bool OnPageCommand(const WStringEx& name, const WStringEx& parameters,
                             const WStringEx& extra, uintptr_t window) = 0;
};

// The product's UI resources: its pages by resource name and its localized texts.
class ITAVUIResources {
 public:
  virtual ~ITAVUIResources();
  // The full path or URL of the page named `resource_name` ("msgcenter",
  // "msgarchive"); empty when the product has none.
  virtual WStringEx GetPage(const WStringEx& resource_name) = 0;
  // String resource `id`: 12 "cannot connect", 24 "administrators only", 58 "do
  // you want to cancel", 88 the URL a connection test reaches. Empty when missing.
  virtual WStringEx GetString(uint32_t id) = 0;
  // The folder the product's UI pages live in; empty when none.
  virtual WStringEx GetUIFolder() = 0;
  // Whether the product wants its resource centre at runtime event `event` (0
  // product launch, or the product's own numbers); a product without one keeps
  // the default.
  virtual bool IsResourceCenterDue(int32_t /*event*/) { return false; }
  // A named text of the product's configuration: "rc_configure" is the query of
  // the resource centre's page, with tokens ("<RuntimeEvent>", "<License>"). Empty
  // when the product has none.
  virtual WStringEx GetConfiguration(const WStringEx& /*name*/) { return WStringEx(); }
};

// The page object behind a host window.
class ITAVPage {
 public:
  // Every navigation of the page or of one of its frames. Answers true when the
  // navigation goes ahead; false when the host must cancel it (a command URL,
  // handled or swallowed).
  virtual bool OnBeforeNavigate(const WStringEx& url) = 0;
  // The window's close box: clicks the page's "tavbtncancel" element, or runs
  // tavcmd://cancel when the page has none.
  virtual void OnCloseBox() = 0;
  // A timer the page started has fired.
  virtual void OnTimer(int id) = 0;
  virtual void SetHostCommandCallback(ITAVHostCommandCallback* callback) = 0;
  virtual WStringEx GetPageUrl() const = 0;
  virtual void SetPageUrl(const WStringEx& url) = 0;
  // Destroys the page.
  virtual void Release() = 0;

 protected:
  virtual ~ITAVPage();
};

// What a host product gives the messaging system so that it can show pages: the
// message centre ("Center"), the archive ("Archive"), one message ("MsgWnd") and
// workflow wizards ("Wizard") and push popups and bubbles ("Push").
class ITAVWindowHost {
 public:
  virtual ~ITAVWindowHost();
  // Opens the window `placement` on `url` (a file path or a URL); the window sends
  // every navigation to `page` and its close box to ITAVPage::OnCloseBox. Returns
  // the window the page talks to, owned by the host and valid until CloseWindow; null
  // when it cannot open one.
  virtual ITAVHostWindow* OpenWindow(const WStringEx& placement, const WStringEx& url,
                                     ITAVPage& page) = 0;
  // Closes a window OpenWindow returned; its page is released afterwards.
  virtual void CloseWindow(ITAVHostWindow* window) = 0;
  // The desktop's work area, where push bubbles are placed; nothing when the host
  // has none (its bubbles are then placed by the host).
  virtual std::optional<WorkArea> GetWorkArea() { return std::nullopt; }
  // Runs a window OpenWindow returned as a modal dialog over `parent_window` (0:
  // none) until its page ends it, and answers the code the page ended it with
  // (ITAVHostWindow::EndDialog; kEndDialogCancel when the user closed it otherwise).
  // The window stays open until CloseWindow. -1 when the host shows no modal
  // dialogs.
  virtual int RunModal(ITAVHostWindow* /*window*/, uintptr_t /*parent_window*/) { return -1; }
  // Shows one of the framework's own message boxes (a response that failed its
  // schema, a retrieval whose saved state may be lost): a text with only OK, which
  // nobody has to press. It may come on any thread, also while no window is open.
  // The default writes the text to standard error, as a host without a UI does.
  virtual void ShowMessageBox(const WStringEx& text);
};

}  // namespace MRTTAV
