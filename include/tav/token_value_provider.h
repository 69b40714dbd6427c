// WTokenValueProvider: one link of a chain that answers token identifiers.
//
// A provider answers the identifiers it owns by setting `value` and returning
// true (an empty value is an answer too: the token is then replaced by nothing),
// and hands every other identifier to ForwardTokenValue. The end of a chain
// answers false. Links are not owned: whoever builds a chain keeps every
// provider in it alive for as long as the chain is used.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTokenValueProvider {
 public:
  WTokenValueProvider() = default;
  virtual ~WTokenValueProvider();
  // A provider is a place in a chain; copying it would copy its link silently.
  WTokenValueProvider(const WTokenValueProvider&) = delete;
  WTokenValueProvider& operator=(const WTokenValueProvider&) = delete;

  // True when the identifier was answered; `value` then holds the answer. On
  // false `value` is whatever the chain left in it.
  virtual bool GetTokenValue(int id, WStringEx& value) = 0;

  // Asks the next provider; false when there is none.
  bool ForwardTokenValue(int id, WStringEx& value);
  // Null ends the chain here.
  void SetNextProvider(WTokenValueProvider* provider) { next_ = provider; }
  WTokenValueProvider* GetNextProvider() const { return next_; }

 private:
  WTokenValueProvider* next_ = nullptr;  // not owned
};

}  // namespace MRTTAV
