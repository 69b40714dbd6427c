// A product context under a fresh TAV_ROOT: its product key, registry values and
// the folders the context derives from the root.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/context/tav_core_base.h"
#include "tav/registry.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

inline constexpr wchar_t kProductKey[] = L"Software\\Acme\\Product";

class ContextTest : public TempRootTest {
 protected:
  // A REG_SZ under the product key in HKEY_LOCAL_MACHINE.
  static void SetMachineText(const wchar_t* name, const WStringEx& text,
                             const WStringEx& key = kProductKey) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, name, text));
  }
  static void SetUserNumber(const wchar_t* name, uint32_t number,
                            const WStringEx& key = kProductKey) {
    ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, key, name, number));
  }
  static bool ReadUserNumber(const wchar_t* name, int32_t& number,
                             const WStringEx& key = kProductKey) {
    return RegReadNumber(HKEY_CURRENT_USER, key, name, number);
  }

  WStringEx Folder(const char* name) const { return (root_.path() / name).wstring(); }
  WStringEx User(const wchar_t* rest) const { return Folder("user") + rest; }
  WStringEx Common(const wchar_t* rest) const { return Folder("common") + rest; }

  // A context initialized with the product key and the module folder <root>/bin;
  // `license` is what a host product would have set first.
  std::unique_ptr<WTAVCoreBase> MakeCore(const WStringEx& license = WStringEx(),
                                         const WStringEx& key = kProductKey) {
    auto core = std::make_unique<WTAVCoreBase>();
    core->SetLicense(license);
    EXPECT_EQ(core->Initialize(Folder("bin"), L"res.so", L"", L"lib.so", key, L"data.dta",
                               L"product-id"),
              1);
    return core;
  }
};

}  // namespace MRTTAV::testing
