// The token scan over templates and values that come from outside (registry,
// command line, server): the first line of the input is the template, each further
// line the value of one token of the table in turn, so values bring tokens back,
// answer each other and stand in for markup. Both modes, plain and XML.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"
#include "tav/platform/text.h"
#include "tav/token_value_provider.h"

namespace {

using namespace MRTTAV;

class LineProvider : public WTokenValueProvider {
 public:
  bool GetTokenValue(int id, WStringEx& value) override {
    const auto found = values_.find(id);
    if (found == values_.end()) return false;
    value = found->second;
    return true;
  }
  std::map<int, WStringEx> values_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  LineProvider provider;
  size_t line_end = text.find(L'\n');
  const WStringEx templ(text.substr(0, line_end));
  // The fixed names take the ids 1 and up (token_table.h); each line feeds the next.
  for (int id = 1; line_end != std::wstring::npos; ++id) {
    const size_t start = line_end + 1;
    line_end = text.find(L'\n', start);
    provider.values_[id] = WStringEx(text.substr(start, line_end == std::wstring::npos ? std::wstring::npos : line_end - start));
  }
  WTokenReplacer replacer(&provider);
  replacer.ReplaceTokens(templ);
  replacer.ReplaceTokensInXml(templ);
  return 0;
}
