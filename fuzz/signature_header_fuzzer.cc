// The signature header of a signed answer, as any server or anyone on the way
// sends it: any bytes must parse to a signature of the documented shape or to an
// error, and a parsed one must come back from its own formatting unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/transport/response_signature.h"
#include "tav/platform/signing.h"

using namespace MRTTAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const platform::StatusOr<ResponseSignature> parsed = ParseSignatureHeader(value);
  if (!parsed.ok()) {
    if (parsed.status().code() != platform::StatusCode::kInvalidArgument) abort();
    return 0;
  }
  if (parsed->key_id.size() != 16 || parsed->time < 0 ||
      parsed->signature.size() != platform::kEd25519SignatureSize) {
    abort();
  }
  const platform::StatusOr<ResponseSignature> again =
      ParseSignatureHeader(FormatSignatureHeader(*parsed));
  if (!again.ok() || again->key_id != parsed->key_id || again->time != parsed->time ||
      again->signature != parsed->signature) {
    abort();
  }
  return 0;
}
