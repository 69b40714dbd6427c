// Reading the keys and values a registry atom tests, from text the server wrote.
#include "framework/conditions/registry_atom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace MRTTAV {
namespace {

// Pairs must_exist with the key text so that rows compare with the defaulted ==.
struct Key {
  bool must_exist;
  std::wstring text;
  bool operator==(const Key&) const = default;
};

// Copies only the two fields the rows check, in the plan's order.
std::vector<Key> KeysOf(const RegistryAtomPlan& plan) {
  std::vector<Key> keys;
  for (const RegistryKeyTest& test : plan.keys) keys.push_back({test.must_exist, test.key_text});
  return keys;
}

// The rows pin ParseRegistryAtom. A key under @name must exist, and one under @notexist must not.
// Blanks around @, the name and = are allowed. A literal in either quote kind is taken whole, so
// brackets, words and the other quote inside it stay data. regval[@notexist=...] adds a value that
// must be absent, and any other regval step sets lists_values.
TEST(RegistryAtom, ReadsPredicates) {
  struct Case {
    const char* name;
    std::wstring atom;
    std::vector<Key> keys;
    std::vector<std::wstring> absent_values;
    bool lists_values;
  };
  const Case kCases[] = {
      {"key that must exist",
       L"/registry/regkey[@name='hklm\\software\\a']",
       {{true, L"hklm\\software\\a"}},
       {},
       false},
      {"key that must not exist",
       L"/registry/regkey[@notexist=\"hkcu\\software\\absent\"]",
       {{false, L"hkcu\\software\\absent"}},
       {},
       false},
      {"blanks inside the predicate",
       L"/registry/regkey [ @ name = 'hklm\\a' ]",
       {{true, L"hklm\\a"}},
       {},
       false},
      {"value test lists values",
       L"/registry/regkey[@name='hklm\\a']/regval[@name='edition' and @value='pro']",
       {{true, L"hklm\\a"}},
       {},
       true},
      {"value absence",
       L"/registry/regkey[@name='hklm\\a']/regval[@notexist='x']",
       {{true, L"hklm\\a"}},
       {L"x"},
       false},
      {"several keys in order",
       L"/registry[regkey[@name='hklm\\a'] and regkey[@notexist='hkcu\\b']]",
       {{true, L"hklm\\a"}, {false, L"hkcu\\b"}},
       {},
       false},
      {"words inside literals are data",
       L"/registry/regkey[@name='hklm\\regkey[@name=\"x\"]\\regval']",
       {{true, L"hklm\\regkey[@name=\"x\"]\\regval"}},
       {},
       false},
      {"regkey without predicate tests nothing", L"/registry/regkey/regval", {}, {}, true},
      {"value name with a bracket",
       L"/registry/regkey[@name='hklm\\a']/regval[@notexist='x]y']",
       {{true, L"hklm\\a"}},
       {L"x]y"},
       false},
      {"value with quotes of the other kind",
       L"/registry/regkey[@name='hklm\\a']/regval[@value=\"it's\"]",
       {{true, L"hklm\\a"}},
       {},
       true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::optional<RegistryAtomPlan> plan = ParseRegistryAtom(row.atom);
    // Every row here must parse.
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(KeysOf(*plan), row.keys);
    EXPECT_EQ(std::vector<std::wstring>(plan->absent_values.begin(), plan->absent_values.end()),
              row.absent_values);
    EXPECT_EQ(plan->lists_values, row.lists_values);
  }
}

// Each row is refused as a whole. Causes include an unquoted or unterminated literal, an attribute
// other than name or notexist, a position, a missing = or ], more text after the literal inside
// the brackets, and text that ends mid-predicate.
TEST(RegistryAtom, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::wstring atom;
  };
  const Case kCases[] = {
      {"missing quotes", L"/registry/regkey[@name=hklm\\a]"},
      {"unterminated literal", L"/registry/regkey[@name='hklm\\a]"},
      {"unterminated literal elsewhere", L"/registry/regkey[@name='hklm\\a']/regval[@name='x]"},
      {"other attribute", L"/registry/regkey[@path='hklm\\a']"},
      {"position predicate", L"/registry/regkey[1]"},
      {"no equals sign", L"/registry/regkey[@name 'hklm\\a']"},
      {"no closing bracket", L"/registry/regkey[@name='hklm\\a'"},
      {"more after the literal", L"/registry/regkey[@name='hklm\\a' and @x]"},
      {"ends after the bracket", L"/registry/regkey["},
      {"ends after the at sign", L"/registry/regkey[@"},
      {"ends after the equals sign", L"/registry/regkey[@name="},
      {"absent value without quotes", L"/registry/regkey[@name='hklm\\a']/regval[@notexist=x]"},
      {"absent value without bracket", L"/registry/regkey[@name='hklm\\a']/regval[@notexist='x'"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(ParseRegistryAtom(row.atom).has_value());
  }
}

// Only hklm and hkcu, in any case and followed by a separator or the end, name a root. Slashes in
// the rest become backslashes, and the subkey keeps its case. Long root names, hkcr, a root run
// into the next word, and empty text give no location.
TEST(RegistryAtom, KeyTextNamesRootAndSubkey) {
  struct Case {
    const char* name;
    std::wstring text;
    std::optional<HKEY> root;
    std::wstring subkey;
  };
  const Case kCases[] = {
      {"local machine", L"hklm\\software\\vendor", HKEY_LOCAL_MACHINE, L"software\\vendor"},
      {"current user", L"hkcu\\software", HKEY_CURRENT_USER, L"software"},
      {"forward slashes", L"hkcu/software/vendor", HKEY_CURRENT_USER, L"software\\vendor"},
      {"capitals", L"HKLM\\Software", HKEY_LOCAL_MACHINE, L"Software"},
      {"the root alone", L"hklm", HKEY_LOCAL_MACHINE, L""},
      {"neither root", L"hkey_local_machine\\software", std::nullopt, L""},
      {"classes root", L"hkcr\\software", std::nullopt, L""},
      {"root without separator", L"hklmsoftware", std::nullopt, L""},
      {"empty", L"", std::nullopt, L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::optional<RegistryKeyLocation> location = ParseRegistryKeyText(row.text);
    ASSERT_EQ(location.has_value(), row.root.has_value());
    // Rows without a location stop after the has_value check, so their subkey column is unused.
    if (!location) continue;
    EXPECT_EQ(location->root, *row.root);
    EXPECT_EQ(location->subkey, row.subkey);
  }
}

}  // namespace
}  // namespace MRTTAV
