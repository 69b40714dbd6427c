/*
 * Sets EnableAutodial to 0 while a guard lives and writes the saved value back only when both the
 * read and the write succeeded.
 */
#include "framework/transport/disable_autodial.h"

#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {

CDisableAutoDial::CDisableAutoDial() {
  // A missing value is never created.
  if (RegReadNumber(HKEY_CURRENT_USER, kInternetSettingsKey, kEnableAutodialValue, saved_value_)) {
    restore_ = RegWriteNumber(HKEY_CURRENT_USER, kInternetSettingsKey, kEnableAutodialValue, 0u);
  }
}

CDisableAutoDial::~CDisableAutoDial() {
  if (restore_) {
    RegWriteNumber(HKEY_CURRENT_USER, kInternetSettingsKey, kEnableAutodialValue, saved_value_);
  }
}

}  // namespace MRTTAV
