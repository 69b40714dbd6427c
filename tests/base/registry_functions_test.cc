// The registry helpers every subsystem calls: which types and sizes they accept and
// what a missing value gives.
#include "tav/registry.h"

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::RegistryStore;
using platform::RegValue;
using platform::StatusCode;
using testing::HasCode;

constexpr wchar_t kKey[] = L"Software\\Mirat\\Test";

class RegistryFunctionsTest : public testing::TempRootTest {
 protected:
  // Used directly to store or inspect exact types and bytes that the helpers would not produce.
  RegistryStore& user_ = RegistryStore::Of(platform::Hive::kCurrentUser);

  // Stores a value with exactly the given type and bytes.
  void Put(const std::wstring& name, uint32_t type, const Bytes& data) {
    ASSERT_THAT(user_.SetValue(kKey, name, type, data), HasCode(StatusCode::kOk));
  }
  // Gives nullopt on any failure, missing or otherwise, so callers check presence with one test.
  std::optional<RegValue> Stored(const std::wstring& key, const std::wstring& name) {
    RegValue value;
    if (!user_.GetValue(key, name, &value).ok()) return std::nullopt;
    return value;
  }
};

// Little-endian UTF-16 without a terminator; Terminated appends one NUL unit, two zero bytes.
Bytes Utf16(const std::wstring& text) { return platform::WideToUtf16Le(text); }
Bytes Terminated(const std::wstring& text) { return Utf16(text + L'\0'); }

TEST_F(RegistryFunctionsTest, ReadStringAcceptsOnlyShortEnoughRegSz) {
  const std::wstring k4095(4095, L'x');
  // Each astral character is two units, so astral_4095 is 1 + 2047 × 2 = 4095 units and
  // astral_4096 is 2048 × 2 = 4096.
  const std::wstring astral = L"\U0001F600";  // two UTF-16 units
  std::wstring astral_4095 = L"a";
  std::wstring astral_4096;
  for (int i = 0; i < 2047; ++i) astral_4095 += astral;
  for (int i = 0; i < 2048; ++i) astral_4096 += astral;
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
    std::wstring expected;
  };
  // Only REG_SZ is read. The limit is 4095 UTF-16 units, counted after a stored terminator is
  // dropped, and text stops at an embedded NUL. An odd trailing byte is ignored, so 5 bytes read
  // as "hi".
  const Case kCases[] = {
      {"plain", REG_SZ, Utf16(L"Hello"), L"Hello"},
      {"stored with terminator", REG_SZ, Terminated(L"Hello"), L"Hello"},
      {"embedded NUL ends the text", REG_SZ, Utf16(std::wstring(L"ab\0cd", 5)), L"ab"},
      {"non-ASCII", REG_SZ, Utf16(L"Grüße \U0001F600"), L"Grüße \U0001F600"},
      {"empty", REG_SZ, {}, L""},
      {"4095 characters", REG_SZ, Utf16(k4095), k4095},
      {"4095 characters and terminator", REG_SZ, Terminated(k4095), k4095},
      {"4096 characters", REG_SZ, Utf16(k4095 + L"x"), L""},
      {"4096 characters and terminator", REG_SZ, Terminated(k4095 + L"x"), L""},
      {"4095 UTF-16 units with surrogates", REG_SZ, Utf16(astral_4095), astral_4095},
      {"4096 UTF-16 units with surrogates", REG_SZ, Utf16(astral_4096), L""},
      {"short text, long data after NUL", REG_SZ, Terminated(L"a" + k4095 + L"x"), L""},
      {"odd byte count", REG_SZ, {'h', 0, 'i', 0, 'x'}, L"hi"},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, Utf16(L"%TEMP%"), L""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, Terminated(L"a"), L""},
      {"REG_BINARY", REG_BINARY, Utf16(L"Hello"), L""},
      {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}, L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Every case overwrites the same value, so each read sees only that case's type and bytes.
    Put(L"v", row.type, row.data);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), row.expected);
  }
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"missing"), L"");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\Missing", L"v"), L"");
  // The machine hive was never written, so the same key there reads as empty.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, L"v"), L"");
}

