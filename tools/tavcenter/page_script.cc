/*
 * Builds the script every served page runs and places it in the page's HTML. PageScript fills
 * three names in a JavaScript template: the secret, which forms the "/<secret>/" base of the
 * bridge, command and presence endpoints; the bridge's method names; and the heartbeat in
 * milliseconds. In the browser, the script defines window.external with one synchronous POST per
 * method. It also catches "tavcmd:" links, form submissions and script navigations, follows each
 * command's replies step by step, and makes each top-level tab report its presence. PageScriptTag
 * wraps the text in a script element, which InjectPageScript puts ahead of the page's own script.
 */
#include "tools/tavcenter/page_script.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include "tav/platform/text.h"
#include "tav/script_bridge.h"
#include "tools/tavcenter/page_presence.h"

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
    var answer = JSON.parse(request.responseText);
    (answer.actions || []).forEach(perform);
    return fromWire(answer.value);
  }
  var external = {};
  METHODS.forEach(function (name) {
    external[name] = function () { return call(name, arguments); };
  });
  Object.defineProperty(window, "external", { value: external, configurable: false });

  // "tavcmd://" navigations never leave the page: tavcenter runs the command and
  // answers what the page is to do. The page's own answers go with it.
  // A page function: the page's own, else its parent frame's (a message shown in
  // a frame of the centre); null when neither has one.
  function pageFunction(name) {
    if (typeof window[name] === "function") return window[name];
    try {
      if (window.parent !== window && typeof window.parent[name] === "function") {
        return window.parent[name];
      }
    } catch (e) { /* a foreign parent */ }
    return null;
  }
  function ask(name) {
    var page = pageFunction(name);
    try {
      var value = page ? page() : undefined;
      return typeof value === "string" ? value : undefined;
    } catch (e) { return undefined; }
  }
  function namedIn(page, name) {
    return page.getElementsByName(name)[0] || page.getElementById(name);
  }
  // The windows the commands of this page opened, by name.
  var opened = {};
  function perform(action) {
    var target;
    switch (action["do"]) {
      // The window is the top page's, also for a message in a frame of it.
      case "end": window.top.close(); break;
      case "call":
        target = pageFunction(action.name);
        if (target && "argument" in action) target(action.argument);
        else if (target) target();
        break;
      case "open":
        target = window.open(action.url, "_blank", action.width > 0 && action.height > 0 ?
            "width=" + action.width + ",height=" + action.height : "");
        // The command waits for this window; the page watches whether it closes.
        if (action.window) opened[action.window] = target;
        break;
      case "hide": document.documentElement.style.visibility = "hidden"; break;
      case "show": document.documentElement.style.visibility = ""; break;
      case "frame":
        // A wizard's step asks for the next one from inside the frame it fills.
        target = namedIn(document, action.frame);
        try {
          if (!target && window.parent !== window) {
            target = namedIn(window.parent.document, action.frame);
          }
        } catch (e) { /* a foreign parent */ }
        if (target) target.src = action.url;
        break;
      case "click":
        target = namedIn(document, action.name);
        if (target) target.click();
        break;
    }
  }
  function isCommand(url) { return /^\s*tavcmd:/i.test(String(url || "")); }
  // A message box of the framework, shown as a modal dialog of the page (of the
  // frame's parent page, when the command came from a frame of one of ours);
  // `done` gets the answer of the button chosen (6 yes, 7 no, 1 ok). Escape
  // chooses the last button.
  function dialogDocument() {
    try {
      if (window.parent !== window && window.parent.__tavBridge) return window.parent.document;
    } catch (e) { /* a foreign parent */ }
    return document;
  }
  function showDialog(text, caption, buttons, preferred, done) {
    var doc = dialogDocument();
    var dialog = doc.createElement("dialog");
    if (typeof dialog.showModal !== "function") {
      done(buttons.length > 1 ? (window.confirm(text) ? 6 : 7) : (window.alert(text), 1));
      return;
    }
    dialog.id = "tavAsk";
    dialog.setAttribute("role", "alertdialog");
    dialog.style.cssText = "max-width:30em;font:14px sans-serif;padding:16px 20px;" +
        "border:1px solid #888;border-radius:6px;box-shadow:0 4px 16px rgba(0,0,0,.3)";
    var title = doc.createElement("div");
    title.style.cssText = "font-weight:bold;margin-bottom:8px";
    title.textContent = caption || doc.title;
    var body = doc.createElement("p");
    body.style.whiteSpace = "pre-wrap";
    body.textContent = text;
    var row = doc.createElement("div");
    row.style.textAlign = "right";
    dialog.appendChild(title);
    dialog.appendChild(body);
    dialog.appendChild(row);
    var answered = false;
    function finish(answer) {
      if (answered) return;
      answered = true;
      dialog.close();
      dialog.remove();
      done(answer);
    }
    buttons.forEach(function (button) {
      var element = doc.createElement("button");
      element.type = "button";
      element.id = "tavAsk" + button.label;
      element.textContent = button.label;
      element.style.marginLeft = "8px";
      element.addEventListener("click", function () { finish(button.answer); });
      if (button.answer === preferred) element.autofocus = true;
      row.appendChild(element);
    });
    dialog.addEventListener("cancel", function (event) {
      event.preventDefault();
      finish(buttons[buttons.length - 1].answer);
    });
    (doc.body || doc.documentElement).appendChild(dialog);
    dialog.showModal();
  }
  // The actions in order; a message box holds the rest back until it is closed.
  function performAll(actions, done) {
    var next = 0;
    (function more() {
      while (next < actions.length) {
        var action = actions[next++];
        if (action["do"] === "message") {
          showDialog(action.text, action.caption, [{ label: "OK", answer: 1 }], 1, more);
          return;
        }
        perform(action);
      }
      done();
    })();
  }
  // The step of this page's command that waits for the page, if any.
  var waitingStep = null;
  // Posts to the command endpoint and answers the reply; with `done`, does not
  // wait for it but hands it to `done`.
  function post(message, done) {
    message.window = bridge.window;
    var request = new XMLHttpRequest();
    request.open("POST", base + "command", !!done);
    request.setRequestHeader("Content-Type", "application/json");
    function reply() {
      if (request.status !== 200) {
        waitingStep = null;
        throw new Error("tavcmd: " + request.responseText);
      }
      return JSON.parse(request.responseText);
    }
    if (done) request.onloadend = function () { done(reply()); };
    request.send(JSON.stringify(message));
    return done ? undefined : reply();
  }
  // Tells tavcenter that the page of window `name` is gone.
  function abandon(name) {
    if (!navigator.sendBeacon) return;
    navigator.sendBeacon(base + "command", new Blob(
        [JSON.stringify({ window: name, abandon: true })], { type: "application/json" }));
  }
  // The command waits for a window it opened: the page asks again without
  // waiting itself (the opened window may share this page's thread), and
  // abandons the window once it has closed.
  function awaitWindow(reply) {
    var watch = setInterval(function () {
      var child = opened[reply.wait];
      if (child && !child.closed) return;
      clearInterval(watch);
      delete opened[reply.wait];
      abandon(reply.wait);
    }, 250);
    post({ step: reply.step }, function (next) {
      clearInterval(watch);
      follow(next);
    });
  }
  // Carries out a reply: its actions, then its question (the answer goes back
  // and its reply is followed in turn) or, while the command still runs, asks
  // again; a reply without a step ends the command.
  function follow(reply) {
    performAll(reply.actions || [], function () {
      if (reply.step === undefined) {
        waitingStep = null;
        bridge.commands = (bridge.commands || 0) + 1;
        document.documentElement.setAttribute("data-tavcmds", String(bridge.commands));
        return;
      }
      waitingStep = reply.step;
      if (reply.wait) {
        awaitWindow(reply);
        return;
      }
      if (!reply.ask) {
        follow(post({ step: reply.step }));
        return;
      }
      showDialog(reply.ask.text, reply.ask.caption,
                 [{ label: "Yes", answer: 6 }, { label: "No", answer: 7 }], reply.ask["default"],
                 function (answer) { follow(post({ step: reply.step, answer: answer })); });
    });
  }
  function runCommand(url) {
    var answers = {};
    ["GetCurrentMsgID", "GetCurrentMsgDetailURL"].forEach(function (name) {
      var value = ask(name);
      if (value !== undefined) answers[name] = value;
    });
    follow(post({ url: String(url).trim(), page: window.location.href, answers: answers }));
  }
  // A page that goes away with a question open: the question is answered No and
  // the command runs to its end. A window the framework opened (it names its
  // window) tells it always: a dialog whose page is gone is cancelled.
  window.addEventListener("pagehide", function () {
    var named = new URLSearchParams(window.location.search).has("tavwnd");
    if (waitingStep !== null || named) abandon(bridge.window);
  });
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link || !isCommand(link.getAttribute("href"))) return;
    event.preventDefault();
    runCommand(link.getAttribute("href"));
  }, true);
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!form || !isCommand(form.getAttribute("action"))) return;
    event.preventDefault();
    var query = new URLSearchParams(new FormData(form)).toString();
    var action = form.getAttribute("action");
    runCommand(query ? action + (action.indexOf("?") < 0 ? "?" : "&") + query : action);
  }, true);
  // Script navigations (location.href = "tavcmd://...", location.assign).
  if (window.navigation && window.navigation.addEventListener) {
    window.navigation.addEventListener("navigate", function (event) {
      if (!isCommand(event.destination.url) || !event.cancelable) return;
      event.preventDefault();
      runCommand(event.destination.url);
    });
  }

  // A tab of its own tells tavcenter that it is open, while it is, and when it
  // goes (page_presence.h); frames are part of their tab.
  if (window.top === window) {
    var presence = window.crypto && window.crypto.randomUUID ? window.crypto.randomUUID()
                                                             : String(Math.random()).slice(2);
    var report = function (open) {
      var body = JSON.stringify({ page: presence, open: open });
      if (!open && navigator.sendBeacon) {
        navigator.sendBeacon(base + "presence", body);
        return;
      }
      fetch(base + "presence", { method: "POST", body: body, keepalive: true })
          .catch(function () { /* tavcenter has ended */ });
    };
    report(true);
    setInterval(function () { report(true); }, HEARTBEAT);
    window.addEventListener("pagehide", function () { report(false); });
    window.addEventListener("pageshow", function (event) { if (event.persisted) report(true); });
    // A tab the page closes itself may end before a beacon of its pagehide
    // leaves: it says so first, and waits for the answer.
    var closeTab = window.close.bind(window);
    window.close = function () {
      try {
        var request = new XMLHttpRequest();
        request.open("POST", base + "presence", false);
        request.send(JSON.stringify({ page: presence, open: false }));
      } catch (e) { /* tavcenter has ended */ }
      closeTab();
    };
  }
})();
)JS";

