/*
 * Turns a comma-separated text of wanted context ids into a list and tests a message element's own
 * context ids against it; the text overload parses and then defers to the list overload.
 */
#include "framework/conditions/message_contexts.h"

#include <algorithm>

#include "framework/names/response_xpaths.h"

namespace MRTTAV {

WStringList ParseContextList(std::wstring_view contexts) {
  WStringList wanted;
  size_t start = 0;
  // "<=" also visits the piece after the last comma: for "x," that piece is empty and dropped, and
  // an empty text gives one empty piece, so no ids.
  while (start <= contexts.size()) {
    size_t end = contexts.find(kContextListDelimiter, start);
    if (end == std::wstring_view::npos) end = contexts.size();
    WStringEx piece = WStringEx(contexts.substr(start, end - start)).Trimmed();
    if (!piece.empty()) wanted.push_back(std::move(piece));
    start = end + 1;
  }
  return wanted;
}

bool MessageMatchesContexts(platform::xml::Node message, const WStringList& wanted) {
  // Checked before the contexts, so a message without an id fails even when it has no context
  // elements.
  if (message.GetAttribute(kIdAttribute).empty()) return false;
  // The message's own context elements: a selection from the document root
  // would mix in the contexts of every other message.
  const platform::xml::NodeList contexts = message.SelectNodes(kMessageContextsXPath);
  if (contexts.empty()) return true;
  for (platform::xml::Node context : contexts) {
    const std::wstring id = context.GetAttribute(kIdAttribute);
    if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) return true;
  }
  return false;
}

bool MessageMatchesContexts(platform::xml::Node message, std::wstring_view contexts) {
  return MessageMatchesContexts(message, ParseContextList(contexts));
}

}  // namespace MRTTAV
