#include "tav/page_host.h"

#include "framework/base/message_box.h"

namespace MRTTAV {

// Out of line so that each host interface's vtable has one home, in libtav, for
// every host that implements it (a product's window, tavcenter, the tests' fakes).
ITAVHostWindow::~ITAVHostWindow() = default;
ITAVHostCommandCallback::~ITAVHostCommandCallback() = default;
ITAVUIResources::~ITAVUIResources() = default;
ITAVPage::~ITAVPage() = default;
ITAVWindowHost::~ITAVWindowHost() = default;

void ITAVWindowHost::ShowMessageBox(const WStringEx& text) { WriteMessageBoxToStandardError(text); }

}  // namespace MRTTAV