// Replaces only the first occurrence of `what`, and returns `text` unchanged when `what` is
// absent; SECRET, METHODS and HEARTBEAT each appear once in the template, so one replacement fills
// each. Because `text` is taken by value, nested calls chain on the returned copies. Example: "a
// SECRET b" with SECRET replaced by "\"ff\"" becomes a "ff" b.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// The template uses SECRET, METHODS and HEARTBEAT as bare JavaScript identifiers, and each is
// replaced with source text. SECRET becomes a quoted string, giving var base = "/" + "<secret>" +
// "/". METHODS becomes an array literal that METHODS.forEach walks to define window.external.
// HEARTBEAT becomes the number of milliseconds that setInterval takes.
std::string PageScript(const std::string& secret) {
  // Builds an array literal of the method names; two methods A and B give ["A", "B"]. An empty
  // table leaves "[]", and the page's window.external then has no methods.
  std::string methods = "[";
  for (const BridgeMethod& method : ScriptBridgeMethods()) {
    // methods holds only "[" before the first name, so the separator goes before every name but
    // the first.
    if (methods.size() > 1) methods += ", ";
    // The table's names are wide strings; each is converted to UTF-8 and placed between double
    // quotes.
    methods += "\"" + platform::WideToUtf8(method.name) + "\"";
  }
  methods += "]";
  // The secret is hexadecimal: nothing in it needs escaping.
  const std::string heartbeat = std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(kPresenceHeartbeat).count());
  // With kPresenceHeartbeat at 15 s, heartbeat is "15000", the period at which a top-level tab
  // repeats its open report. The innermost Replace runs first: SECRET, then METHODS, then
  // HEARTBEAT.
  return Replace(Replace(Replace(kScriptHead, "SECRET", "\"" + secret + "\""), "METHODS", methods),
                 "HEARTBEAT", heartbeat);
}

