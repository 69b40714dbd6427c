// tavmsg list over 10,000 cached messages: the product opened as tavmsg opens it,
// the cache loaded, every message inspected (validity and visibility rule by rule,
// the do-not-display marks, the contexts, the display schedule of each push
// message) and the table written. Target: at most 150 ms.
//
//   BM_TavmsgList   one whole list: cache load, inspection, table
//
// Half the messages are popups whose schedules are stored (one committed
// evaluation each), every 50th is dismissed by the user, and each carries the
// conditions of a typical catalog.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/cache/xml_helpers.h"
#include "framework/schedules/push_choice.h"
#include "tav/message_inspector.h"
#include "tav/platform/files.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tools/common/product.h"
#include "tools/tavmsg/reports.h"

namespace {

using namespace MRTTAV;

constexpr int kMessages = 10000;
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\Bench";
const char* const kConditions[] = {
    "",
    "/productmanifest/licenseinfolist/licenseinfo[@language='en']",
    "/systeminfo[@online='true'] AND /productmanifest/licenseinfolist/licenseinfo",
    "/registry/regkey[@name='hkcu\\software\\mirat\\bench']/regval[@name='edition' and "
    "@value='pro']",
};

std::string MessagesXml() {
  std::string xml = "<messages>";
  for (int i = 0; i < kMessages; ++i) {
    const std::string id = "m" + std::to_string(i);
    xml += "<message id=\"" + id + "\" title=\"Message " + std::to_string(i) +
           "\" type=\"Info\" priority=\"" + std::to_string(i * 37 % 100) + "\"";
    if (i % 2 == 0) {
      xml += " pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\" "
             "pushdisplayscheduleinterval=\"3\"";
    }
    xml += std::string(" validity=\"") + kConditions[i % 4] + "\" visibility=\"" +
           kConditions[(i + 1) % 4] +
           "\" valid-from=\"1600000000\" valid-to=\"2600000000\"><contents>"
           "<content type=\"body\" localpath=\"" + id + "/body.htm\"/></contents>"
           "<contexts><context id=\"home\"/></contexts></message>";
  }
  return xml + "</messages>";
}

class Fixture {
 public:
  Fixture() {
    char pattern[] = "/tmp/tav-tavmsg-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("TAV_ROOT", root_.c_str(), 1);
    std::ofstream(root_ / "Inboxer.ini") << "registrykey=SOFTWARE\\Mirat\\Bench\nproductid=Bench\n";
    options_.ini_file = (root_ / "Inboxer.ini").wstring();
    options_.license = L"1111";
    options_.source = L"2222";
    options_.language = L"en";
    // The product's connectivity check goes to a closed loopback port.
    RegWriteString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mirat\\Bench", L"MessageServerURL",
                   L"http://127.0.0.1:9/servlet/MessageCenterServer");
    platform::StatusOr<tools::SystemPtr> opened = tools::OpenProduct(options_);
    if (!opened.ok()) return;
    system_ = std::move(opened).value();
    const std::filesystem::path cache(
        std::wstring(system_->GetMessageData()->GetMessagesFolder(true)));
    std::filesystem::create_directories(cache);
    const std::string xml = MessagesXml();
    std::ofstream(cache / "Messages.xml") << xml;
    // One committed evaluation of each popup's schedule: the first as the product
    // asks it, the others straight on the document (the product finds each message
    // by a walk of all 10,000 first, minutes for them all).
    system_->IsPushMessageScheduled(L"m0", true);
    XmlDocument document;
    document.LoadXmlUtf8(xml);
    const PushScheduleContext context{kProductKey};
    PushSchedules schedules(kProductKey);
    for (XmlNode message : document.SelectNodes(L"//messages/message[@pushdisplaytype='Popup']")) {
      if (message.GetAttribute(L"id") != L"m0") {
        IsPushMessageScheduled(message, context, true, nullptr, &schedules);
      }
    }
    for (int i = 0; i < kMessages; i += 50) system_->SetDoNotDisplay(L"m" + std::to_wstring(i));
  }
  ~Fixture() {
    system_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The product opened, and every popup's schedule stored where the product keeps it.
  bool ok() const {
    return system_ && RegReadString(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg\\m2",
                                    kLastLaunchCountValue) == L"1";
  }

  // One whole list, as tavmsg list does it after opening the product.
  size_t List() {
    tavmsg::ListReport report;
    if (!OpenInspectedCache(*system_, false, report.cache)) return 0;
    report.messages = InspectMessages(*system_, L"", L"");
    return tavmsg::ReportText(report, true).size() > 0 ? report.messages.size() : 0;
  }

 private:
  std::filesystem::path root_;
  tools::ProductIdentity options_;
  tools::SystemPtr system_;
};

void BM_TavmsgList(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.ok()) {
    state.SkipWithError("the product cannot be opened, or the schedules were not stored");
    return;
  }
  for (auto _ : state) {
    if (fixture.List() != kMessages) {
      state.SkipWithError("not every message was listed");
      break;
    }
  }
}
BENCHMARK(BM_TavmsgList)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

}  // namespace

BENCHMARK_MAIN();
