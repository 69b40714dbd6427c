// Registry atoms against a registry written through the registry functions in a
// fresh TAV_ROOT: case, roots, value types, absence tests, hostile value texts
// and the trace that shows when an atom was evaluated.
#include "framework/conditions/registry_condition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/registry.h"
#include "tav/platform/registry_store.h"
#include "framework/conditions/msg_filter.h"
#include "tests/conditions/condition_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using platform::Hive;
using platform::RegistryStore;

constexpr wchar_t kProductKey[] = L"Software\\Vendor\\Product";
constexpr wchar_t kUserKey[] = L"Software\\Vendor\\User";
// The literal is kProductKey under hklm in lower case, so each true row also shows that key lookup
// ignores case.
const std::wstring kProduct = L"/registry/regkey[@name='hklm\\software\\vendor\\product']";

class RegistryConditionTest : public testing::TempRootTest {
 protected:
  // SetUp writes one value of each kind the rows test. The QWORD, the two-byte DWORD and the
  // expandable string go straight into the store as raw bytes, so their type and length can be
  // chosen.
  void SetUp() override {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, L"Edition", L"Pro"));
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kProductKey, L"Seats", 25u));
    // The rows expect this all-ones DWORD to read as -1.
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kProductKey, L"Count", 0xFFFFFFFFu));
    // This value mixes quotes, angle brackets, an ampersand and a closing registry tag, to show
    // they stay text inside the built document.
    ASSERT_TRUE(
        RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, L"Odd", L"It's \"<b>\" & </registry>"));
    const uint8_t blob[] = {1, 2, 3, 4};
    ASSERT_TRUE(RegWriteBytes(HKEY_LOCAL_MACHINE, kProductKey, L"Blob", blob, sizeof(blob)));
    RegistryStore& machine = RegistryStore::Of(Hive::kLocalMachine);
    // 0x00000001'00000007: only the low half counts.
    ASSERT_TRUE(machine.SetValue(kProductKey, L"Big", platform::kRegQword, {7, 0, 0, 0, 1, 0, 0, 0})
                    .ok());
    // Two bytes under a DWORD type are too short to be read as a number.
    ASSERT_TRUE(machine.SetValue(kProductKey, L"Short", platform::kRegDword, {9, 0}).ok());
    // The string data is stored as UTF-16LE bytes.
    ASSERT_TRUE(machine.SetValue(kProductKey, L"Path", platform::kRegExpandSz,
                                 platform::WideToUtf16Le(L"%TEMP%"))
                    .ok());
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kUserKey, L"Mode", L"Dark"));
  }

  // filter_ is given no documents, since registry atoms need none.
  CMsgFilter filter_;
};

