// tavreg's reading of a .reg file an administrator imports: any bytes (UTF-16 with
// or without its mark, or 8-bit text) give keys and values or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/tavreg/reg_file_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRTTAV::tavreg::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
