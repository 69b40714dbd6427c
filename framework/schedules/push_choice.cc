#include "framework/schedules/push_choice.h"

#include "framework/names/response_xpaths.h"
#include "framework/base/decimal_text.h"
#include "tav/logger.h"
#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

// The attribute texts are read as into a buffer of 260 characters.
constexpr size_t kAttributeBuffer = 259;
// How much of a refused id the log shows.
constexpr size_t kLoggedIdLength = 64;

constexpr wchar_t kUnkeyableIdLog[] =
    L"Push schedule: the message id \"%s\" (%d characters) cannot name a registry key of its "
    L"own: the message is not scheduled";

bool NamesOneKey(const WStringEx& id) {
  return !id.empty() && id.Find(L'\\') < 0 &&
         platform::WideToUtf16Le(id).size() / 2 <= platform::kMaxKeyNameLength;
}

WStringEx Attribute(XmlNode message, const wchar_t* name) {
  return WStringEx(message.GetAttribute(name)).Left(kAttributeBuffer);
}

PushCandidateVerdict AskSchedule(XmlNode candidate, bool commit,
                                 const PushScheduleContext& context) {
  PushCandidateVerdict verdict;
  verdict.id = candidate.GetAttribute(kIdAttribute);
  verdict.asked = true;
  IsPushMessageScheduled(candidate, context, commit, &verdict.schedule);
  return verdict;
}

}  // namespace

WStringEx PushScheduleKey(const WStringEx& product_key, const WStringEx& message_id) {
  if (!NamesOneKey(message_id)) return WStringEx();
  return product_key + kMsgSubkey + message_id;
}

ScheduleBlob PushDefaultSchedule(XmlNode message) {
  const bool days = Attribute(message, kPushScheduleTypeAttribute).EqualsNoCase(kDaysScheduleType);
  const auto interval =
      static_cast<int16_t>(ReadDecimalInt64(Attribute(message, kPushScheduleIntervalAttribute)));
  return MakeScheduleRecord(1, days ? kEveryNDaysAtStartup : kEveryNLaunchesAtStartup, interval,
                            kLimitUnitCount, kNoLimit);
}

bool IsPushMessageScheduled(XmlNode message, const PushScheduleContext& context, bool commit,
                            ScheduleDecision* decision) {
  if (decision != nullptr) *decision = ScheduleDecision();
  const WStringEx id = message.GetAttribute(kIdAttribute);
  const WStringEx key = PushScheduleKey(context.product_key, id);
  if (key.empty()) {
    CTAVLogger::Log(WStringEx::Format(kUnkeyableIdLog, id.Left(kLoggedIdLength), id.size()), 0);
    return false;
  }
  WTAVScheduleDataIter schedule(context.clock);
  schedule.SetLookOnly(context.look_only);
  schedule.Open(PushDefaultSchedule(message), key, L"");
  return schedule.IsDue(1, kPhaseStartup, commit, decision);
}

PushChoice SelectPushPopup(const XmlNodeList& candidates, int phase, bool commit,
                           const PushScheduleContext& context) {
  PushChoice choice;
  for (XmlNode candidate : candidates) {
    const WStringEx trigger = Attribute(candidate, kPushPopupTriggerAttribute);
    const bool eligible = (phase == kPhaseStartup && trigger.EqualsNoCase(kLaunchTrigger)) ||
                          (phase == kPhaseExit && trigger.EqualsNoCase(kExitTrigger));
    if (!eligible) {
      PushCandidateVerdict skipped;
      skipped.id = candidate.GetAttribute(kIdAttribute);
      skipped.trigger_matches = false;
      choice.walked.push_back(std::move(skipped));
      continue;
    }
    choice.walked.push_back(AskSchedule(candidate, commit, context));
    if (choice.walked.back().schedule.due) {
      choice.chosen = candidate;
      break;
    }
  }
  return choice;
}

PushChoice SelectPushBubble(const XmlNodeList& candidates, bool commit,
                            const PushScheduleContext& context) {
  PushChoice choice;
  for (XmlNode candidate : candidates) {
    choice.walked.push_back(AskSchedule(candidate, commit, context));
    if (choice.walked.back().schedule.due) {
      choice.chosen = candidate;
      break;
    }
  }
  return choice;
}

}  // namespace MRTTAV
