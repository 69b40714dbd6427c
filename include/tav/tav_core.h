// ITAVCore: the product context handle, the framework's picture of the one installed
// product on whose behalf messages are retrieved (identity, folders, registry key,
// launch counts, policies). A host never creates one itself: the messaging system's
// CreateCore returns it, and the message-data object that created it owns it and
// releases it at shutdown. Hosts must not delete it.
#pragma once

namespace MRTTAV {

// Values that speak for the product instead of its stored ones (license, source,
// language and more); defined with the product context in framework/core.
class WOverideData;

class ITAVCore {
 public:
  // Copies `data` into the context and activates it: from then on every value the
  // context derives from license, source or language uses the copy (request tokens,
  // the message cache folders). The caller keeps its own object. There is no way
  // back to the stored values for the rest of the context's life.
  virtual void SetOverrideData(const WOverideData& data) = 0;

  // Further operations of the product context join as their subsystems land.

 protected:
  // Owned by the message-data object; never deleted through this interface.
  virtual ~ITAVCore() = default;
};

}  // namespace MRTTAV
