// The server's side of "tavcmd://" navigations. Page script turns a link, a form
// or a script navigation to a "tavcmd://" URL into a POST to /<secret>/command:
//
//   {"window": "w1", "url": "tavcmd://ShowMsgDetail", "page": "<the page's URL>",
//    "answers": {"GetCurrentMsgID": "m1", "GetCurrentMsgDetailURL": "http://..."}}
//
// The command runs on a message page object made for the window (one per
// command, for the message the page shows now), whose window is the reply: the
// page object's questions to its window are answered from "answers" (the page's
// own functions, asked before the command was sent), and everything it asks the
// window to do is collected, in order, into
//
//   {"handled": true,
//    "actions": [{"do": "call", "name": "setMsgRotation", "argument": false}, ...]}
//
// which page script then carries out: "end" (code), "call" (name, argument when
// given), "message" (text, caption), "open" (url, width, height), "hide", "show",
// "frame" (frame, url, parameter) and "click" (name). The browser cannot answer
// in the middle of a command, so a question box is answered "No" (the command
// goes no further, as when the user says no) and a window opened with "open" has
// no result (-1). Commands run one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tav/page_host.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

class CommandEndpoint {
 public:
  // The page object of a message page in `window` for `message_id` (empty when
  // the page names none); null when there is none (the command is refused). The
  // endpoint releases it after the command.
  using PageFactory =
      std::function<ITAVPage*(ITAVHostWindow& window, const WStringEx& message_id)>;

  explicit CommandEndpoint(PageFactory factory);

  // A CallHandler (center_server.h): false, with `answer` saying why, for a
  // request that is no "tavcmd://" command of a window.
  bool Call(const std::string& body, std::string* answer) EXCLUDES(mutex_);

 private:
  PageFactory factory_;
  // Held while a command runs: one command at a time, as a window runs them.
  platform::Mutex mutex_;
};

}  // namespace MRTTAV::tavcenter
