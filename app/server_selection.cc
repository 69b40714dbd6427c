#include "app/server_selection.h"

#include <vector>

#include "app/inboxer_names.h"
#include "tav/message_servers.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

WStringEx ReadValue(const wchar_t* name) {
  return RegReadString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, name);
}

// Written and read back: a registry that takes a write and then shows another value
// (or none) is as unusable as one that refuses it.
bool WriteValue(const wchar_t* name, const WStringEx& text) {
  return RegWriteString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, name, text) &&
         ReadValue(name) == text;
}

}  // namespace

WStringEx SelectedServerUrl(const WAppCommandLineInfo& info) {
  if (!info.m_strServerUrl.empty()) return info.m_strServerUrl;
  return MessageServerUrl(info.m_nServerType);
}

void RestoreKeptServerUrl() {
  const WStringEx kept = ReadValue(kKeptServerUrlValue);
  if (kept.empty()) return;
  if (WriteValue(kMessageServerUrlValue, kept)) {
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kKeptServerUrlValue);
  }
}

ScopedServerSelection::ScopedServerSelection(const WAppCommandLineInfo& info)
    : selected_url_(SelectedServerUrl(info)), lock_(kServerSelectionLockName) {
  // Held for the whole run when it can be had, so that the next Inboxer knows
  // whether a kept value belongs to a live run or to a killed one.
  const bool alone = lock_.TryAcquire();
  if (alone) RestoreKeptServerUrl();
  // While another Inboxer runs, what it kept is the value from before both runs:
  // it puts that back itself, and this run keeps nothing.
  const bool other_keeps = !alone && !ReadValue(kKeptServerUrlValue).empty();
  ok_ = (info.m_strServerUrl.empty() || other_keeps || KeepPrevious()) && Write();
}

bool ScopedServerSelection::KeepPrevious() {
  // Any previous text is kept, whatever its length: a URL too long for a 260
  // character buffer would otherwise be overwritten for good by a one-off -r run.
  WStringEx previous = ReadValue(kMessageServerUrlValue);
  if (previous.empty()) return true;
  if (!WriteValue(kKeptServerUrlValue, previous)) return false;
  saved_url_ = std::move(previous);
  return true;
}

// Read back as the framework reads it (a text shorter than kTextCapacity): a longer
// URL would be passed over for the built-in Production URL.
bool ScopedServerSelection::Write() {
  if (!RegWriteString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kMessageServerUrlValue,
                      selected_url_)) {
    return false;
  }
  std::vector<wchar_t> buffer(kTextCapacity);
  return RegReadString(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kMessageServerUrlValue,
                       buffer.data(), buffer.size()) &&
         selected_url_ == buffer.data();
}

ScopedServerSelection::~ScopedServerSelection() {
  if (saved_url_ && WriteValue(kMessageServerUrlValue, *saved_url_)) {
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kInboxerRegistryKey, kKeptServerUrlValue);
  }
}

}  // namespace MRTTAV
