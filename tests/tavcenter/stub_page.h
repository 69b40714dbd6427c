// The part of a page object the tavcenter tests' fake pages do not care about:
// each fake says only what it does with a navigation (and, if it must, how it
// keeps its URL or is released).
#pragma once

#include "tav/page_host.h"

namespace MRTTAV::tavcenter {

class StubPage : public ITAVPage {
 public:
  void OnCloseBox() override {}
  void OnTimer(int) override {}
  void SetHostCommandCallback(ITAVHostCommandCallback*) override {}
  WStringEx GetPageUrl() const override { return WStringEx(); }
  void SetPageUrl(const WStringEx&) override {}
  void Release() override { delete this; }
};

}  // namespace MRTTAV::tavcenter
