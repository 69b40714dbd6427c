// The server's side of window.external. Page script calls a bridge method by
// posting JSON to /<secret>/bridge:
//
//   {"window": "w1", "method": "GetMessage", "arguments": ["m1"]}
//
// and gets {"value": V}, with "actions" when the framework asked something of
// the page's window meanwhile (bridge_host.h). V is a string, a number, true
// or false, null for no value, or for an object
// {"object": N, "xml": "<message .../>"}.
// Page script hands an object back as {"object": N}: the object it was given,
// kept by this endpoint for its window. Script values are converted to the
// method's argument types as script hosts convert them (a number where a string
// is wanted becomes its decimal text, a string of digits where a number is
// wanted becomes that number, a number where a flag is wanted is true unless 0);
// what cannot be converted goes to the bridge as it is, which refuses it with
// its neutral result.
//
// The full paths "QualifyRelativePath" answers (files in the message cache) are
// answered as the address the page loads them from; a path outside the served
// folders answers empty.
//
// Each window has its own bridge, made on its first call. Calls run one at a
// time, whichever thread of the web server brings them (the UI lock,
// ui_lock.h), except while a call waits for the person in a modal dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tav/platform/mutex.h"
#include "tav/script_bridge.h"
#include "tav/thread_annotations.h"
#include "tools/tavcenter/bridge_host.h"

namespace MRTTAV::tavcenter {

// Objects a window keeps for its page at most; the oldest go first.
inline constexpr size_t kMaxObjectsPerWindow = 4096;
// Bytes of the objects kept, over all windows, at most (their XML text); the
// oldest go first, never the one just handed out.
inline constexpr size_t kMaxObjectBytes = 32 * 1024 * 1024;
// Windows with a bridge at most: a page names its window, so a new name past
// these drops the window whose bridge was made first.
inline constexpr size_t kMaxWindows = 64;

class BridgeEndpoint {
 public:
  // Makes the bridge of a window on the window's side `host` (which outlives
  // it); null when there is none for it (its calls are refused).
  using BridgeFactory = std::function<std::unique_ptr<IScriptBridge>(const std::string& window,
                                                                     IScriptBridgeHost* host)>;

  // A file's path → the address it is served at; empty when it is not served.
  using PathToUrl = std::function<std::string(const std::wstring& path)>;

  // `max_object_bytes`: what the windows keep of the objects handed out, in bytes.
  BridgeEndpoint(BridgeFactory factory, PathToUrl path_to_url,
                 size_t max_object_bytes = kMaxObjectBytes);
  ~BridgeEndpoint();

  // A CallHandler (center_server.h): false, with `answer` saying why, for a
  // request that is no call of a method of the table.
  bool Call(const std::string& body, std::string* answer) EXCLUDES(mutex_);
  // Drops a window's bridge and objects, or every window's (before the
  // messaging system shuts down).
  void DropWindow(const std::string& window) EXCLUDES(mutex_);
  void DropAll() EXCLUDES(mutex_);

 private:
  struct Kept {
    ScriptObject object;
    size_t bytes = 0;    // its XML text's
    uint64_t order = 0;  // the order objects were kept in, over all windows
  };
  struct Window {
    PageBridgeHost host;  // goes after the bridge
    std::unique_ptr<IScriptBridge> bridge;
    // Under the endpoint's lock.
    std::map<int32_t, Kept> objects;
    size_t object_bytes = 0;
    int32_t next_object = 1;
    uint64_t made = 0;  // the order bridges were made in
  };

  // Keeps `object` for the window's page as `id`, and lets the oldest objects go
  // past the bounds.
  void Keep(Window& window, int32_t id, ScriptObject object, size_t bytes) REQUIRES(mutex_);
  void Forget(Window& window, std::map<int32_t, Kept>::iterator object) REQUIRES(mutex_);
  void Erase(std::map<std::string, std::shared_ptr<Window>>::iterator window) REQUIRES(mutex_);

  BridgeFactory factory_;
  PathToUrl path_to_url_;
  const size_t max_object_bytes_;
  platform::Mutex mutex_;
  // Shared with the calls under way: a call runs on its window's bridge outside
  // the lock (a modal dialog may wait in it), so the window may be dropped
  // meanwhile.
  std::map<std::string, std::shared_ptr<Window>> windows_ GUARDED_BY(mutex_);
  uint64_t windows_made_ GUARDED_BY(mutex_) = 0;
  size_t object_bytes_ GUARDED_BY(mutex_) = 0;  // of the windows in windows_
  uint64_t objects_kept_ GUARDED_BY(mutex_) = 0;
};

}  // namespace MRTTAV::tavcenter
