/*
 * Windows-style registry helpers on top of the platform's registry store: each HKEY root picks one
 * of two hives, values travel as a type with raw bytes, text as UTF-16LE and numbers as four
 * little-endian bytes. Every change passes through Noted, which reports failures caused by an
 * unusable database to the RegistryWriteWatch objects active on the calling thread. The
 * server-data functions keep name and value pairs under a fixed subkey of a product key and join
 * them into one query string.
 */
#include "tav/registry.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/registry_names.h"
#include "framework/base/registry_write_watch.h"

namespace MRTTAV {

namespace {

using platform::RegistryStore;
using platform::RegValue;
using platform::Status;

// Readers of server data hold names and values in buffers of 2048 characters.
constexpr size_t kServerDataMaxLength = 2047;
// GetServerDataQuery joins items as "a=1&b=2"; neither character is escaped in names or values.
constexpr wchar_t kServerDataItemSeparator = L'&';
constexpr wchar_t kServerDataNameSeparator = L'=';

// Every root other than HKEY_LOCAL_MACHINE maps to the current user's hive.
RegistryStore& Store(HKEY root) {
  return RegistryStore::Of(root == HKEY_LOCAL_MACHINE ? platform::Hive::kLocalMachine
                                                      : platform::Hive::kCurrentUser);
}

// Any failure of the store, a missing key as much as a missing value, becomes nullopt.
std::optional<RegValue> ReadValue(HKEY root, const WStringEx& key, const WStringEx& name) {
  RegValue value;
  if (!Store(root).GetValue(key, name, &value).ok()) return std::nullopt;
  return value;
}

// A change's result, noted for RegistryWriteWatch when the database was unusable.
Status Noted(Status result) {
  // Only unusable-hive results are counted; other failures still return false, but no watch sees
  // them.
  if (platform::IsUnusableHive(result)) registry_internal::NoteUnavailableWrite(result.message());
  return result;
}

bool WriteValue(HKEY root, const WStringEx& key, const WStringEx& name, uint32_t type,
                const std::vector<uint8_t>& data) {
  return Noted(Store(root).SetValue(key, name, type, data, /*create_key=*/true)).ok();
}

// Text data read the way a caller with a buffer of max_units + 1 UTF-16 units that it
// terminates itself reads it: data larger than the buffer does not fit, the text ends
// at the first NUL (so a stored terminator changes nothing), and a text of more than
// max_units units does not fit.
std::optional<WStringEx> TextInBuffer(const std::vector<uint8_t>& data, size_t max_units) {
  // Example with max_units 2: data of at most 6 bytes is read. "ab" followed by a NUL unit gives 2
  // units, while "abc" with no NUL gives 3 units and is refused. An odd last byte is ignored.
  if (data.size() > (max_units + 1) * 2) return std::nullopt;
  size_t units = 0;
  while (units < data.size() / 2 && (data[2 * units] != 0 || data[2 * units + 1] != 0)) ++units;
  if (units > max_units) return std::nullopt;
  return WStringEx(platform::Utf16LeToWide(data.data(), units * 2));
}

// Name length as Windows counts it, in UTF-16 units.
size_t Utf16Length(const std::wstring& text) {
  // Each character above 0xFFFF counts twice, as a surrogate pair does, so "a" followed by one
  // such character has length 3.
  return text.size() + std::count_if(text.begin(), text.end(),
                                     [](wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF; });
}

WStringEx ServerDataKey(const WStringEx& product_key) {
  return product_key + L"\\" + kServerDataSubkey;
}

}  // namespace

namespace {

// The innermost watch of this thread; each links to the one around it.
thread_local RegistryWriteWatch* t_innermost_watch = nullptr;

}  // namespace

// The innermost watch and every watch around it count the failure; each records the reason only
// for its own first failure.
void registry_internal::NoteUnavailableWrite(const std::string& reason) {
  for (RegistryWriteWatch* watch = t_innermost_watch; watch != nullptr; watch = watch->outer_) {
    if (watch->failures_++ == 0) watch->first_reason_ = reason;
  }
}

// The constructor pushes the watch onto this thread's chain and the destructor pops it by
// restoring outer_. Watches must therefore end in the reverse order of their creation, on the
// thread that made them.
RegistryWriteWatch::RegistryWriteWatch() : outer_(t_innermost_watch) { t_innermost_watch = this; }

RegistryWriteWatch::~RegistryWriteWatch() { t_innermost_watch = outer_; }

// Reads REG_SZ and REG_EXPAND_SZ up to the first NUL unit, without the length limit that
// RegStringOf applies; other types give empty text.
WStringEx RegValueEntry::Text() const {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return WStringEx();
  size_t units = 0;
  while (units < data.size() / 2 && (data[2 * units] != 0 || data[2 * units + 1] != 0)) ++units;
  return WStringEx(platform::Utf16LeToWide(data.data(), units * 2));
}

WStringEx RegReadString(HKEY root, const WStringEx& key, const WStringEx& name) {
  std::optional<RegValue> value = ReadValue(root, key, name);
  if (!value) return WStringEx();
  return RegStringOf(value->type, value->data);
}

// Only REG_SZ counts here, and text over kRegMaxTextLength units gives empty text, the same as a
// missing value.
WStringEx RegStringOf(uint32_t type, const std::vector<uint8_t>& data) {
  if (type != REG_SZ) return WStringEx();
  return TextInBuffer(data, kRegMaxTextLength).value_or(WStringEx());
}

bool RegReadString(HKEY root, const WStringEx& key, const WStringEx& name, wchar_t* buffer,
                   size_t capacity) {
  if (buffer == nullptr) return false;
  WStringEx text = RegReadString(root, key, name);
  // Empty text fails too, as does text of capacity units or more, since the terminator needs a
  // place: capacity 5 takes at most 4 characters. The buffer is left untouched on failure.
  if (text.empty() || text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  return true;
}

bool RegWriteString(HKEY root, const WStringEx& key, const WStringEx& name, const WStringEx& text) {
  return WriteValue(root, key, name, REG_SZ, platform::WideToUtf16Le(text));
}

// Accepts REG_DWORD or REG_BINARY data of exactly four bytes, read little-endian, so bytes 01 00
// 00 00 give 1; `out` is untouched on failure.
bool RegReadNumber(HKEY root, const WStringEx& key, const WStringEx& name, uint32_t& out) {
  std::optional<RegValue> value = ReadValue(root, key, name);
  // A REG_DWORD of another size is damaged data, not a number.
  if (!value || (value->type != REG_DWORD && value->type != REG_BINARY) ||
      value->data.size() != sizeof(uint32_t)) {
    return false;
  }
  const std::vector<uint8_t>& d = value->data;
  out = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
        static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  return true;
}

bool RegReadNumber(HKEY root, const WStringEx& key, const WStringEx& name, int32_t& out) {
  uint32_t number = 0;
  if (!RegReadNumber(root, key, name, number)) return false;
  out = static_cast<int32_t>(number);
  return true;
}

bool RegWriteNumber(HKEY root, const WStringEx& key, const WStringEx& name, uint32_t number) {
  // The least significant byte goes first: 0x12345678 is stored as 78 56 34 12, the order
  // RegReadNumber reads.
  std::vector<uint8_t> data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                               static_cast<uint8_t>(number >> 16),
                               static_cast<uint8_t>(number >> 24)};
  return WriteValue(root, key, name, REG_DWORD, data);
}

// `size` goes in as the buffer's capacity and comes out as the value's length even when the value
// does not fit, so a call with a null buffer asks for the length. A missing or non-binary value
// sets it to 0.
bool RegReadBytes(HKEY root, const WStringEx& key, const WStringEx& name, uint8_t* buffer,
                  uint32_t& size) {
  std::optional<RegValue> value = ReadValue(root, key, name);
  if (!value || value->type != REG_BINARY) {
    size = 0;
    return false;
  }
  auto needed = static_cast<uint32_t>(value->data.size());
  bool fits = buffer != nullptr && needed <= size;
  if (fits && needed > 0) std::memcpy(buffer, value->data.data(), needed);
  size = needed;
  return fits;
}

bool RegWriteBytes(HKEY root, const WStringEx& key, const WStringEx& name, const uint8_t* data,
                   uint32_t size) {
  if (size == 0 || data == nullptr) return false;
  return WriteValue(root, key, name, REG_BINARY, std::vector<uint8_t>(data, data + size));
}

// The key is created first, so the deletion works on an existing key; if creation fails, nothing
// is deleted.
bool RegDeleteValueCreating(HKEY root, const WStringEx& key, const WStringEx& name) {
  RegistryStore& store = Store(root);
  if (!Noted(store.CreateKey(key)).ok()) return false;
  return Noted(store.DeleteValue(key, name)).ok();
}

bool RegDeleteValueExisting(HKEY root, const WStringEx& key, const WStringEx& name) {
  return Noted(Store(root).DeleteValue(key, name)).ok();
}

Status RegKeyExists(HKEY root, const WStringEx& key) { return Store(root).KeyExists(key); }

Status RegCreateKey(HKEY root, const WStringEx& key) { return Noted(Store(root).CreateKey(key)); }

Status RegDeleteKeyTree(HKEY root, const WStringEx& key) {
  return Noted(Store(root).DeleteKeyTree(key));
}

Status RegEnumValues(HKEY root, const WStringEx& key, std::vector<RegValueEntry>& out) {
  // `out` is cleared first, so it is empty whenever listing fails.
  out.clear();
  std::vector<RegValue> values;
  if (Status listed = Store(root).ListValues(key, &values); !listed.ok()) return listed;
  out.reserve(values.size());
  for (RegValue& value : values) {
    out.push_back(RegValueEntry{WStringEx(std::move(value.name)), value.type,
                                std::move(value.data)});
  }
  return Status();
}

Status RegEnumSubkeys(HKEY root, const WStringEx& key, WStringList& out) {
  out.clear();
  std::vector<std::wstring> names;
  if (Status listed = Store(root).ListSubkeys(key, &names); !listed.ok()) return listed;
  out.assign(names.begin(), names.end());
  return Status();
}

void SetServerDataValue(const WStringEx& product_key, const WStringEx& name,
                        const WStringEx& value) {
  if (product_key.empty() || name.empty()) return;
  // An empty value removes the name instead of storing empty text; the result is dropped.
  if (value.empty()) {
    RegDeleteValueCreating(HKEY_CURRENT_USER, ServerDataKey(product_key), name);
  } else {
    RegWriteString(HKEY_CURRENT_USER, ServerDataKey(product_key), name, value);
  }
}

WStringEx GetServerDataValue(const WStringEx& product_key, const WStringEx& name) {
  if (product_key.empty()) return WStringEx();
  // The read goes through RegReadString, so only REG_SZ text within kRegMaxTextLength comes back.
  return RegReadString(HKEY_CURRENT_USER, ServerDataKey(product_key), name);
}

WStringEx GetServerDataQuery(const WStringEx& product_key) {
  WStringEx query;
  std::vector<RegValueEntry> items;
  if (product_key.empty() ||
      !RegEnumValues(HKEY_CURRENT_USER, ServerDataKey(product_key), items).ok()) {
    return query;
  }
  // Items keep the store's listing order. An oversized item ends the query but keeps the items
  // before it, and non-text items are skipped.
  for (const RegValueEntry& item : items) {
    // An item too large for the buffers ends the enumeration, whatever its type.
    if (Utf16Length(item.name) > kServerDataMaxLength ||
        item.data.size() > (kServerDataMaxLength + 1) * 2) {
      break;
    }
    if (item.type != REG_SZ) continue;
    std::optional<WStringEx> text = TextInBuffer(item.data, kServerDataMaxLength);
    // The size test above already bounds the data, so this fails only for text with more than 2047
    // units before its first NUL.
    if (!text) break;
    if (!query.empty()) query += kServerDataItemSeparator;
    query += item.name;
    query += kServerDataNameSeparator;
    query += *text;
  }
  return query;
}

}  // namespace MRTTAV
