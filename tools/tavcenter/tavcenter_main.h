// tavcenter: a product's message center, message windows and push pages in the
// user's browser, served from 127.0.0.1.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace MRTTAV::tavcenter {

inline constexpr int kExitStopped = 0;
inline constexpr int kExitSetup = 1;
inline constexpr int kExitUsage = 2;

// `arguments` without the program name. Serves until a stop signal; the caller
// blocked the stop signals before any thread started.
int TavcenterMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err);
int TavcenterMain(int argc, char** argv);

}  // namespace MRTTAV::tavcenter
