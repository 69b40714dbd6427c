// Failure messages show WStringEx texts as text rather than as arrays of
// characters (GoogleTest finds PrintTo in the type's namespace).
#pragma once

#include <ostream>

#include "tav/wstring_ex.h"

namespace MRTTAV {

inline void PrintTo(const WStringEx& text, std::ostream* out) {
  *out << "L\"" << text.ToUtf8() << "\"";
}

}  // namespace MRTTAV
