// Message conditions at the scale of a message cache: IsValid over 1,000 stored
// messages with typical conditions, as the merge of a response asks it per stored
// message, and one full selection pass (IsValid and IsVisible) over the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tav/registry.h"
#include "tav/platform/xml_document.h"
#include "framework/conditions/msg_filter.h"

namespace {

using MRTTAV::CMsgFilter;
using MRTTAV::platform::xml::Document;
using MRTTAV::platform::xml::Node;

// The count of message elements built, and the per-iteration item count that SetItemsProcessed
// reports.
constexpr int kMessages = 1000;
// Every IsValid and IsVisibleAt call in both benchmarks gets this same instant, so each pass
// evaluates identical inputs.
constexpr int64_t kNow = 1700000000;

// The manifest and system info the conditions are evaluated against: for example, trialdaysleft is
// 12, which the third condition compares with 15.
constexpr wchar_t kProductManifest[] =
    L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  <licenseinfo licenseid=\"L1\" "
    L"sourceid=\"S1\" serialtype=\"2\" language=\"en\" status=\"1\"  totaldays=\"30\" "
    L"trialdaysleft=\"12\" launchcount=\"4\" totallaunchcount=\"40\" product=\"1\" "
    L"version=\"9.1\" >\n\t\t<servercookies>\n\t\t</servercookies>\n"
    L"\t<subscriptioninfo subscriptionid=\"\" />\n  </licenseinfo>\n  </licenseinfolist>\n"
    L" </productmanifest>";
constexpr wchar_t kSystemInfo[] =
    L"<systeminfo version=\"1\" online=\"true\" os_version=\"6.1.7601.2\" hwfpid=\"HW1\" "
    L"countrycode=\"US\" autoupdate=\"true\" />\n";

// The kinds of condition a catalog carries, in turn.
const wchar_t* const kValidity[] = {
    L"",
    L"/productmanifest/licenseinfolist/licenseinfo[@language='en']",
    L"/productmanifest/licenseinfolist/licenseinfo[@status='1' and @trialdaysleft < 15]",
    L"/productmanifest/licenseinfolist/licenseinfo[@version='8.0'] OR "
    L"/productmanifest/licenseinfolist/licenseinfo[@version='9.1']",
    L"/systeminfo[@countrycode='US'] AND "
    L"/productmanifest/licenseinfolist/licenseinfo[@product='1']",
};

// Message i gets validity kValidity[i % 5] and visibility kValidity[(i + 2) % 5]. For i = 3,
// validity is the OR condition and visibility is entry 0, the empty string.
Document BuildMessages(bool with_registry) {
  Document document;
  Node root = document.AppendChild(document.CreateElement(L"messages"));
  for (int i = 0; i < kMessages; ++i) {
    Node message = root.AppendChild(document.CreateElement(L"message"));
    message.SetAttribute(L"id", L"m" + std::to_wstring(i));
    std::wstring validity = kValidity[i % 5];
    // Because i % 10 == 0 implies i % 5 == 0, only messages that would have had the empty validity
    // get the registry condition instead. That is 100 of the 1,000, and their visibility is
    // unchanged.
    if (with_registry && i % 10 == 0) {
      validity =
          L"/registry/regkey[@name='hklm\\software\\vendor\\product']/regval[@name='edition' "
          L"and @value='pro']";
    }
    message.SetAttribute(L"validity", validity);
    message.SetAttribute(L"visibility", kValidity[(i + 2) % 5]);
    message.SetAttribute(L"valid-from", L"1600000000000");
    message.SetAttribute(L"valid-to", L"1800000000000");
  }
  return document;
}

class Fixture {
 public:
  // The temporary folder is made and TAV_ROOT points at it before the registry write, so the value
  // lands under this run's folder rather than elsewhere.
  explicit Fixture(bool with_registry) : messages_(BuildMessages(with_registry)) {
    char pattern[] = "/tmp/tav-condition-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("TAV_ROOT", root_.c_str(), 1);
    // The condition spells the key, value name and value in lower case; the value written here is
    // in mixed case.
    MRTTAV::RegWriteString(MRTTAV::HKEY_LOCAL_MACHINE, L"Software\\Vendor\\Product", L"Edition",
                           L"Pro");
    filter_.SetProductManifest(kProductManifest);
    filter_.SetSystemInfo(kSystemInfo);
    // Selected once, outside the timed loops, so an iteration times only the filter calls.
    nodes_ = messages_.SelectNodes(L"/messages/message");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  CMsgFilter filter_;
  Document messages_;
  MRTTAV::platform::xml::NodeList nodes_;
  std::string root_;
};

void BM_IsValid1000Messages(benchmark::State& state) {
  // Argument 0 or 1 chooses whether every tenth message carries the registry condition.
  Fixture fixture(state.range(0) != 0);
  for (auto _ : state) {
    int valid = 0;
    // The bool result adds 0 or 1 to the count.
    for (const Node& message : fixture.nodes_) valid += fixture.filter_.IsValid(message, kNow);
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_IsValid1000Messages)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("registry")
    ->Unit(benchmark::kMillisecond);

void BM_Selection1000Messages(benchmark::State& state) {
  Fixture fixture(false);
  for (auto _ : state) {
    int shown = 0;
    for (const Node& message : fixture.nodes_) {
      // The && short-circuits, so IsVisibleAt runs only for messages that IsValid accepts.
      shown += fixture.filter_.IsValid(message, kNow) && fixture.filter_.IsVisibleAt(message, kNow);
    }
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_Selection1000Messages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
