/*
 * Evaluates registry atoms of message conditions by turning the live registry into an XML document
 * and selecting the lowercased atom on it. EvaluateRegistryAtom lowercases the atom, gets a plan
 * from ParseRegistryAtom and passes it to BuildRegistryDocument. That function adds one node per
 * key test through AddKey, which adds absent-value nodes through AddAbsentValues and listed values
 * through AddValues. RegistryValueText gives each listed value its text. The nodes shared by these
 * helpers live in the one document passed down by reference.
 */
#include "framework/conditions/registry_condition.h"

#include <cstring>
#include <new>
#include <vector>

#include "tav/logger.h"
#include "framework/conditions/condition_names.h"

namespace MRTTAV {
namespace {

using platform::xml::Document;
using platform::xml::Node;

// Reads the first four bytes as a little-endian number: byte 3 is shifted in first, so it ends up
// highest. For example, bytes 01 00 00 00 give 1, and FF FF FF FF give 0xFFFFFFFF, which memcpy
// turns into -1 by copying the bits rather than converting the value. For REG_QWORD data only
// these low four bytes are read. The caller must make sure there are at least four bytes.
int32_t LowDword(const std::vector<uint8_t>& data) {
  uint32_t low = 0;
  for (int i = 3; i >= 0; --i) low = (low << 8) | data[static_cast<size_t>(i)];
  int32_t value;
  std::memcpy(&value, &low, sizeof(value));
  return value;
}

// The comparison ignores case because plan names come from the lowercased atom, while registry
// names keep their stored case.
bool HasValueNamed(const std::vector<RegValueEntry>& values, const WStringEx& name) {
  for (const RegValueEntry& entry : values) {
    if (entry.name.EqualsNoCase(name)) return true;
  }
  return false;
}

Node AppendElement(Document& document, Node parent, const wchar_t* name) {
  return parent.AppendChild(document.CreateElement(name));
}

// A value whose text cannot be made is skipped, not treated as a failure. False comes only from a
// node or attribute that cannot be set. Names and texts are lowercased so that they match the
// lowercased atom.
bool AddValues(Document& document, Node regkey, const std::vector<RegValueEntry>& values) {
  WStringEx text;
  for (const RegValueEntry& entry : values) {
    if (!RegistryValueText(entry, text)) continue;
    Node regval = AppendElement(document, regkey, kRegValElement);
    if (!regval || !regval.SetAttribute(kRegNameAttribute, entry.name.Lower()) ||
        !regval.SetAttribute(kRegValueAttribute, text.MakeLower())) {
      return false;
    }
  }
  return true;
}

bool AddAbsentValues(Document& document, Node regkey, const RegistryAtomPlan& plan,
                     const std::vector<RegValueEntry>& values) {
  // A notexist node is added only for a name the key lacks, so "regval[@notexist='x']" matches
  // only when x is really absent.
  for (const WStringEx& name : plan.absent_values) {
    if (HasValueNamed(values, name)) continue;
    Node regval = AppendElement(document, regkey, kRegValElement);
    if (!regval || !regval.SetAttribute(kRegNotExistAttribute, name)) return false;
  }
  return true;
}

bool AddKey(Document& document, Node registry, const RegistryAtomPlan& plan,
            const RegistryKeyTest& test) {
  const std::optional<RegistryKeyLocation> location = ParseRegistryKeyText(test.key_text);
  if (!location) return false;
  // Enumerating the values also shows whether the key opens, so a single registry call serves both
  // needs when values are wanted.
  const bool needs_values = plan.lists_values || !plan.absent_values.empty();
  std::vector<RegValueEntry> values;
  const bool exists = needs_values ? RegEnumValues(location->root, location->subkey, values).ok()
                                   : RegKeyExists(location->root, location->subkey).ok();
  // When the key's existence differs from what the test asks, no node is added and the predicate
  // then selects nothing. For example, must_exist true with the key missing leaves no regkey node.
  // This is an answer, not an error, so the function returns true.
  if (exists != test.must_exist) return true;
  Node regkey = AppendElement(document, registry, kRegKeyElement);
  if (!regkey ||
      !regkey.SetAttribute(test.must_exist ? kRegNameAttribute : kRegNotExistAttribute,
                           test.key_text)) {
    return false;
  }
  // A key that is absent, as a notexist test wants, gets no child nodes: only existing keys carry
  // values.
  if (!exists) return true;
  return AddAbsentValues(document, regkey, plan, values) &&
         (!plan.lists_values || AddValues(document, regkey, values));
}

}  // namespace

bool RegistryValueText(const RegValueEntry& entry, WStringEx& text) {
  switch (entry.type) {
    case REG_SZ:
      text = entry.Text();
      return true;
    case REG_DWORD:
    case REG_QWORD:
      // Shorter number data is refused so that LowDword never reads past the buffer. AddValues
      // then leaves that value out.
      if (entry.data.size() < sizeof(int32_t)) return false;
      text = WStringEx::Format(L"%d", LowDword(entry.data));
      return true;
    default:
      return false;
  }
}

bool BuildRegistryDocument(const RegistryAtomPlan& plan, Document& document) {
  // Resetting first means a reused document keeps nothing from a previous build.
  document = Document();
  const Node registry = document.AppendChild(document.CreateElement(kRegistryElement));
  if (!registry) return false;
  for (const RegistryKeyTest& test : plan.keys) {
    if (!AddKey(document, registry, plan, test)) return false;
  }
  return true;
}

void LogRegistryAtom(std::wstring_view atom, const std::wstring& document_xml) {
  CTAVLogger::Log(atom, kConditionLogLevel);
  // The document's XML is logged under the same two conditions EvaluateRegistryAtom uses, so a
  // reused answer leaves the same lines in the log.
  if (!document_xml.empty() && CTAVLogger::GetLoggingLevel() >= kConditionLogLevel) {
    CTAVLogger::Log(document_xml, kConditionLogLevel);
  }
}

bool EvaluateRegistryAtom(std::wstring_view atom, std::wstring* read) {
  try {
    CTAVLogger::Log(atom, kConditionLogLevel);
    const WStringEx lowered = WStringEx(atom).MakeLower();
    const std::optional<RegistryAtomPlan> plan = ParseRegistryAtom(lowered);
    if (!plan) return false;
    Document document;
    if (!BuildRegistryDocument(*plan, document)) return false;
    if (CTAVLogger::GetLoggingLevel() >= kConditionLogLevel) {
      CTAVLogger::Log(document.Xml(), kConditionLogLevel);
    }
    // `read` receives the XML even when the selection below then fails.
    if (read != nullptr) *read = document.Xml();
    // True only when the lowercased atom selects a node in the document built from its own plan.
    return !document.SelectSingleNode(lowered).IsNull();
  } catch (const std::bad_alloc&) {
    // Out of memory while building: the condition cannot hold.
    return false;
  }
}

}  // namespace MRTTAV