TEST_F(RegistryFunctionsTest, ReadStringIntoBufferNeedsRoomForTheTerminator) {
  struct Case {
    const char* name;
    std::optional<std::wstring> stored;
    size_t capacity;
    bool expected;
  };
  // Capacity counts wide characters including the terminator: "abc" needs 4. Empty text fails even
  // with room and leaves the buffer untouched.
  const Case kCases[] = {
      {"fits", L"abc", 10, true},
      {"fits exactly with terminator", L"abc", 4, true},
      {"no room for terminator", L"abc", 3, false},
      {"empty text", L"", 10, false},
      {"missing", std::nullopt, 10, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The delete fails when the key is already absent, so either result leaves a clean key for the
    // case.
    ASSERT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, kKey).ok() || !RegKeyExists(HKEY_CURRENT_USER, kKey).ok());
    if (row.stored) {
      ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", *row.stored));
    }
    wchar_t buffer[16];
    // Filled with '#' so a failed read shows it wrote nothing at all.
    std::wmemset(buffer, L'#', 16);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v", buffer, row.capacity), row.expected);
    if (row.expected) {
      EXPECT_EQ(std::wstring(buffer), *row.stored);
    } else {
      EXPECT_EQ(buffer[0], L'#');  // untouched
    }
  }
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey, L"v", nullptr, 10));
}

TEST_F(RegistryFunctionsTest, WriteStringStoresUtf16WithoutTerminator) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"text", L"Aé\U0001F600"));
  std::optional<RegValue> text = Stored(kKey, L"text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, REG_SZ);
  // The bytes are 'A', then é as E9 00, then U+1F600 as the surrogate pair D83D DE00 in
  // little-endian order. No terminator follows.
  EXPECT_EQ(text->data, (Bytes{'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));

  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"empty", L""));
  std::optional<RegValue> empty = Stored(kKey, L"empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->type, REG_SZ);
  // Empty text is still stored as a REG_SZ value, with no bytes.
  EXPECT_TRUE(empty->data.empty());
}

TEST_F(RegistryFunctionsTest, ReadNumberAcceptsDwordAndFourByteBinary) {
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
    std::optional<uint32_t> expected;
  };
  // Four bytes of REG_DWORD or REG_BINARY are read little-endian, so 78 56 34 12 gives 0x12345678.
  // Any other size or type fails, REG_QWORD included.
  const Case kCases[] = {
      {"REG_DWORD", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, 0x12345678u},
      {"REG_DWORD all ones", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
      {"4-byte REG_BINARY", REG_BINARY, {7, 0, 0, 0}, 7u},
      {"8-byte REG_BINARY", REG_BINARY, {7, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"3-byte REG_BINARY", REG_BINARY, {7, 0, 0}, std::nullopt},
      {"2-byte REG_DWORD", REG_DWORD, {7, 0}, std::nullopt},
      {"REG_QWORD", REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"REG_SZ of digits", REG_SZ, Utf16(L"12"), std::nullopt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    Put(L"n", row.type, row.data);
    uint32_t number = 99;
    EXPECT_EQ(RegReadNumber(HKEY_CURRENT_USER, kKey, L"n", number), row.expected.has_value());
    // On failure the output keeps its prior 99, so callers can preset a default.
    EXPECT_EQ(number, row.expected.value_or(99));  // untouched on failure
  }
  uint32_t number = 99;
  EXPECT_FALSE(RegReadNumber(HKEY_CURRENT_USER, kKey, L"missing", number));
  EXPECT_EQ(number, 99u);

  // Written as an unsigned DWORD, 0xFFFFFFFE reads back through the signed overload as -2, and is
  // stored as FE FF FF FF.
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kKey, L"signed", 0xFFFFFFFEu));
  int32_t signed_number = 0;
  EXPECT_TRUE(RegReadNumber(HKEY_CURRENT_USER, kKey, L"signed", signed_number));
  EXPECT_EQ(signed_number, -2);
  std::optional<RegValue> stored = Stored(kKey, L"signed");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_DWORD);
  EXPECT_EQ(stored->data, (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RegistryFunctionsTest, ReadBytesReportsTheSizeItNeeds) {
  Put(L"bin", REG_BINARY, {1, 2, 3, 4, 5});
  Put(L"text", REG_SZ, Utf16(L"abc"));
  struct Case {
    const char* name;
    const wchar_t* value;
    bool with_buffer;
    uint32_t size_in;
    bool expected;
    uint32_t size_out;
  };
  // A null buffer is a size query: it returns false but sets size to the stored 5 bytes, whatever
  // size held. A buffer too small also fails and reports 5. A value of another type or a missing
  // one reports 0.
  const Case kCases[] = {
      {"size query", L"bin", false, 0, false, 5},
      {"size query with a size", L"bin", false, 100, false, 5},
      {"large buffer", L"bin", true, 8, true, 5},
      {"exact buffer", L"bin", true, 5, true, 5},
      {"small buffer", L"bin", true, 4, false, 5},
      {"another type", L"text", true, 8, false, 0},
      {"missing", L"none", true, 8, false, 0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t size = row.size_in;
    EXPECT_EQ(RegReadBytes(HKEY_CURRENT_USER, kKey, row.value, row.with_buffer ? buffer : nullptr,
                           size),
              row.expected);
    EXPECT_EQ(size, row.size_out);
    if (row.expected) {
      // Only the stored bytes are copied; the sixth byte keeps its fill.
      EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{1, 2, 3, 4, 5, 0xEE}));
    } else {
      EXPECT_EQ(buffer[0], 0xEE);
    }
  }
}

TEST_F(RegistryFunctionsTest, WriteBytesOfNothingDoesNothing) {
  const uint8_t data[] = {9, 8, 7};
  // Writing zero bytes fails without creating the key.
  EXPECT_FALSE(RegWriteBytes(HKEY_CURRENT_USER, L"Software\\Zero", L"b", data, 0));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\Zero").ok());
  // Null data with a non-zero size fails the same way.
  EXPECT_FALSE(RegWriteBytes(HKEY_CURRENT_USER, L"Software\\Zero", L"b", nullptr, 3));

  ASSERT_TRUE(RegWriteBytes(HKEY_CURRENT_USER, kKey, L"b", data, 3));
  std::optional<RegValue> stored = Stored(kKey, L"b");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_BINARY);
  EXPECT_EQ(stored->data, (Bytes{9, 8, 7}));
}

TEST_F(RegistryFunctionsTest, DeleteValueCreatingMakesTheKeyDeleteValueExistingNever) {
  // The Existing variant never creates the key, even when the delete fails.
  EXPECT_FALSE(RegDeleteValueExisting(HKEY_CURRENT_USER, L"Software\\A", L"v"));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\A").ok());

  // The Creating variant leaves the key behind but still reports false, since no value was
  // removed.
  EXPECT_FALSE(RegDeleteValueCreating(HKEY_CURRENT_USER, L"Software\\A", L"v"));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\A").ok());

  for (auto remove : {&RegDeleteValueCreating, &RegDeleteValueExisting}) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, L"Software\\A", L"V", L"x"));
    // Key and value names match regardless of case: "software\\a" and "v" remove "Software\\A" and
    // "V". A second delete of the same value fails.
    EXPECT_TRUE(remove(HKEY_CURRENT_USER, L"software\\a", L"v"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\A", L"V"), L"");
    EXPECT_FALSE(remove(HKEY_CURRENT_USER, L"software\\a", L"v"));
  }
}

