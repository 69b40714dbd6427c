#include "tools/tavcenter/page_script.h"

#include <algorithm>
#include <cctype>

#include "tav/platform/text.h"
#include "tav/script_bridge.h"

namespace MRTTAV::tavcenter {
namespace {

// The bridge's transport; the method list is filled in from the table.
constexpr char kScriptHead[] = R"JS((function () {
  "use strict";
  if (window.__tavBridge) return;
  var base = "/" + SECRET + "/";
  function windowName() {
    var asked = new URLSearchParams(window.location.search).get("tavwnd");
    if (asked) return asked;
    try {
      if (window.parent !== window && window.parent.__tavBridge) {
        return window.parent.__tavBridge.window;
      }
    } catch (e) { /* a foreign parent */ }
    return "page";
  }
  var bridge = { window: windowName() };
  window.__tavBridge = bridge;
  function toWire(value) {
    if (value && typeof value === "object" && value.__tavObject !== undefined) {
      return { object: value.__tavObject };
    }
    if (value === undefined) return null;
    return value;
  }
  function fromWire(value) {
    if (value && typeof value === "object" && value.object !== undefined) {
      var doc = new DOMParser().parseFromString(value.xml, "application/xml");
      doc.__tavObject = value.object;
      return doc;
    }
    return value;
  }
  function call(method, args) {
    var request = new XMLHttpRequest();
    request.open("POST", base + "bridge", false);
    request.setRequestHeader("Content-Type", "application/json");
    request.send(JSON.stringify({
      window: bridge.window, method: method,
      arguments: Array.prototype.map.call(args, toWire)
    }));
    if (request.status !== 200) {
      throw new Error("window.external." + method + ": " + request.responseText);
    }
    return fromWire(JSON.parse(request.responseText).value);
  }
  var external = {};
  METHODS.forEach(function (name) {
    external[name] = function () { return call(name, arguments); };
  });
  Object.defineProperty(window, "external", { value: external, configurable: false });
})();
)JS";

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::string PageScript(const std::string& secret) {
  std::string methods = "[";
  for (const BridgeMethod& method : ScriptBridgeMethods()) {
    if (methods.size() > 1) methods += ", ";
    methods += "\"" + platform::WideToUtf8(method.name) + "\"";
  }
  methods += "]";
  // The secret is hexadecimal: nothing in it needs escaping.
  return Replace(Replace(kScriptHead, "SECRET", "\"" + secret + "\""), "METHODS", methods);
}

std::string InjectPageScript(const std::string& html, const std::string& secret) {
  const std::string tag = "<script src=\"/" + secret + "/" + kPageScriptPath + "\"></script>";
  std::string lower(html.size(), ' ');
  std::transform(html.begin(), html.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = 0;
  size_t head = lower.find("<head");
  // Not "<header", an element of the body.
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(lower[head + 5]))) {
    head = lower.find("<head", head + 5);
  }
  if (head != std::string::npos) {
    const size_t end = lower.find('>', head);
    if (end != std::string::npos) at = end + 1;
  } else if (lower.find("<html") != std::string::npos) {
    const size_t end = lower.find('>', lower.find("<html"));
    if (end != std::string::npos) at = end + 1;
  } else if (lower.rfind("<!doctype", 0) == 0) {
    const size_t end = lower.find('>');
    if (end != std::string::npos) at = end + 1;
  }
  return html.substr(0, at) + tag + html.substr(at);
}

}  // namespace MRTTAV::tavcenter
