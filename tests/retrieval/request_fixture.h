// A product under a fresh TAV_ROOT for the request tests: its handle, its module
// folder with a small PE library, a fixed locale, and deterministic trackers.
#pragma once

#include <sys/utsname.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "framework/context/product_files.h"
#include "framework/context/tav_core.h"
#include "tav/registry.h"
#include "framework/retrieval/request_trackers.h"
#include "tests/platform/files/pe_builder.h"
#include "tests/support/temp_root.h"
#include "tests/support/text_printer.h"

namespace MRTTAV::testing {

inline constexpr wchar_t kProductKey[] = L"Software\\Acme\\Product";
inline constexpr wchar_t kSecondKey[] = L"Software\\Acme\\Second";

// A text scrambled with key 0: the hexadecimal bytes of its upper-case UTF-8
// form, which the caller gives.
inline std::wstring HexBytes(const std::string& upper) {
  std::wstring hex;
  const wchar_t* digits = L"0123456789ABCDEF";
  for (unsigned char byte : upper) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

inline std::wstring LowerHex(uint32_t number) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%x", number);
  return text;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class RequestTest : public TempRootTest {
 protected:
  // The module folder holds KVOClient.dll, a PE image with version 7.1.0.2; the
  // product's library "lib.so" is missing.
  void SetUp() override {
    std::filesystem::create_directories(root_.path() / "bin");
    kvo_image_ = PeImage(VersionResource(u"7.1.0.2"));
    WriteFileBytes(root_.path() / "bin" / "KVOClient.dll",
                   std::string(kvo_image_.begin(), kvo_image_.end()));
  }

  WStringEx Folder(const char* name) const { return (root_.path() / name).wstring() + L"/"; }
  std::wstring KvoChecksum() const {
    return LowerHex(ReferenceChecksum(kvo_image_, ChecksumFieldOffset()));
  }
  // The same in upper case, as narrow text, for the scrambled part.
  std::string KvoChecksumUpper() const {
    std::string upper;
    for (wchar_t c : KvoChecksum()) upper += static_cast<char>(c >= L'a' ? c - L'a' + L'A' : c);
    return upper;
  }

  TAVCorePtr CreateHandle(const WStringEx& key = kProductKey) {
    TAVCorePtr handle(CreateTAVPrivilegeCore(Folder("bin"), L"res.so", L"", L"lib.so", key,
                                             L"data.dta", L"product-id"));
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  // The executable the deterministic file trackers report.
  WStringEx ExecutablePath() const { return (root_.path() / "app" / "Inboxer").wstring(); }

  // Trackers for `handle` whose file tracker reports ExecutablePath() and
  // scrambles with key 0.
  RequestTrackers Trackers(CTAVPrivilegeCore* handle) {
    RequestTrackers trackers = CreateRequestTrackers(handle);
    const WStringEx executable = ExecutablePath();
    trackers.files = MakeTracker<CFileTracker>([executable] { return executable; },
                                               [] { return uint8_t{0}; });
    trackers.files->SetProductList(ProductFilesOf(handle));
    return trackers;
  }

  static void SetMachineText(const WStringEx& name, const WStringEx& text,
                             const WStringEx& key = kProductKey) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, name, text));
  }
  static void SetMachineNumber(const WStringEx& name, uint32_t number,
                               const WStringEx& key = kProductKey) {
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, key, name, number));
  }

  Bytes kvo_image_;
};

// "%d.%d.%d.2" of the running kernel, read independently of the code under test.
inline std::wstring RunningOsVersion() {
  struct utsname name = {};
  if (uname(&name) != 0) return std::wstring();
  int major = 0, minor = 0, patch = 0;
  const int read = std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
  if (read < 2) return std::wstring();
  if (read == 2) patch = 0;
  return std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(patch) +
         L".2";
}

}  // namespace MRTTAV::testing
