// The window's side of the script bridge for a page in the browser. What the
// framework asks of the page's window during a bridge call goes back to the page
// with the call's answer, as the actions of a page command do (command_endpoint.h):
// "CloseWindow" closes the page's window ({"do": "end"}).
//
// The rest is the framework's own: the preference dialog and the archive are
// not offered to the browser (the framework opens them as its windows, which
// tavcenter shows as pages); a displayed message needs nothing of the window (the
// framework records the view); and a browser lets no page move its window, so
// "StartRcMoveWindow" does nothing.
#pragma once

#include <nlohmann/json.hpp>

#include "tav/platform/mutex.h"
#include "tav/script_bridge.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

class PageBridgeHost final : public IScriptBridgeHost {
 public:
  PageBridgeHost() = default;
  ~PageBridgeHost() override = default;
  PageBridgeHost(const PageBridgeHost&) = delete;
  PageBridgeHost& operator=(const PageBridgeHost&) = delete;

  void OnMsgDisplayed(const WStringEx&) override {}
  bool OfferMessagePreferenceUI() override { return false; }
  bool OfferMessageArchive() override { return false; }
  void CloseWindow(const WStringEx& text) override EXCLUDES(mutex_);
  void StartMoveWindow() override {}

  // The actions asked for since the last time, in order (an empty list: none).
  nlohmann::json TakeActions() EXCLUDES(mutex_);

 private:
  platform::Mutex mutex_;
  nlohmann::json actions_ GUARDED_BY(mutex_) = nlohmann::json::array();
};

}  // namespace MRTTAV::tavcenter
