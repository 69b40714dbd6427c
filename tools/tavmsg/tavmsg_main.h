// tavmsg: why each cached message of a product shows or not, the push message that
// would be shown now, a condition's value and the product's download jobs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace MRTTAV::tavmsg {

inline constexpr int kExitAnswered = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitUsage = 2;

// `arguments` without the program name; `table` prints list as an aligned table.
int TavmsgMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err,
               bool table);
int TavmsgMain(int argc, char** argv);

}  // namespace MRTTAV::tavmsg
