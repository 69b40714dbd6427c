// The usage texts of tavreg's operations.
#include "tools/tavreg/command_line.h"

namespace MRTTAV::tavreg {
namespace {

// Printed for Operation::kNone and for any Operation value the switch in UsageText does not list,
// since only the listed cases return early.
constexpr wchar_t kOverview[] =
    L"TAVREG operation [parameter list]\n"
    L"\n"
    L"  operation  QUERY | ADD | DELETE | EXPORT | IMPORT\n"
    L"\n"
    L"Return code: 0 - successful, 1 - failed.\n"
    L"For help on an operation type: tavreg operation /?  (or -h, --help)\n"
    L"\n"
    L"Examples (quote a key: a shell takes the backslashes out of a bare one):\n"
    L"  tavreg add \"HKCU\\Software\\Mirat\" /v Count /t REG_DWORD /d 5 /f\n"
    L"  tavreg query \"HKCU\\Software\\Mirat\" /s\n"
    L"  tavreg export \"HKCU\\Software\\Mirat\" mirat.reg /y\n";

// Written once and spliced into each operation's text at its "%KEY%" marker by WithKeyHelp, so
// every text that takes a KEY describes it the same way.
constexpr wchar_t kKeyHelp[] =
    L"  KEY        ROOT\\SubKey, ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER;\n"
    L"             quoted in a shell: \"HKCU\\Software\\Mirat\"\n";

// "%KEY%" is a plain marker for WithKeyHelp, not a printf directive; it is replaced by the whole
// of kKeyHelp, lines and indentation included.
constexpr wchar_t kQuery[] =
    L"TAVREG QUERY KEY [/v NAME | /ve] [/s] [/se SEPARATOR]\n"
    L"\n"
    L"%KEY%"
    L"  /v NAME    query the value NAME\n"
    L"  /ve        query the default value (Default)\n"
    L"  /s         query the key and all its subkeys\n"
    L"  /se SEP    one character that separates REG_MULTI_SZ items (default \\0)\n";

constexpr wchar_t kAdd[] =
    L"TAVREG ADD KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    L"\n"
    L"%KEY%"
    L"  /v NAME    the value to add\n"
    L"  /ve        the default value (Default)\n"
    L"  /t TYPE    REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
    L"  /s SEP     one character that separates REG_MULTI_SZ items in DATA (default \\0)\n"
    L"  /d DATA    the data; numbers in decimal or 0x hexadecimal, REG_BINARY in hexadecimal\n"
    L"             digits; without /d the value is empty (numbers: 0)\n"
    L"  /f         overwrite an existing value without asking\n"
    L"Without /v or /ve only the key is created.\n";

constexpr wchar_t kDelete[] =
    L"TAVREG DELETE KEY [/v NAME | /ve | /va] [/f]\n"
    L"\n"
    L"%KEY%"
    L"  /v NAME    delete the value NAME\n"
    L"  /ve        delete the default value (Default)\n"
    L"  /va        delete every value of the key (its subkeys stay)\n"
    L"  /f         delete without asking\n"
    L"Without /v, /ve or /va the key and everything below it are deleted.\n";

constexpr wchar_t kExport[] =
    L"TAVREG EXPORT KEY FILE [/y]\n"
    L"\n"
    L"%KEY%"
    L"  FILE       the .reg file to write (UTF-16LE, as Windows writes it)\n"
    L"  /y         overwrite an existing file without asking\n";

// Has no KEY parameter and no marker, so UsageText returns it without passing it through
// WithKeyHelp.
constexpr wchar_t kImport[] =
    L"TAVREG IMPORT FILE\n"
    L"\n"
    L"  FILE       a .reg file (\"Windows Registry Editor Version 5.00\" or \"REGEDIT4\")\n"
    L"             in UTF-16LE with a byte-order mark or in UTF-8; nothing is changed\n"
    L"             unless the whole file is valid\n";

// Takes the text by value so the constant becomes an editable copy. Only the first "%KEY%" is
// replaced; a text without one comes back unchanged.
std::wstring WithKeyHelp(std::wstring text) {
  const std::wstring marker = L"%KEY%";
  const size_t at = text.find(marker);
  if (at != std::wstring::npos) text.replace(at, marker.size(), kKeyHelp);
  return text;
}

}  // namespace

// Chooses the help text for one operation and fills in the KEY description where the text asks for
// it. Anything that is no known operation gets the general overview.
std::wstring UsageText(Operation operation) {
  switch (operation) {
    case Operation::kQuery:
      return WithKeyHelp(kQuery);
    case Operation::kAdd:
      return WithKeyHelp(kAdd);
    case Operation::kDelete:
      return WithKeyHelp(kDelete);
    case Operation::kExport:
      return WithKeyHelp(kExport);
    case Operation::kImport:
      return kImport;
    case Operation::kNone:
      break;
  }
  // Reached by kNone, which breaks out of the switch, and by any value outside the listed cases.
  return kOverview;
}

}  // namespace MRTTAV::tavreg
