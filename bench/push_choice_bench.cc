// Choosing the push message at product launch among 1,000 stored popup messages
// with conditions, as the facade does it: the filtered candidates (conditions,
// do-not-display marks, priority order, copies) and the walk to the first due
// schedule; and the schedule check of one message. Targets: the choice at most
// 5 ms whether or not a schedule is due, one schedule check at most 50 µs, so
// that a product's start does not wait on us.
//
//   BM_ChoosePushPopup         filter 1,000 messages and walk to the first due popup
//                              (the product's first launch: every schedule is new)
//   BM_ChoosePushPopupNoneDue  the same when no schedule is due: every launch popup
//                              (500) has its schedule read (the worst case)
//   BM_PushScheduleCheck/0|1   one message's schedule, looking (0) or committing (1)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/retrieval/msg_xml_handler.h"
#include "framework/schedules/push_choice.h"
#include "tav/registry.h"

namespace {

using namespace MRTTAV;

constexpr int kMessages = 1000;
constexpr wchar_t kProductKey[] = L"Software\\Mirat\\Bench";

constexpr wchar_t kProductManifest[] =
    L"<productmanifest version=\"1\"><licenseinfolist><licenseinfo licenseid=\"L1\" "
    L"sourceid=\"S1\" language=\"en\" status=\"1\" trialdaysleft=\"12\" product=\"1\" "
    L"version=\"9.1\"/></licenseinfolist></productmanifest>";
constexpr wchar_t kSystemInfo[] = L"<systeminfo version=\"1\" online=\"true\" countrycode=\"US\"/>";

const char* const kConditions[] = {
    "",
    "/productmanifest/licenseinfolist/licenseinfo[@language='en']",
    "/productmanifest/licenseinfolist/licenseinfo[@status='1' and @trialdaysleft &lt; 15]",
    "/productmanifest/licenseinfolist/licenseinfo[@version='8.0'] OR "
    "/productmanifest/licenseinfolist/licenseinfo[@version='9.1']",
    "/systeminfo[@countrycode='US'] AND /productmanifest/licenseinfolist/licenseinfo[@product='1']",
};

// 1,000 popups: half at launch, half at exit, priorities spread over 0..99, every
// 50th dismissed by the user, each with the conditions of a typical catalog and
// its contents. `interval` is every popup's schedule interval in launches.
std::string MessagesXml(int interval) {
  std::string xml = "<messages>";
  for (int i = 0; i < kMessages; ++i) {
    xml += "<message id=\"m" + std::to_string(i) + "\" title=\"Message " + std::to_string(i) +
           "\" type=\"Info\" pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"" +
           (i % 2 == 0 ? "launch" : "exit") + "\" priority=\"" + std::to_string(i * 37 % 100) +
           "\" pushdisplayscheduleinterval=\"" + std::to_string(interval) + "\" validity=\"" +
           kConditions[i % 5] + "\" visibility=\"" + kConditions[(i + 2) % 5] +
           "\" valid-from=\"1600000000\" valid-to=\"2600000000\"><contents>"
           "<content type=\"body\" localpath=\"m" +
           std::to_string(i) +
           "/body.htm\" width=\"400\" height=\"300\"/><content type=\"detail\" localpath=\"m" +
           std::to_string(i) +
           "/detail.htm\"/></contents><contexts><context id=\"home\"/>"
           "</contexts></message>";
  }
  return xml + "</messages>";
}

class Fixture {
 public:
  explicit Fixture(int interval) {
    char pattern[] = "/tmp/tav-push-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("TAV_ROOT", root_.c_str(), 1);
    std::ofstream(root_ / "Messages.xml") << MessagesXml(interval);
    handler_.SetFolder(root_.wstring());
    handler_.LoadDocument();
    handler_.SetProductManifest(kProductManifest);
    handler_.SetSystemInfo(kSystemInfo);
    for (int i = 0; i < kMessages; i += 50) {
      RegWriteString(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg\\m" + std::to_wstring(i),
                     L"DNDFlag", L"1");
    }
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // One committed evaluation of every candidate's schedule.
  void CommitEveryCandidate() {
    for (XmlNode candidate : handler_.GetPushCandidates(kPushDisplayPopup, kProductKey)) {
      IsPushMessageScheduled(candidate, {kProductKey}, true);
    }
  }

  // As the message data chooses (CMessageQueries::ChoosePushMessage), without its lock.
  PushChoice Choose() {
    PushSchedules schedules(kProductKey);
    const XmlNodeList candidates =
        handler_.GetPushCandidates(kPushDisplayPopup, kProductKey, nullptr, &schedules);
    PushChoice choice = SelectPushPopup(candidates, kPhaseStartup, false, {kProductKey}, &schedules);
    if (choice.chosen) {
      choice.candidates =
          CMsgXMLHandler::CopyMessages(XmlNodeList(std::vector<XmlNode>{choice.chosen}));
      choice.chosen = choice.candidates.Item(0);
    }
    return choice;
  }

 private:
  std::filesystem::path root_;
  CMsgXMLHandler handler_;
};

void BM_ChoosePushPopup(benchmark::State& state) {
  Fixture fixture(1);
  for (auto _ : state) {
    PushChoice choice = fixture.Choose();
    if (!choice.chosen) state.SkipWithError("no popup chosen");
    benchmark::DoNotOptimize(choice);
  }
}
BENCHMARK(BM_ChoosePushPopup)->Unit(benchmark::kMillisecond);

void BM_ChoosePushPopupNoneDue(benchmark::State& state) {
  Fixture fixture(3);
  fixture.CommitEveryCandidate();  // every schedule at 1 of 3 launches: none due
  for (auto _ : state) {
    PushChoice choice = fixture.Choose();
    if (choice.chosen) state.SkipWithError("a popup was due");
    benchmark::DoNotOptimize(choice);
  }
}
BENCHMARK(BM_ChoosePushPopupNoneDue)->Unit(benchmark::kMillisecond);

void BM_PushScheduleCheck(benchmark::State& state) {
  char pattern[] = "/tmp/tav-push-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  setenv("TAV_ROOT", root.c_str(), 1);
  XmlDocument document;
  document.LoadXmlUtf8(
      "<messages><message id=\"m1\" pushdisplaytype=\"Popup\" pushdisplayscheduleinterval=\"3\"/>"
      "</messages>");
  const XmlNode message = document.SelectSingleNode(L"/messages/message");
  // A stored two-record schedule, past its delay.
  const PushScheduleContext context{kProductKey};
  WTAVScheduleDataIter schedule;
  schedule.Open(MakeScheduleBlob({{1, kDelay, -1, 1, kLimitUnitCount},
                                  {1, kEveryNLaunchesAtStartup, 3, kNoLimit, 0}}),
                PushScheduleKey(kProductKey, L"m1"), L"");
  IsPushMessageScheduled(message, context, true);
  IsPushMessageScheduled(message, context, true);
  const bool commit = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsPushMessageScheduled(message, context, commit));
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_PushScheduleCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
