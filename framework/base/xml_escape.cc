/*
 * Escapes for XML output: XmlEscape replaces each of the five markup characters with its entity in
 * one pass, and CDataSafe splits every "]]>" through Replace so it cannot close a CDATA section.
 */
#include "framework/base/xml_escape.h"

namespace MRTTAV {

WStringEx XmlEscape(const WStringEx& value) {
  WStringEx out;
  out.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

WStringEx CDataSafe(const WStringEx& value) {
  WStringEx out(value);
  out.Replace(L"]]>", L"]]]]><![CDATA[>");
  return out;
}

}  // namespace MRTTAV
