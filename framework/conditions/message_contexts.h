// The context filter: whether a message may be shown in the contexts a caller
// asks for (a product screen, a feature, a document type).
//
// A message names its contexts with `contexts`/`context` elements (attribute
// `id`). A message without any context element matches every filter; one with
// contexts matches when one of its context ids equals one of the wanted ids
// (exact, case-sensitive). A message without an "id" matches nothing.
//
// Wanted contexts arrive as one text: the ids separated by commas, each trimmed
// of white space at both ends; empty pieces are ignored ("a, b,,c " wants "a",
// "b" and "c"). An empty text wants nothing, so only messages without contexts
// match it.
//
// Pure functions of the message element and the text; they neither log nor throw
// (apart from std::bad_alloc).
#pragma once

#include <string_view>

#include "tav/platform/xml_document.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr wchar_t kContextListDelimiter = L',';

// The wanted ids of a context text, in order, without empty pieces.
WStringList ParseContextList(std::wstring_view contexts);

// Whether the message matches the wanted ids (already parsed).
bool MessageMatchesContexts(platform::xml::Node message, const WStringList& wanted);
// Whether the message matches the contexts text.
bool MessageMatchesContexts(platform::xml::Node message, std::wstring_view contexts);

}  // namespace MRTTAV
