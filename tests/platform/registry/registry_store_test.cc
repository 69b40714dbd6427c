// The SQLite registry store: names, orders, trees, types and limits.
#include "tav/platform/registry_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::HasCode;

class RegistryStoreTest : public testing::TempRootTest {
 protected:
  RegistryStore& store_ = RegistryStore::Of(Hive::kCurrentUser);

  // Wraps WideToUtf16Le, so string data is written and compared in the same byte form that
  // EveryTypeKeepsItsBytes checks for kRegSz.
  Bytes Text(const std::wstring& text) { return WideToUtf16Le(text); }

  // Checks the listing's status with EXPECT, not ASSERT: a failed listing marks the test failed,
  // and the test goes on with whatever the vector holds.
  std::vector<std::wstring> Subkeys(const std::wstring& path) {
    std::vector<std::wstring> names;
    EXPECT_THAT(store_.ListSubkeys(path, &names), HasCode(StatusCode::kOk));
    return names;
  }

  // Keeps the names in the order ListValues returns them, so tests can check enumeration order as
  // well as content.
  std::vector<std::wstring> ValueNames(const std::wstring& path) {
    std::vector<RegValue> values;
    EXPECT_THAT(store_.ListValues(path, &values), HasCode(StatusCode::kOk));
    std::vector<std::wstring> names;
    for (const RegValue& value : values) names.push_back(value.name);
    return names;
  }
};

