// The system's one limit on texts: a text read into one of its fixed buffers
// (registry strings, policy values, the console's ini values, a file's version
// text, a detail page's path handed to auto-update, a registry value name) counts
// only when it is shorter than kTextCapacity characters, the buffer holding it with
// its terminator. It is a rule of the data, kept as the system has always had it;
// file-system paths are not bound by it (they follow the platform's own limit).
#pragma once

#include <cstddef>

namespace MRTTAV {

inline constexpr size_t kTextCapacity = 260;

}  // namespace MRTTAV
