#include "framework/transport/disable_autodial.h"

#include "tav/registry.h"
#include "framework/transport/transport_names.h"

namespace MRTTAV {

namespace names = transport_names;

CDisableAutoDial::CDisableAutoDial() {
  if (RegReadNumber(HKEY_CURRENT_USER, names::kInternetSettingsKey, names::kEnableAutodialValue,
                    saved_value_)) {
    restore_ = RegWriteNumber(HKEY_CURRENT_USER, names::kInternetSettingsKey,
                              names::kEnableAutodialValue, 0u);
  }
}

CDisableAutoDial::~CDisableAutoDial() {
  if (restore_) {
    RegWriteNumber(HKEY_CURRENT_USER, names::kInternetSettingsKey, names::kEnableAutodialValue,
                   saved_value_);
  }
}

}  // namespace MRTTAV
