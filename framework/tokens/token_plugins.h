// CTAVPlugIn: token values from plug-in libraries a product lists in the registry.
//
// Registry: under HKEY_LOCAL_MACHINE, product_key + "\TokenPlugIns" holds one REG_SZ
// per library. Every value whose name begins with "DllName", ignoring case
// (DllName, DllName2, dllnameX), names a library file relative to the module
// folder; other values are ignored. Libraries load in the values' enumeration
// order, at the first value request that reaches this provider, once.
//
// A library exports, both optionally, with narrow text in the locale's encoding:
//   int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count)
//     Sizing call with null buffers and both counts 0: sets the length of its name
//     list (without terminator) and the number of identifiers. Filling call with a
//     buffer of names_length + 1 characters and an array of count + 1 entries: fills
//     "name|name|..." and the identifiers, the i-th name having the i-th
//     identifier; 0 means failure.
//   int GetTokenValue(const char* product_code, int id, char* value, int* length)
//     `length` is the capacity of `value` without its terminator; the buffer has
//     length + 1 zero characters. Greater than 0 when the library answers `id`: it
//     sets `length` to the value's length and, when that fits, writes the value.
// The names join the token table (first come, first served: a name already there,
// fixed or from an earlier library, is logged and refused), so until the first
// request reaches this provider a plug-in name is no token.
//
// A library that breaks the contract cannot make the provider overrun anything:
// the name buffer is terminated after the filling call at the length the sizing
// call gave, names beyond the identifiers the sizing call counted are ignored, a
// value is cut to the length its sizing pass gave (and never exceeds the
// caller's buffer), and a length or count above kMaxValueLength, kMaxNamesLength
// or kMaxTokenIDs is taken as a failed allocation.
//
// Ownership: the provider owns its libraries and unloads them in load order when
// destroyed; the addresses it took from them are not used after that.
// Not thread-safe: a product context asks it from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/token_value_provider.h"
#include "framework/platform/process/shared_library.h"
#include "tav/wstring_ex.h"
#include "tav/text_limits.h"

namespace MRTTAV {

// The names of the exports of a plug-in library.
inline constexpr char kGetTokenIDsExport[] = "GetTokenIDs";
inline constexpr char kGetTokenValueExport[] = "GetTokenValue";

extern "C" {
using GetTokenIDsFunction = int (*)(char* names, unsigned* names_length, int* ids, unsigned* count);
using GetTokenValueFunction = int (*)(const char* product_code, int id, char* value, int* length);
}

class CTAVPlugIn : public WTokenValueProvider {
 public:
  // Longest value (characters) and name list a library may report; more is
  // treated as a failed allocation.
  static constexpr int kMaxValueLength = 1 << 20;
  static constexpr unsigned kMaxNamesLength = 1 << 20;
  static constexpr unsigned kMaxTokenIDs = 1 << 16;
  // A value name of more characters ends the walk over the registry values, as
  // the value-name buffer of 260 characters does on Windows.
  static constexpr size_t kMaxValueNameLength = kTextCapacity - 1;

  CTAVPlugIn() = default;
  // Unloads every library, in load order.
  ~CTAVPlugIn() override;

  // Keeps the three texts (the registry key becomes product_key + "\TokenPlugIns");
  // loads nothing; returns 1. `module_folder` ends with "/": library paths are the
  // folder and the file name joined as they are.
  int Initialize(const WStringEx& product_key, const WStringEx& module_folder,
                 const WStringEx& product_code);

  // Always true and never forwards: the value of the first library, in load
  // order, that answers `id`; otherwise `value` stays as it came.
  bool GetTokenValue(int id, WStringEx& value) override;

  // Loads the listed libraries; only the first call does anything, whatever its
  // outcome.
  void LoadPlugIns();
  // Loads the library module_folder + file_name and registers its names. A library
  // that loads stays loaded (and is asked for values) even when it registers
  // nothing. Nothing is reported on failure.
  void LoadPlugIn(const WStringEx& file_name);
  // One pass over the loaded libraries (loading them first when needed) until
  // one answers `id`. `length`: in, the capacity of `buffer` without terminator;
  // out, the length the answering library reported. With `buffer` (length + 1
  // characters), the answer is written there, cut to the capacity, terminated.
  // Returns the last library's result: greater than 0 when one answered, 0 when
  // no library was asked.
  int QueryPlugIns(const WStringEx& product_code, int id, wchar_t* buffer, int& length);

  const WStringEx& GetRegistryKey() const { return registry_key_; }
  const WStringEx& GetModuleFolder() const { return module_folder_; }
  const WStringEx& GetProductCode() const { return product_code_; }

 private:
  struct Library {
    platform::SharedLibrary library;
    GetTokenValueFunction get_token_value = nullptr;
  };

  void RegisterNames(GetTokenIDsFunction get_token_ids);

  std::vector<Library> libraries_;  // in load order
  WStringEx registry_key_;
  WStringEx module_folder_;
  WStringEx product_code_;
  bool loaded_ = false;
};

}  // namespace MRTTAV
