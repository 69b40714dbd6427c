// CDisableAutoDial: keeps the system from dialling a connection on its own while
// the framework talks to the network, and gives the user their setting back.
//
// The setting is the REG_DWORD "EnableAutodial" under
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings" in
// HKEY_CURRENT_USER (0: never dial). This platform has no dial-up networking, so
// the value changes nothing here; the guard keeps it as the product's other
// components and tools expect it.
//
// Two guards alive at once (threads or processes) may restore in the wrong order;
// the framework holds one only around its post to the message server.
#pragma once

#include <cstdint>

namespace MRTTAV {

class CDisableAutoDial {
 public:
  // Saves "EnableAutodial" and writes 0. A missing value is left missing, and a
  // value that cannot be set to 0 leaves nothing to restore. Never fails.
  CDisableAutoDial();
  // Writes the saved value back when the constructor changed it.
  virtual ~CDisableAutoDial();
  CDisableAutoDial(const CDisableAutoDial&) = delete;
  CDisableAutoDial& operator=(const CDisableAutoDial&) = delete;

 private:
  bool restore_ = false;
  uint32_t saved_value_ = 0;
};

}  // namespace MRTTAV