// PageScript is rebuilt on every call, so each tag carries the method table and secret as they are
// at that moment.
std::string PageScriptTag(const std::string& secret) {
  // The script holds no "</script": it cannot end its own element.
  return "<script>" + PageScript(secret) + "</script>";
}

// Searches a lowercased copy, so "<HEAD>" and "<head>" match alike; positions in the copy are
// positions in `html` because the copy has the same length, byte for byte. The tag goes after the
// '>' of the first "<head" tag, else after "<html ...>", else after a leading "<!doctype ...>",
// else at the very start. Example: "<!DOCTYPE html><HTML><Head><title>" gets the tag just before
// "<title>".
std::string InjectPageScript(const std::string& html, const std::string& tag) {
  // tolower receives each byte as unsigned char, so UTF-8 bytes above 127 are passed in range
  // rather than as negative values.
  std::string lower(html.size(), ' ');
  std::transform(html.begin(), html.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // at stays 0 when no anchor or no closing '>' is found, and the tag is then prepended to the
  // whole document.
  size_t at = 0;
  // A match counts only when the character after "<head" is '>' or whitespace, or when the text
  // ends right after "<head"; in that last case no '>' follows, and at stays 0. Example: in
  // "<body><header>", "<head" matches at 6, but the next character is 'e', so the search resumes
  // at 11 and finds nothing.
  size_t head = lower.find("<head");
  // Not "<header", an element of the body.
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(lower[head + 5]))) {
    head = lower.find("<head", head + 5);
  }
  if (head != std::string::npos) {
    const size_t end = lower.find('>', head);
    // The tag goes right after the '>' of the head start tag, ahead of everything in the head,
    // including the page's own scripts.
    if (end != std::string::npos) at = end + 1;
  } else if (lower.find("<html") != std::string::npos) {
    // Without a head, the first "<html" tag is the anchor; its '>' is searched for from where
    // "<html" begins.
    const size_t end = lower.find('>', lower.find("<html"));
    if (end != std::string::npos) at = end + 1;
  } else if (lower.rfind("<!doctype", 0) == 0) {
    // rfind with start 0 only tests whether the document begins with "<!doctype". With neither a
    // head nor an html tag, the tag goes after the doctype's '>', so the doctype stays first.
    const size_t end = lower.find('>');
    if (end != std::string::npos) at = end + 1;
  }
  // Example: "<p>hi</p>", which has none of the anchors, becomes the tag followed by "<p>hi</p>".
  return html.substr(0, at) + tag + html.substr(at);
}

}  // namespace MRTTAV::tavcenter
