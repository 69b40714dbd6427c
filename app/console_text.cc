/*
 * Writes lines of text to the ostream given at construction, converting each wide line to the
 * locale's narrow encoding and flushing after every write. PrintBanner and PrintUsage are built
 * only from WriteLine calls over the constant texts below, so their output follows the same
 * encoding and flushing rules.
 */
#include "app/console_text.h"

#include "tav/message_servers.h"
#include "tav/platform/text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kProgramTitle[] = L"Mirat Inboxer";
constexpr wchar_t kInboxerVersion[] = L"11.1";
constexpr wchar_t kQeldVersion[] = L"11.1";

// Printed in this order before the two example lines; an empty entry prints an empty line.
constexpr const wchar_t* kUsageBeforeExamples[] = {
    L"Inboxer - Utility to retrieve messages.",
    // One line, split only to fit the page.
    (L"Usage: Inboxer [-p] -c<license_id> -s<source_id> -l<language_id> [-r<url>|-t<servertype>] "
     L"[-d<destination folder>]"),
    L"-p : To download pre-loaded messages only.",
    L"     By default, all messages are retrieved.",
    L"",
    L"-r : To specify the server to pull from by passing server url",
    L"-t : To specify the server to pull from by passing server type:  production | staging",
    L"     By default, message are retrieved from production server",
    L"-d : To specify the destination folder",
    L"     By default, message are retrieved to all user's app data folder",
};
constexpr wchar_t kUrlExamplePrefix[] = L"Eg., Inboxer -p -c1111 -s2222 -len -r";
constexpr wchar_t kTypeExample[] = L"Eg., Inboxer -p -c1111 -s2222 -len -rproduction";

}  // namespace

// The flush follows every line, so each one reaches the stream before the next call.
void ConsoleText::WriteLine(std::wstring_view text) {
  out_ << platform::WideToNarrow(text) << '\n';
  out_.flush();
}

void ConsoleText::WriteRaw(std::string_view bytes) {
  out_ << bytes;
  out_.flush();
}

void PrintBanner(ConsoleText& console) {
  console.WriteLine(kProgramTitle);
  WStringEx version(L"Version ");
  version += kInboxerVersion;
  version += L" using QELD";
  version += kQeldVersion;
  console.WriteLine(version);
  console.WriteLine();
}

void PrintUsage(ConsoleText& console) {
  for (const wchar_t* line : kUsageBeforeExamples) console.WriteLine(line);
  // The URL example ends with whatever DefaultMessageServerUrl returns, so the usage follows that
  // value rather than a fixed text.
  console.WriteLine(WStringEx(kUrlExamplePrefix) + DefaultMessageServerUrl());
  console.WriteLine(kTypeExample);
}

}  // namespace MRTTAV
