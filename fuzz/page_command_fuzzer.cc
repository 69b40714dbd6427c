// "tavcmd://" command URLs, as a page's navigation hands them in: any text must
// parse to a command of the table or to none, with lowercased parameter names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/presentation/page_command.h"
#include "tav/platform/text.h"

using namespace MRTTAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring url =
      platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  const TAVCommand command = ParseTAVCommand(url, L"file:///page.htm");
  if (command.id < kCmdNotCommand || command.id > kLastCommandId) abort();
  // A known id always has a name; a reserved gap of the table is never parsed.
  if (command.id >= 0 && GetCommandName(command.id).empty()) abort();
  for (const auto& [name, value] : command.parameters) {
    for (wchar_t c : name) {
      if (c >= L'A' && c <= L'Z') abort();  // names are compared lowercased
    }
  }
  return 0;
}