TEST_F(RegistryStoreTest, KeyAndValueNamesIgnoreCaseAndKeepTheFirstSpelling) {
  struct Case {
    const char* name;
    std::wstring written;
    std::wstring asked;
  };
  const Case kCases[] = {
      {"ascii", L"Software\\MiRat", L"SOFTWARE\\mirAT"},
      {"latin-1", L"Ölkännchen\\Straße", L"ölKÄNNCHEN\\STRAßE"},
      {"greek", L"Αθήνα", L"αΘΉΝΑ"},
      {"cyrillic", L"Привет\\Мир", L"пРИВЕТ\\мИР"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The first write creates the key and the value under the written spelling; later calls in
    // this row use the other casing.
    ASSERT_THAT(store_.SetValue(row.written, L"Wert", kRegSz, Text(L"first")), HasCode(StatusCode::kOk));
    EXPECT_TRUE(store_.KeyExists(row.asked).ok());
    // Writing "WERT" under the asked spelling must replace the value, not add a second one;
    // ValueNames returning only "Wert" shows that.
    ASSERT_THAT(store_.SetValue(row.asked, L"WERT", kRegSz, Text(L"second")), HasCode(StatusCode::kOk));

    RegValue value;
    ASSERT_THAT(store_.GetValue(row.written, L"wert", &value), HasCode(StatusCode::kOk));
    EXPECT_EQ(value.name, L"Wert");
    EXPECT_EQ(value.data, Text(L"second"));
    EXPECT_EQ(ValueNames(row.asked), std::vector<std::wstring>{L"Wert"});

    // The key keeps the spelling it was created with.
    size_t last = row.written.rfind(L'\\');
    // Splits the written path at its last backslash. "Software\\MiRat" gives parent "Software" and
    // leaf "MiRat"; "Αθήνα" has no backslash, so its parent is the root "" and its leaf is the
    // whole name.
    std::wstring parent = last == std::wstring::npos ? L"" : row.written.substr(0, last);
    std::wstring leaf = last == std::wstring::npos ? row.written : row.written.substr(last + 1);
    // CreateKey on an existing key under another casing succeeds. The leaf appearing exactly once
    // among its siblings shows that no second key was made and that the first spelling was kept.
    EXPECT_THAT(store_.CreateKey(row.asked), HasCode(StatusCode::kOk));
    std::vector<std::wstring> siblings = Subkeys(parent);
    EXPECT_EQ(std::count(siblings.begin(), siblings.end(), leaf), 1);
  }
}

TEST_F(RegistryStoreTest, SubkeysEnumerateInCaseInsensitiveOrder) {
  // The names mix cases on purpose. Lower-cased, "_x" sorts before "a", though "A" is below "_" in
  // plain code order. "ä" is above every ASCII letter, so it comes last.
  for (const wchar_t* name : {L"b", L"C2", L"A", L"ä", L"c", L"_x", L"B1"}) {
    ASSERT_THAT(store_.CreateKey(std::wstring(L"Order\\") + name), HasCode(StatusCode::kOk));
  }
  // A grandchild under "b" must not appear when "Order" is listed.
  ASSERT_THAT(store_.CreateKey(L"Order\\b\\below"), HasCode(StatusCode::kOk));
  // Code-point order of the lower-cased names; only direct subkeys.
  EXPECT_EQ(Subkeys(L"order"),
            (std::vector<std::wstring>{L"_x", L"A", L"b", L"B1", L"c", L"C2", L"ä"}));
  EXPECT_EQ(Subkeys(L"Order\\B"), std::vector<std::wstring>{L"below"});
  // A key with no subkeys lists as an empty vector with kOk, not kNotFound.
  EXPECT_EQ(Subkeys(L"Order\\A"), std::vector<std::wstring>{});
}

TEST_F(RegistryStoreTest, ValuesEnumerateInCreationOrderAndARewriteKeepsItsPlace) {
  for (const wchar_t* name : {L"zeta", L"alpha", L"mu"}) {
    ASSERT_THAT(store_.SetValue(L"Values", name, kRegSz, Text(name)), HasCode(StatusCode::kOk));
  }
  // Rewriting "alpha" as "ALPHA" with a new type keeps both its place and its first spelling.
  ASSERT_THAT(store_.SetValue(L"Values", L"ALPHA", kRegDword, Bytes{1, 0, 0, 0}), HasCode(StatusCode::kOk));
  EXPECT_EQ(ValueNames(L"values"), (std::vector<std::wstring>{L"zeta", L"alpha", L"mu"}));

  // Deleting the value and writing it again moves it to the end, under the new spelling "Alpha".
  ASSERT_THAT(store_.DeleteValue(L"Values", L"alpha"), HasCode(StatusCode::kOk));
  ASSERT_THAT(store_.SetValue(L"Values", L"Alpha", kRegSz, Text(L"again")), HasCode(StatusCode::kOk));
  EXPECT_EQ(ValueNames(L"values"), (std::vector<std::wstring>{L"zeta", L"mu", L"Alpha"}));
}

TEST_F(RegistryStoreTest, SubkeyValuesComeInOneReadGroupedByKey) {
  ASSERT_THAT(store_.SetValue(L"Msg\\b", L"x", kRegSz, Text(L"b1")), HasCode(StatusCode::kOk));
  ASSERT_THAT(store_.SetValue(L"Msg\\A", L"y", kRegDword, Bytes{7, 0, 0, 0}),
              HasCode(StatusCode::kOk));
  ASSERT_THAT(store_.SetValue(L"Msg\\b", L"z", kRegBinary, Bytes{1, 2}), HasCode(StatusCode::kOk));
  // This value sits two levels below "Msg", so ListSubkeyValues must leave it out.
  ASSERT_THAT(store_.SetValue(L"Msg\\b\\deeper", L"x", kRegSz, Text(L"no")),
              HasCode(StatusCode::kOk));
  // The listed key's own values are not part of the result either.
  ASSERT_THAT(store_.SetValue(L"Msg", L"own", kRegSz, Text(L"no")), HasCode(StatusCode::kOk));
  // A direct subkey with no values is left out, which is why only two entries are expected.
  ASSERT_THAT(store_.CreateKey(L"Msg\\empty"), HasCode(StatusCode::kOk));

  std::vector<RegSubkeyValues> keys;
  ASSERT_THAT(store_.ListSubkeyValues(L"MSG", &keys), HasCode(StatusCode::kOk));
  // Direct subkeys with values only, in key order; the values of each in any order.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].name, L"A");
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].type, kRegDword);
  EXPECT_EQ(keys[0].values[0].data, (Bytes{7, 0, 0, 0}));
  EXPECT_EQ(keys[1].name, L"b");
  std::vector<std::wstring> names;
  for (const RegValue& value : keys[1].values) names.push_back(value.name);
  // The names are sorted before comparing because the order of values within one key is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"x", L"z"}));

  // On success the output is replaced, not appended to: keys held two entries from the call above
  // and must now be empty.
  EXPECT_THAT(store_.ListSubkeyValues(L"Msg\\empty", &keys), HasCode(StatusCode::kOk));
  EXPECT_TRUE(keys.empty());
  EXPECT_THAT(store_.ListSubkeyValues(L"Missing", &keys), HasCode(StatusCode::kNotFound));
}

