// Direct registry access for the tracking tests: they arrange stored layouts and
// check what the trackers leave behind without going through the trackers.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tav/wstring_ex.h"
#include "tests/support/text_printer.h"

namespace MRTTAV::testing {

// The tracker key every test uses, below HKEY_CURRENT_USER.
inline constexpr wchar_t kTrackerKey[] = L"Software\\Mirat\\Product";

inline WStringEx UnderKey(const WStringEx& path) { return WStringEx(kTrackerKey) + L"\\" + path; }

// A REG_DWORD (or 4-byte binary) value below the tracker key; nothing when missing.
inline std::optional<uint32_t> NumberAt(const WStringEx& path, const WStringEx& name) {
  uint32_t number = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, UnderKey(path), name, number)) return std::nullopt;
  return number;
}

inline void SetNumberAt(const WStringEx& path, const WStringEx& name, uint32_t number) {
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, UnderKey(path), name, number));
}

inline void SetTextAt(const WStringEx& path, const WStringEx& name, const WStringEx& text) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, UnderKey(path), name, text));
}

// A REG_SZ value below the tracker key; nothing when it does not exist at all.
inline std::optional<WStringEx> TextAt(const WStringEx& path, const WStringEx& name) {
  std::vector<RegValueEntry> values;
  if (!RegEnumValues(HKEY_CURRENT_USER, UnderKey(path), values).ok()) return std::nullopt;
  for (const RegValueEntry& value : values) {
    if (value.name.EqualsNoCase(name)) return value.Text();
  }
  return std::nullopt;
}

inline bool KeyExistsAt(const WStringEx& path) {
  return RegKeyExists(HKEY_CURRENT_USER, UnderKey(path)).ok();
}

}  // namespace MRTTAV::testing
