#include "app/server_selection.h"

#include "app/inboxer_names.h"
#include "tav/message_servers.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {

WStringEx SelectedServerUrl(const WAppCommandLineInfo& info) {
  if (!info.m_strServerUrl.empty()) return info.m_strServerUrl;
  return MessageServerUrl(info.m_nServerType);
}

ScopedServerSelection::ScopedServerSelection(const WAppCommandLineInfo& info)
    : selected_url_(SelectedServerUrl(info)) {
  if (!info.m_strServerUrl.empty()) {
    // Any previous text is kept, whatever its length: a URL too long for a 260
    // character buffer would otherwise be overwritten for good by a one-off -r run.
    WStringEx previous =
        RegReadString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kMessageServerUrlValue);
    if (!previous.empty()) saved_url_ = std::move(previous);
  }
  RegWriteString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kMessageServerUrlValue, selected_url_);
}

ScopedServerSelection::~ScopedServerSelection() {
  if (saved_url_) {
    RegWriteString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kMessageServerUrlValue, *saved_url_);
  }
}

}  // namespace MRTTAV