TEST_F(RegistryStoreTest, EmptyNameIsTheDefaultValue) {
  ASSERT_THAT(store_.SetValue(L"Key", L"", kRegSz, Text(L"default")), HasCode(StatusCode::kOk));
  ASSERT_THAT(store_.SetValue(L"Key", L"named", kRegSz, Text(L"other")), HasCode(StatusCode::kOk));
  RegValue value;
  ASSERT_THAT(store_.GetValue(L"Key", L"", &value), HasCode(StatusCode::kOk));
  EXPECT_EQ(value.data, Text(L"default"));
  // The default value lists first only because it was written first; listing follows creation
  // order.
  EXPECT_EQ(ValueNames(L"Key"), (std::vector<std::wstring>{L"", L"named"}));
  ASSERT_THAT(store_.DeleteValue(L"Key", L""), HasCode(StatusCode::kOk));
  EXPECT_THAT(store_.GetValue(L"Key", L"", &value), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.GetValue(L"Key", L"named", &value), HasCode(StatusCode::kOk));
}

TEST_F(RegistryStoreTest, EveryTypeKeepsItsBytes) {
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
  };
  // The pattern is i*7 truncated to a byte, so neighbouring bytes differ and a shifted or
  // shortened copy fails the comparison.
  Bytes megabyte(1 << 20);
  for (size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = static_cast<uint8_t>(i * 7);
  // The rows include empty data, embedded zeros and a type outside the named constants. Each must
  // come back with exactly the type and bytes given.
  const Case kCases[] = {
      {"sz", kRegSz, WideToUtf16Le(L"tëxt \U0001F600")},
      {"empty sz", kRegSz, {}},
      {"expand sz", kRegExpandSz, WideToUtf16Le(L"%TEMP%\\x")},
      {"binary with zeros", kRegBinary, {0, 1, 0, 255, 0}},
      {"megabyte binary", kRegBinary, megabyte},
      {"dword", kRegDword, {0x78, 0x56, 0x34, 0x12}},
      {"multi sz", kRegMultiSz, WideToUtf16Le(std::wstring(L"a\0bc\0\0", 6))},
      {"qword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"unknown type", 0x1234, {9}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::wstring name = Utf8ToWide(row.name);
    ASSERT_THAT(store_.SetValue(L"Types", name, row.type, row.data), HasCode(StatusCode::kOk));
    RegValue value;
    ASSERT_THAT(store_.GetValue(L"Types", name, &value), HasCode(StatusCode::kOk));
    EXPECT_EQ(value.type, row.type);
    EXPECT_EQ(value.data, row.data);
  }
  std::vector<RegValue> listed;
  ASSERT_THAT(store_.ListValues(L"Types", &listed), HasCode(StatusCode::kOk));
  // The listing is compared index by index with kCases, which relies on values listing in creation
  // order.
  ASSERT_EQ(listed.size(), std::size(kCases));
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].type, kCases[i].type) << kCases[i].name;
    EXPECT_EQ(listed[i].data, kCases[i].data) << kCases[i].name;
  }
}

// "a!" and "a]" are chosen because '!' sorts below the backslash and ']' just above it. A delete
// that matched on the text "a" or on a range around "a\\" would take them along; "ab" guards
// against a plain prefix match.
TEST_F(RegistryStoreTest, DeleteKeyTreeRemovesExactlyTheKeyAndEverythingBelow) {
  // Siblings whose names share the prefix, or sort between "a" and "a\...", stay.
  for (const wchar_t* key : {L"Top\\a", L"Top\\a\\b", L"Top\\a\\b\\c", L"Top\\a\\d", L"Top\\ab",
                             L"Top\\a!", L"Top\\a]", L"Top\\b"}) {
    ASSERT_THAT(store_.SetValue(key, L"v", kRegSz, Text(key)), HasCode(StatusCode::kOk));
  }
  // The tree is deleted under another casing than it was written with.
  ASSERT_THAT(store_.DeleteKeyTree(L"TOP\\A"), HasCode(StatusCode::kOk));
  // The survivors list in code-point order: '!' < ']' < 'b', so "a!", "a]", "ab", then "b".
  EXPECT_EQ(Subkeys(L"Top"), (std::vector<std::wstring>{L"a!", L"a]", L"ab", L"b"}));
  for (const wchar_t* key : {L"Top\\a", L"Top\\a\\b", L"Top\\a\\b\\c", L"Top\\a\\d"}) {
    EXPECT_FALSE(store_.KeyExists(key).ok()) << key;
  }
  RegValue value;
  EXPECT_THAT(store_.GetValue(L"Top\\ab", L"v", &value), HasCode(StatusCode::kOk));
  // A key created again under the old name starts empty.
  ASSERT_THAT(store_.CreateKey(L"Top\\a\\b"), HasCode(StatusCode::kOk));
  EXPECT_THAT(store_.GetValue(L"Top\\a\\b", L"v", &value), HasCode(StatusCode::kNotFound));
  EXPECT_EQ(Subkeys(L"Top\\a\\b"), std::vector<std::wstring>{});

  EXPECT_THAT(store_.DeleteKeyTree(L"Top\\missing"), HasCode(StatusCode::kNotFound));
  // An empty path and "\\" both name the root, and deleting the root is refused rather than done.
  EXPECT_THAT(store_.DeleteKeyTree(L""), HasCode(StatusCode::kInvalidArgument));
  EXPECT_THAT(store_.DeleteKeyTree(L"\\"), HasCode(StatusCode::kInvalidArgument));
  // The refused and failed deletes removed nothing else.
  EXPECT_TRUE(store_.KeyExists(L"Top\\b").ok());
}

