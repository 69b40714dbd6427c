// Registry atoms of message conditions: "/registry/regkey[...]/regval[...]"
// evaluated against the live registry.
//
// For each atom a fresh document is built from the registry keys the atom names
// (tav/registry.h) and the lowercased atom is selected on it:
//
//   <registry>
//     <regkey name="hklm\software\vendor\product">      a key that exists, or
//     <regkey notexist="hkcu\software\absent"/>          a key that does not
//       <regval name="edition" value="pro"/>             every REG_SZ, REG_DWORD
//       <regval notexist="missingvalue"/>                and REG_QWORD value, and
//     </regkey>                                          each tested absent value
//   </registry>
//
// Key texts keep the spelling of the atom; value names and texts are lowercased,
// as the atom is, so matching ignores case. Names and texts go into the document
// through the XML layer: any character they hold stays data.
#pragma once

#include <string_view>

#include "tav/platform/xml_document.h"
#include "framework/conditions/registry_atom.h"

namespace MRTTAV {

// Fills `document` (replacing what it held) with the registry document of
// `plan`, reading the registry. A key that cannot be opened counts as absent.
// False, with the document left incomplete, when a key text names neither
// "hklm" nor "hkcu" (the atom is then false) or a node cannot be made.
bool BuildRegistryDocument(const RegistryAtomPlan& plan, platform::xml::Document& document);

// The text of a value as the document shows it, before lowercasing: REG_SZ as
// stored (up to its first NUL); REG_DWORD and REG_QWORD as the signed decimal of
// their low 32 bits. False for other types and for number data shorter than four
// bytes (damaged data).
bool RegistryValueText(const RegValueEntry& entry, WStringEx& text);

// The whole atom: logs it at level 1, builds the document of its lowercased
// text, logs the document's XML at level 1 and selects the lowercased atom on
// it. False when the atom cannot be read, names a bad root, is no valid XPath or
// selects nothing. `read`, when given, receives the document's XML: the keys and
// values the atom was matched against. Never throws.
bool EvaluateRegistryAtom(std::wstring_view atom, std::wstring* read = nullptr);
// The lines EvaluateRegistryAtom logs for `atom`, given the XML of the document it
// built (empty when it built none): for an answer reused within a pass, which must
// leave the log as an evaluation would.
void LogRegistryAtom(std::wstring_view atom, const std::wstring& document_xml);

}  // namespace MRTTAV
