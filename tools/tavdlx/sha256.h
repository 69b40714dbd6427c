// SHA-256 (FIPS 180-4), for the "sha256" attribute of a download.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MRTTAV::tavdlx {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest in lower-case hexadecimal; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace MRTTAV::tavdlx