TEST_F(RegistryStoreTest, EmptyPathComponentsAreIgnored) {
  // The leading, doubled and trailing backslashes are dropped, giving the key Software\Mirat.
  ASSERT_THAT(store_.SetValue(L"\\Software\\\\Mirat\\", L"v", kRegSz, Text(L"x")), HasCode(StatusCode::kOk));
  RegValue value;
  EXPECT_THAT(store_.GetValue(L"Software\\Mirat", L"v", &value), HasCode(StatusCode::kOk));
  // Only "Software" is under the root, so no key with an empty name was created from the empty
  // components.
  EXPECT_EQ(Subkeys(L""), std::vector<std::wstring>{L"Software"});
  EXPECT_EQ(Subkeys(L"Software"), std::vector<std::wstring>{L"Mirat"});
  // "\\" is the root itself.
  ASSERT_THAT(store_.SetValue(L"\\", L"top", kRegSz, Text(L"y")), HasCode(StatusCode::kOk));
  EXPECT_EQ(ValueNames(L""), std::vector<std::wstring>{L"top"});
}

TEST_F(RegistryStoreTest, MissingKeysAreNeitherCreatedNorFound) {
  RegValue value;
  // The read comes before anything is created and answers kNotFound.
  EXPECT_THAT(store_.GetValue(L"Nowhere", L"v", &value), HasCode(StatusCode::kNotFound));
  ASSERT_THAT(store_.CreateKey(L"Somewhere"), HasCode(StatusCode::kOk));  // the database now exists
  EXPECT_THAT(store_.SetValue(L"Nowhere", L"v", kRegSz, Text(L"x"), /*create_key=*/false), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.DeleteValue(L"Nowhere", L"v"), HasCode(StatusCode::kNotFound));
  // An existing key without the value also gives kNotFound.
  EXPECT_THAT(store_.DeleteValue(L"Somewhere", L"v"), HasCode(StatusCode::kNotFound));
  std::vector<std::wstring> names;
  EXPECT_THAT(store_.ListSubkeys(L"Nowhere", &names), HasCode(StatusCode::kNotFound));
  std::vector<RegValue> values;
  EXPECT_THAT(store_.ListValues(L"Nowhere", &values), HasCode(StatusCode::kNotFound));
  EXPECT_FALSE(store_.KeyExists(L"Nowhere").ok());
  EXPECT_THAT(store_.SetValue(L"Somewhere", L"v", kRegSz, Text(L"x"), /*create_key=*/false), HasCode(StatusCode::kOk));
}

