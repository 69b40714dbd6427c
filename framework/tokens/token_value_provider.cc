#include "tav/token_value_provider.h"

namespace MRTTAV {

// Out of line so that the provider's vtable has one home, in libtav.
WTokenValueProvider::~WTokenValueProvider() = default;

bool WTokenValueProvider::ForwardTokenValue(int id, WStringEx& value) {
  return next_ != nullptr && next_->GetTokenValue(id, value);
}

}  // namespace MRTTAV
