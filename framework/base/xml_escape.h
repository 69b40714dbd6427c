// Escaping of values that enter XML text the framework sends. Templates are
// filled by formatting; every value that comes from outside (registry, command
// line, server, files) goes through these first so the document stays
// well-formed and carries the value intact.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

// Escapes & < > " ' so the value is safe in element text and in attribute values
// quoted with either quote character.
WStringEx XmlEscape(const WStringEx& value);

// Makes a value safe inside a CDATA section: every "]]>" is split across two
// sections ("]]]]><![CDATA[>"), so the value cannot end the section early.
WStringEx CDataSafe(const WStringEx& value);

}  // namespace MRTTAV