TEST_F(RegistryStoreTest, NamesWindowsRefusesFailAndTouchNothing) {
  const std::wstring astral = L"\U0001F600";  // two UTF-16 units
  struct Case {
    const char* name;
    std::wstring key;
    std::wstring value;
    StatusCode expected;
  };
  const Case kCases[] = {
      {"key name of 255", std::wstring(255, L'k'), L"v", StatusCode::kOk},
      {"key name of 256", std::wstring(256, L'k'), L"v", StatusCode::kInvalidArgument},
      {"key name of 254 + astral", std::wstring(254, L'k') + astral, L"v",
       StatusCode::kInvalidArgument},
      {"value name of 16383", L"K", std::wstring(16383, L'v'), StatusCode::kOk},
      {"value name of 16384", L"K", std::wstring(16384, L'v'), StatusCode::kInvalidArgument},
      {"NUL in key name", std::wstring(L"a\0b", 3), L"v", StatusCode::kInvalidArgument},
      {"NUL in value name", L"K", std::wstring(L"a\0b", 3), StatusCode::kInvalidArgument},
      {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), L"v",
       StatusCode::kInvalidArgument},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row expects the same code from the write and the read. A refused name gives
    // kInvalidArgument even on read, where the key does not exist, so the name is rejected before
    // any lookup.
    EXPECT_THAT(store_.SetValue(L"Limits\\" + row.key, row.value, kRegSz, Text(L"x")),
                HasCode(row.expected));
    RegValue value;
    EXPECT_THAT(store_.GetValue(L"Limits\\" + row.key, row.value, &value), HasCode(row.expected));
  }
  // Only the two valid keys exist, so the refused writes created nothing. "K" sorts before the 255
  // k's because "k" is a prefix of it.
  std::vector<std::wstring> keys = Subkeys(L"Limits");
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"K", std::wstring(255, L'k')}));
}

TEST_F(RegistryStoreTest, KeysNestUpToTheWindowsDepth) {
  std::wstring path;
  // This builds kMaxKeyDepth components of "k". The trailing backslash is ignored, as
  // EmptyPathComponentsAreIgnored shows.
  for (size_t depth = 0; depth < kMaxKeyDepth; ++depth) path += L"k\\";
  EXPECT_THAT(store_.CreateKey(path), HasCode(StatusCode::kOk));
  EXPECT_TRUE(store_.KeyExists(path).ok());
  EXPECT_THAT(store_.CreateKey(path + L"one-more"), HasCode(StatusCode::kInvalidArgument));
  // Deleting the top key removes every nested level, leaving the root with no subkeys.
  EXPECT_THAT(store_.DeleteKeyTree(L"k"), HasCode(StatusCode::kOk));
  EXPECT_EQ(Subkeys(L""), std::vector<std::wstring>{});
}

TEST_F(RegistryStoreTest, HivesAreSeparateDatabases) {
  RegistryStore& machine = RegistryStore::Of(Hive::kLocalMachine);
  ASSERT_THAT(machine.SetValue(L"Software", L"v", kRegSz, Text(L"machine")), HasCode(StatusCode::kOk));
  RegValue value;
  EXPECT_THAT(store_.GetValue(L"Software", L"v", &value), HasCode(StatusCode::kNotFound));
  // Each hive has its own database under root_/registry, named after the hive, so the machine
  // hive's value is not visible to store_.
  EXPECT_EQ(machine.DatabasePath(), root_.wstr() + L"/registry/HKLM.db");
  EXPECT_EQ(store_.DatabasePath(), root_.wstr() + L"/registry/HKCU.db");
}

TEST_F(RegistryStoreTest, FoldersAreMadeReadableOnlyWhereTheMachineHiveLives) {
  namespace fs = std::filesystem;
  // Returns the permission and special bits, or 0 if stat fails, so a missing folder fails the
  // comparison instead of reading an unset struct.
  auto mode = [](const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0u;
  };
  ASSERT_THAT(store_.CreateKey(L"Software"), HasCode(StatusCode::kOk));
  EXPECT_EQ(mode(root_.path() / "registry"), 0755u);  // shared with the machine hive

  // Without TAV_ROOT the user's hive goes below the config folder, private to its user.
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may overwrite the string that getenv returned.
  std::string saved = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", (root_.str() + "/config").c_str(), 1);
  unsetenv("TAV_ROOT");
  EXPECT_THAT(store_.CreateKey(L"Software"), HasCode(StatusCode::kOk));
  EXPECT_EQ(store_.DatabasePath(), root_.wstr() + L"/config/tav/registry/HKCU.db");
  // TAV_ROOT points at the fixture root again, and XDG_CONFIG_HOME is put back or removed, before
  // the checks that follow.
  setenv("TAV_ROOT", root_.str().c_str(), 1);
  if (previous != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  EXPECT_TRUE(fs::is_regular_file(root_.path() / "config/tav/registry/HKCU.db"));
  // The registry folder and its tav parent are both 0700, unlike the 0755 folder shared with the
  // machine hive.
  EXPECT_EQ(mode(root_.path() / "config/tav/registry"), 0700u);
  EXPECT_EQ(mode(root_.path() / "config/tav"), 0700u);
}

}  // namespace
}  // namespace MRTTAV::platform
