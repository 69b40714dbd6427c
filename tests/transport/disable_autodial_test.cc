// CDisableAutoDial: "EnableAutodial" is 0 while a guard lives and comes back after.
#include <gtest/gtest.h>

#include <optional>

#include "tav/registry.h"
#include "framework/transport/disable_autodial.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kValue[] = L"EnableAutodial";

// Returns nullopt when the value cannot be read as a number, so an absent value compares unequal
// to every number in EXPECT_EQ.
std::optional<uint32_t> Autodial() {
  uint32_t value = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, kKey, kValue, value)) return std::nullopt;
  return value;
}

class DisableAutoDialTest : public TempRootTest {};

TEST_F(DisableAutoDialTest, SwitchesOffWhileAliveAndRestoresAfter) {
  struct Case {
    const char* name;
    std::optional<uint32_t> before;
    std::optional<uint32_t> during;
  };
  const Case kCases[] = {
      {"on", 1u, 0u},
      {"another number", 7u, 0u},
      {"already off", 0u, 0u},
      {"missing stays missing", std::nullopt, std::nullopt},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Cleared first so each row starts from its own state, not from what the previous row's guard
    // restored.
    RegDeleteValueExisting(HKEY_CURRENT_USER, kKey, kValue);
    if (row.before) {
      ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kKey, kValue, *row.before));
    }
    {
      CDisableAutoDial guard;
      EXPECT_EQ(Autodial(), row.during);
    }
    // The guard's destructor has run here. The value must equal the earlier one, and an absent
    // value must stay absent.
    EXPECT_EQ(Autodial(), row.before);
  }
}

TEST_F(DisableAutoDialTest, AValueThatIsNoNumberIsLeftAlone) {
  // A string value, even one that reads "1", is neither set to 0 nor removed by the guard.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, kValue, L"1"));
  {
    CDisableAutoDial guard;
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, kValue), L"1");
  }
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, kValue), L"1");
}

}  // namespace
}  // namespace MRTTAV::testing