// The rows pin the registry document. Element names, key texts, value names and string values
// compare without case. DWORDs show as signed decimals, and a QWORD by its low 32 bits. Binary
// data, expandable strings and short DWORDs are left out, so atoms naming them select nothing. A
// root other than hklm or hkcu, even in one branch of an or, makes the whole atom false. A
// registry atom can also be one side of OR.
TEST_F(RegistryConditionTest, AtomsAgainstTheRegistry) {
  struct Case {
    const char* name;
    std::wstring expression;
    bool expected;
  };
  const Case kCases[] = {
      {"key exists", kProduct, true},
      {"string value", kProduct + L"/regval[@name='edition' and @value='pro']", true},
      {"string value differs", kProduct + L"/regval[@name='edition' and @value='home']", false},
      {"mixed case everywhere",
       L"/Registry/RegKey[@Name='HKLM\\Software\\VENDOR\\product']/RegVal[@Name='Edition' and "
       L"@Value='PRO']",
       true},
      {"forward slashes", L"/registry/regkey[@name='hklm/software/vendor/product']", true},
      {"blanks inside the predicate",
       L"/registry/regkey[ @name = 'hklm\\software\\vendor\\product' ]", true},
      {"DWORD as decimal", kProduct + L"/regval[@name='seats' and @value='25']", true},
      {"DWORD with the high bit is negative", kProduct + L"/regval[@name='count' and @value='-1']",
       true},
      {"DWORD not unsigned", kProduct + L"/regval[@name='count' and @value='4294967295']", false},
      {"QWORD as its low 32 bits", kProduct + L"/regval[@name='big' and @value='7']", true},
      {"binary left out", kProduct + L"/regval[@name='blob']", false},
      {"expandable string left out", kProduct + L"/regval[@name='path']", false},
      {"DWORD of two bytes left out", kProduct + L"/regval[@name='short']", false},
      {"quotes and angle brackets stay data",
       kProduct + L"/regval[@name='odd' and contains(@value, '\"<b>\"') and "
                  L"contains(@value, '</registry>')]",
       true},
      {"current user",
       L"/registry/regkey[@name='hkcu\\software\\vendor\\user']/regval[@value='dark']", true},
      {"hives are apart", L"/registry/regkey[@name='hklm\\software\\vendor\\user']", false},
      {"missing key", L"/registry/regkey[@name='hklm\\software\\vendor\\absent']", false},
      {"notexist of a missing key", L"/registry/regkey[@notexist='hkcu\\software\\absent']", true},
      {"notexist of an existing key", L"/registry/regkey[@notexist='hkcu\\software\\vendor\\user']",
       false},
      {"notexist of an existing key in other case",
       L"/registry/regkey[@notexist='HKCU\\SOFTWARE\\VENDOR\\USER']", false},
      {"absent value", kProduct + L"/regval[@notexist='missing']", true},
      {"absent value that exists", kProduct + L"/regval[@notexist='edition']", false},
      {"absent value that exists in other case", kProduct + L"/regval[@notexist='EDITION']", false},
      {"absent value of a missing key",
       L"/registry/regkey[@name='hklm\\software\\nothere']/regval[@notexist='x']", false},
      {"absence and a value in one atom",
       kProduct + L"[regval[@notexist='missing']][regval[@name='edition' and @value='pro']]", true},
      {"two keys",
       L"/registry[regkey[@name='hklm\\software\\vendor\\product'] and "
       L"regkey[@notexist='hkcu\\software\\absent']]",
       true},
      {"key text naming neither root", L"/registry/regkey[@name='hkcr\\software\\vendor\\product']",
       false},
      {"a bad root abandons the whole atom",
       L"/registry[regkey[@name='hklm\\software\\vendor\\product'] or regkey[@name='hkxx\\a']]",
       false},
      {"missing quotes", L"/registry/regkey[@name=hklm\\software\\vendor\\product]", false},
      {"invalid XPath", kProduct + L"/regval[", false},
      {"registry atom inside an expression", L"/nothing OR " + kProduct, true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(filter_.EvaluateCondition(row.expression), row.expected);
  }
}

// The server may send any text: every cut of a good atom is answered, and only
// the cuts that are themselves complete atoms over existing keys are true.
TEST_F(RegistryConditionTest, EveryTruncationOfAnAtomIsAnswered) {
  const std::wstring key_part = kProduct;
  const std::wstring values_part = key_part + L"/regval";
  const std::wstring full = values_part + L"[@name='edition' and @value='pro']";
  std::vector<size_t> true_lengths;
  // Every prefix, from empty to the full atom, is evaluated, and each call must return an answer.
  for (size_t length = 0; length <= full.size(); ++length) {
    if (filter_.EvaluateCondition(full.substr(0, length))) true_lengths.push_back(length);
  }
  // The true prefixes are the empty expression, /registry alone, the key atom, the key with
  // /regval (the key has values), and the whole atom.
  const std::vector<size_t> expected = {0, std::wstring(L"/registry").size(), key_part.size(),
                                        values_part.size(), full.size()};
  EXPECT_EQ(true_lengths, expected);
}

TEST_F(RegistryConditionTest, RightSideIsNotEvaluatedWhenTheLeftDecides) {
  // Level 1 is needed because evaluating a registry atom logs its text. The log then tells whether
  // the right side ran.
  testing::ConditionLog log(root_, 1);
  const std::wstring pm_true = L"/productmanifest";
  // This makes /productmanifest true. /nothing routes to the same manifest and selects nothing.
  ASSERT_TRUE(filter_.SetProductManifest(L"<productmanifest/>"));
  struct Case {
    const char* name;
    std::wstring left;
    std::wstring op;
    bool evaluated;
  };
  const Case kCases[] = {
      {"AND after false", L"/nothing", L" AND ", false},
      {"AND after true", pm_true, L" AND ", true},
      {"OR after true", pm_true, L" OR ", false},
      {"OR after false", L"/nothing", L" OR ", true},
      {"pipe after true", pm_true, L" | ", false},
  };
  // Each row gets a fresh key name, so one row's log lines never satisfy another row's check.
  int marker = 0;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::string key = "marker" + std::to_string(++marker);
    filter_.EvaluateCondition(row.left + row.op + L"/registry/regkey[@name='hklm\\software\\" +
                              std::wstring(key.begin(), key.end()) + L"']");
    EXPECT_EQ(log.Contains(key), row.evaluated);
  }
}

