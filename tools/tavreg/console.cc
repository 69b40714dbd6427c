/*
 * Console binds the input, output and error streams that a command uses, converting wide text to
 * the locale's narrow encoding on the way out. Confirm builds on Out and the input stream for
 * yes/no prompts. ReportStatus, ReportSuccess and ReportCanceled print the commands' closing line
 * and return their exit code, so a command can end with "return Report...".
 */
#include "tools/tavreg/console.h"

#include <istream>
#include <ostream>

#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tav/wstring_ex.h"
#include "tools/tavreg/tavreg_texts.h"

namespace MRTTAV::tavreg {

void Console::Out(const std::wstring& text) { out_ << platform::WideToNarrow(text); }

void Console::Err(const std::wstring& text) { err_ << platform::WideToNarrow(text); }

void Console::ErrRaw(const std::string& line) { err_ << line << '\n'; }

bool Console::Confirm(const std::wstring& question) {
  for (;;) {
    Out(question);
    // Without the flush the prompt could stay buffered while getline blocks waiting for input.
    out_.flush();
    std::string line;
    if (!std::getline(in_, line)) {
      Out(L"\n");
      return false;
    }
    // Trimming and lowering accept " Yes " or "N" as answers.
    const WStringEx answer = WStringEx(platform::NarrowToWide(line)).Trimmed().Lower();
    if (answer == L"y" || answer == L"yes") return true;
    if (answer == L"n" || answer == L"no") return false;
  }
}

int ReportStatus(Console& console, const platform::Status& status, platform::Hive hive) {
  switch (status.code()) {
    case platform::StatusCode::kOk:
      return 0;
    case platform::StatusCode::kNotFound:
      console.Err(std::wstring(kNotFound) + L"\n");
      break;
    case platform::StatusCode::kInvalidArgument:
      console.Err(std::wstring(kStoreRefused) + L"\n");
      break;
    // Every code other than kOk, kNotFound and kInvalidArgument lands here and names the hive's
    // database file.
    default:  // the database could not be used, however SQLite or the system said it
      console.Err(WStringEx::Format(kStoreUnavailable, platform::RegistryStore::Of(hive).DatabasePath()) +
                  L"\n");
      // When the permissions are the cause: which entry refuses, why, and the fix.
      for (const WStringEx& hint : RegWriteAccessHint(hive == platform::Hive::kLocalMachine
                                                          ? HKEY_LOCAL_MACHINE
                                                          : HKEY_CURRENT_USER)) {
        // Each hint line is prefixed so that it reads apart from the error line above it.
        console.Err(L"tavreg: " + hint + L"\n");
      }
      break;
  }
  return 1;
}

int ReportSuccess(Console& console) {
  console.Out(std::wstring(kSuccess) + L"\n");
  return 0;
}

int ReportCanceled(Console& console) {
  console.Out(std::wstring(kCanceled) + L"\n");
  return 1;
}

}  // namespace MRTTAV::tavreg