TEST_F(RegistryFunctionsTest, KeyHelpersEnumerateAndDelete) {
  std::vector<RegValueEntry> values{{L"stale", 0, {}}};
  WStringList keys{L"stale"};
  // On failure both lists are emptied, dropping their "stale" contents.
  EXPECT_FALSE(RegEnumValues(HKEY_CURRENT_USER, kKey, values).ok());
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(RegEnumSubkeys(HKEY_CURRENT_USER, kKey, keys).ok());
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, kKey).ok());

  ASSERT_TRUE(RegCreateKey(HKEY_CURRENT_USER, WStringEx(kKey) + L"\\Sub").ok());
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"s", L"text"));
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kKey, L"n", 5));
  Put(L"e", REG_EXPAND_SZ, Terminated(L"%X%"));
  ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, kKey, values).ok());
  // Values come back in the order they were written, and the subkey is not among them.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, L"s");
  EXPECT_EQ(values[0].Text(), L"text");
  EXPECT_EQ(values[1].type, REG_DWORD);
  // Text() gives nothing for a number, but it does read REG_EXPAND_SZ, dropping its terminator,
  // which RegReadString refuses.
  EXPECT_EQ(values[1].Text(), L"");
  EXPECT_EQ(values[2].Text(), L"%X%");
  ASSERT_TRUE(RegEnumSubkeys(HKEY_CURRENT_USER, kKey, keys).ok());
  EXPECT_EQ(keys, WStringList{L"Sub"});

  // Deleting a parent removes its whole subtree and leaves the grandparent.
  EXPECT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, L"Software\\Mirat").ok());
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kKey).ok());
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, L"Software").ok());
}

class ServerDataTest : public RegistryFunctionsTest {
 protected:
  const WStringEx product_ = L"Software\\Mirat\\Product";
  // Server data items are values of <product>\HUB\ServerData in the current user hive.
  const WStringEx data_key_ = product_ + L"\\HUB\\ServerData";
};