TEST_F(RegistryConditionTest, TraceShowsAtomAndEscapedDocument) {
  testing::ConditionLog log(root_, 1);
  // The atom is in mixed case and asks for the odd value, which exists.
  EXPECT_TRUE(
      filter_.EvaluateCondition(L"/Registry/RegKey[@Name='HKLM\\Software\\Vendor\\Product']"
                                L"/regval[@name='odd']"));
  const std::string text = log.Text();
  // The atom as written, then the document built for it.
  EXPECT_NE(text.find("/Registry/RegKey[@Name='HKLM\\Software\\Vendor\\Product']"),
            std::string::npos);
  // The built document lowercases key names and values. It lists other values of the key too, such
  // as edition, though the atom asked only for odd.
  EXPECT_NE(text.find("<regkey name=\"hklm\\software\\vendor\\product\">"), std::string::npos);
  EXPECT_NE(text.find("<regval name=\"edition\" value=\"pro\"/>"), std::string::npos);
  // The angle brackets of the odd value are escaped in the logged document, and the raw <b> never
  // appears.
  EXPECT_NE(text.find("&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(text.find("<b>"), std::string::npos);
}

// The rows pin RegistryValueText. A REG_SZ stops at its first two-byte NUL, and empty data gives
// empty text. DWORD and QWORD show their low four bytes, read little-endian, as a signed decimal.
// Fewer than four bytes, multi-strings and binary data are not shown.
TEST(RegistryValueText, TypesAndWidths) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    bool shown;
    std::wstring text;
  };
  const Case kCases[] = {
      {"string up to its first NUL", REG_SZ, {'A', 0, 0, 0, 'B', 0}, true, L"A"},
      {"empty string", REG_SZ, {}, true, L""},
      {"DWORD zero", REG_DWORD, {0, 0, 0, 0}, true, L"0"},
      {"DWORD most negative", REG_DWORD, {0, 0, 0, 0x80}, true, L"-2147483648"},
      {"QWORD high half ignored",
       REG_QWORD,
       {0xFF, 0xFF, 0xFF, 0x7F, 5, 5, 5, 5},
       true,
       L"2147483647"},
      {"DWORD too short", REG_DWORD, {1, 2, 3}, false, L""},
      {"multi-string", REG_MULTI_SZ, {'A', 0, 0, 0, 0, 0}, false, L""},
      {"binary", REG_BINARY, {1, 2, 3, 4}, false, L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Only the name, type and data are set, and the text is compared only for rows that are shown.
    RegValueEntry entry;
    entry.name = L"v";
    entry.type = row.type;
    entry.data = row.data;
    WStringEx text;
    EXPECT_EQ(RegistryValueText(entry, text), row.shown);
    if (row.shown) {
      EXPECT_EQ(text, row.text);
    }
  }
}

}  // namespace
}  // namespace MRTTAV
