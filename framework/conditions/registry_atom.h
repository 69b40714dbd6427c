// Reading a registry atom: which keys and values its predicates test.
//
// The atom comes from the server, so the scan trusts nothing: it stays inside
// the text, skips quoted literals whole, and answers nothing for a predicate it
// cannot read. Pure functions of the text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tav/registry.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// One "regkey[@name='...']" (must exist) or "regkey[@notexist='...']" (must not).
struct RegistryKeyTest {
  bool must_exist = true;
  WStringEx key_text;  // as written between the quotes
};

// What the registry document of an atom must hold for its predicates to be tested.
struct RegistryAtomPlan {
  std::vector<RegistryKeyTest> keys;  // in order of appearance
  // Names of "regval[@notexist='...']" predicates, in order of appearance.
  WStringList absent_values;
  // The atom mentions "regval" other than in a notexist predicate: every value
  // of an existing key is listed.
  bool lists_values = false;
};

// Scans a lowercased atom outside its quoted literals. "regkey" followed (blanks
// allowed) by "[" must go on as "@name=" or "@notexist=", a quoted text and "]",
// blanks allowed between the parts; "regval" followed by "[@notexist=" the same.
// Nothing for an unterminated literal or a predicate of those two that does not
// read so. A "regkey" without "[" tests nothing and is passed over.
std::optional<RegistryAtomPlan> ParseRegistryAtom(std::wstring_view atom);

// Where a key text points: "hklm" or "hkcu" (any case), then the end or a
// separator ("\" or "/") and the subkey path, whose "/" become "\". Nothing when
// the text names neither root.
struct RegistryKeyLocation {
  HKEY root = HKEY_LOCAL_MACHINE;
  WStringEx subkey;
};
std::optional<RegistryKeyLocation> ParseRegistryKeyText(std::wstring_view key_text);

}  // namespace MRTTAV