TEST_F(ServerDataTest, SetWritesReadsAndDeletes) {
  SetServerDataValue(product_, L"a", L"1");
  // Item names match regardless of case, and the item lands only in the current user hive.
  EXPECT_EQ(GetServerDataValue(product_, L"A"), L"1");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, data_key_, L"a"), L"1");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, data_key_, L"a"), L"");

  // An empty value deletes the item.
  SetServerDataValue(product_, L"a", L"");
  EXPECT_FALSE(RegDeleteValueExisting(HKEY_CURRENT_USER, data_key_, L"a"));  // already gone
  // Deleting an item that never was still leaves the key behind.
  SetServerDataValue(L"Software\\Other", L"x", L"");
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\Other\\HUB\\ServerData").ok());

  // An empty product or an empty item name writes nothing; no "HUB" key appears at the hive's
  // root.
  SetServerDataValue(L"", L"a", L"1");
  SetServerDataValue(product_, L"", L"1");
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"HUB").ok());
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, data_key_, L""), L"");
  EXPECT_EQ(GetServerDataValue(L"", L"a"), L"");
}

TEST_F(ServerDataTest, QueryJoinsItemsInEnumerationOrder) {
  // The query is empty both when the data key is missing and when it has no items.
  EXPECT_EQ(GetServerDataQuery(product_), L"");
  ASSERT_TRUE(RegCreateKey(HKEY_CURRENT_USER, data_key_).ok());
  EXPECT_EQ(GetServerDataQuery(product_), L"");

  SetServerDataValue(product_, L"b", L"2");
  SetServerDataValue(product_, L"a", L"1");
  // Rewriting an item keeps its place, so the query joins name=value pairs with "&" in first-write
  // order: "b=3&a=1".
  SetServerDataValue(product_, L"b", L"3");  // keeps its place
  EXPECT_EQ(GetServerDataQuery(product_), L"b=3&a=1");
  EXPECT_EQ(GetServerDataQuery(L""), L"");
}

TEST_F(ServerDataTest, QueryTakesOnlyTextAndStopsAtTheFirstItemTooLarge) {
  const std::wstring k2047(2047, L'v');
  struct Case {
    const char* name;
    std::wstring item_name;
    uint32_t type;
    Bytes data;
    std::wstring expected;  // the query with items "first" before and "last" after
  };
  // Only REG_SZ items join the query; other types are skipped. Names and values may be up to 2047
  // units, and binary data up to 4096 bytes may be skipped. Anything larger ends the query there,
  // dropping that item and "last".
  const Case kCases[] = {
      {"text", L"t", REG_SZ, Utf16(L"x"), L"first=1&t=x&last=2"},
      {"text with terminator", L"t", REG_SZ, Terminated(L"x"), L"first=1&t=x&last=2"},
      {"empty text", L"t", REG_SZ, {}, L"first=1&t=&last=2"},
      {"number skipped", L"t", REG_DWORD, {1, 0, 0, 0}, L"first=1&last=2"},
      {"expandable text skipped", L"t", REG_EXPAND_SZ, Utf16(L"x"), L"first=1&last=2"},
      {"value of 2047", L"t", REG_SZ, Utf16(k2047), L"first=1&t=" + k2047 + L"&last=2"},
      {"value of 2048", L"t", REG_SZ, Utf16(k2047 + L"v"), L"first=1"},
      {"name of 2047", k2047, REG_SZ, Utf16(L"x"), L"first=1&" + k2047 + L"=x&last=2"},
      {"name of 2048", k2047 + L"n", REG_SZ, Utf16(L"x"), L"first=1"},
      {"binary of 4096 bytes skipped", L"t", REG_BINARY, Bytes(4096, 1), L"first=1&last=2"},
      {"binary of 4097 bytes", L"t", REG_BINARY, Bytes(4097, 1), L"first=1"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each case starts from a product key deleted afresh; the result is ignored because the first
    // case finds nothing to delete.
    RegDeleteKeyTree(HKEY_CURRENT_USER, product_);
    SetServerDataValue(product_, L"first", L"1");
    ASSERT_THAT(user_.SetValue(data_key_, row.item_name, row.type, row.data), HasCode(StatusCode::kOk));
    SetServerDataValue(product_, L"last", L"2");
    EXPECT_EQ(GetServerDataQuery(product_), row.expected);
  }
}

}  // namespace
}  // namespace MRTTAV
