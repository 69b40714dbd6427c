#include "framework/tokens/token_plugins.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "framework/tokens/token_table.h"
#include "tav/registry.h"
#include "tav/platform/text.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

constexpr char kNameSeparator = '|';

// Calls `visit(name, index)` for every name of a "|"-separated list; a run of
// separators counts as one, so no name is empty.
template <typename Visit>
void ForEachName(std::string_view list, Visit visit) {
  size_t index = 0;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(kNameSeparator, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) visit(list.substr(start, end - start), index++);
    start = end + 1;
  }
}

}  // namespace

CTAVPlugIn::~CTAVPlugIn() {
  // In load order, the order plug-ins have always been released in; a library's
  // teardown code may rely on it.
  for (Library& entry : libraries_) {
    entry.get_token_value = nullptr;
    entry.library.Close();
  }
}

int CTAVPlugIn::Initialize(const WStringEx& product_key, const WStringEx& module_folder,
                           const WStringEx& product_code) {
  registry_key_ = product_key + L"\\" + kTokenPlugInsSubkey;
  module_folder_ = module_folder;
  product_code_ = product_code;
  return 1;
}

bool CTAVPlugIn::GetTokenValue(int id, WStringEx& value) {
  try {
    int length = 0;
    QueryPlugIns(product_code_, id, nullptr, length);
    if (length <= 0 || length > kMaxValueLength) return true;
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    QueryPlugIns(product_code_, id, buffer.data(), length);
    value = WStringEx(buffer.c_str());
  } catch (const std::bad_alloc&) {
    // A value that does not fit in memory is no answer; the provider still answers.
  }
  return true;
}

void CTAVPlugIn::LoadPlugIns() {
  if (loaded_) return;
  loaded_ = true;
  if (registry_key_.empty()) return;
  std::vector<RegValueEntry> values;
  if (!RegEnumValues(HKEY_LOCAL_MACHINE, registry_key_, values).ok()) return;
  for (const RegValueEntry& entry : values) {
    if (entry.name.size() > kMaxValueNameLength) break;
    if (!entry.name.StartsWithNoCase(kTokenPlugInValuePrefix)) continue;
    const WStringEx file_name = RegReadString(HKEY_LOCAL_MACHINE, registry_key_, entry.name);
    if (!file_name.empty()) LoadPlugIn(file_name);
  }
}

void CTAVPlugIn::LoadPlugIn(const WStringEx& file_name) {
  Library entry;
  if (!entry.library.Load(module_folder_ + file_name)) return;
  entry.get_token_value = entry.library.FunctionNamed<GetTokenValueFunction>(kGetTokenValueExport);
  const auto get_token_ids = entry.library.FunctionNamed<GetTokenIDsFunction>(kGetTokenIDsExport);
  libraries_.push_back(std::move(entry));
  if (get_token_ids != nullptr) RegisterNames(get_token_ids);
}

void CTAVPlugIn::RegisterNames(GetTokenIDsFunction get_token_ids) {
  unsigned names_length = 0;
  unsigned count = 0;
  get_token_ids(nullptr, &names_length, nullptr, &count);
  if (names_length == 0 || count == 0) return;
  if (names_length > kMaxNamesLength || count > kMaxTokenIDs) return;
  std::string names;
  std::vector<int> ids;
  try {
    names.assign(names_length + 1, '\0');
    ids.assign(count + 1, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  unsigned filled_length = names_length;
  unsigned filled_count = count;
  if (get_token_ids(names.data(), &filled_length, ids.data(), &filled_count) == 0) return;
  // The list ends where the sizing call said, whatever the library wrote there.
  names[names_length] = '\0';
  ForEachName(std::string_view(names.c_str()), [&](std::string_view name, size_t index) {
    if (index < count) RegisterToken(platform::NarrowToWide(name), ids[index]);
  });
}

int CTAVPlugIn::QueryPlugIns(const WStringEx& product_code, int id, wchar_t* buffer, int& length) {
  LoadPlugIns();
  const size_t capacity = static_cast<size_t>(std::clamp(length, 0, kMaxValueLength));
  const std::string code = platform::WideToNarrow(product_code);
  int result = 0;
  for (Library& entry : libraries_) {
    if (entry.get_token_value == nullptr) continue;
    // The length a library that did not answer left behind is passed on, but the
    // buffer handed out is never larger than the provider allows.
    const int asked = std::clamp(length, 0, kMaxValueLength);
    std::string narrow(static_cast<size_t>(asked) + 1, '\0');
    length = asked;
    result = entry.get_token_value(code.c_str(), id, narrow.data(), &length);
    if (result <= 0) continue;
    if (buffer != nullptr) {
      narrow[asked] = '\0';
      const std::wstring wide = platform::NarrowToWide(narrow.c_str());
      // At most what the library reported and never more than the caller's buffer.
      const size_t reported = static_cast<size_t>(std::max(length, 0));
      const size_t copied = std::min({wide.size(), reported, capacity});
      std::copy_n(wide.begin(), copied, buffer);
      buffer[copied] = L'\0';
    }
    break;
  }
  return result;
}

}  // namespace MRTTAV
