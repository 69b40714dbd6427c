/*
 * Chooses which push message to show by walking the candidates in the order given and asking each
 * one's display schedule whether it is due at startup. Each schedule lives under the product key's
 * msg subkey followed by the message id. SelectPushPopup first filters candidates by matching
 * their trigger to the phase; SelectPushBubble asks every candidate. Both stop at the first due
 * candidate and keep a verdict for each candidate looked at. One PushSchedules, read once from
 * both hives and shared by the whole walk, gives each schedule its stored values and mirrors what
 * that schedule writes.
 */
#include "framework/schedules/push_choice.h"

#include <optional>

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

// A backslash would nest the id's key under another key, and an empty id would make the key the
// msg key itself. The length is counted in UTF-16 code units (bytes halved), so a character
// outside the basic plane counts twice against kMaxKeyNameLength.
bool NamesOneKey(const WStringEx& id) {
  return !id.empty() && id.Find(L'\\') < 0 &&
         platform::WideToUtf16Le(id).size() / 2 <= platform::kMaxKeyNameLength;
}

WStringEx Attribute(XmlNode message, const wchar_t* name) {
  return WStringEx(message.GetAttribute(name)).Left(kAttributeBuffer);
}

// `asked` is set even for an id that cannot name a key; IsPushMessageScheduled then leaves
// `schedule` reset to its default, which is not due.
PushCandidateVerdict AskSchedule(XmlNode candidate, bool commit,
                                 const PushScheduleContext& context, PushSchedules& schedules) {
  PushCandidateVerdict verdict;
  verdict.id = candidate.GetAttribute(kIdAttribute);
  verdict.asked = true;
  IsPushMessageScheduled(candidate, context, commit, &verdict.schedule, &schedules);
  return verdict;
}

// Lowercases each character, so ids that differ only in case share one entry, as the registry's
// key names do.
std::wstring Folded(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) c = platform::ToLowerChar(c);
  return folded;
}

// The values of every subkey of `key` in `hive`; false when the hive could not be
// read (a missing key or hive holds no schedules: true).
bool ReadSubkeyValues(platform::Hive hive, const WStringEx& key,
                      std::vector<platform::RegSubkeyValues>* subkeys) {
  // A not-found status becomes an empty list, so a product with no schedules yet still counts as
  // read.
  const platform::Status status = platform::RegistryStore::Of(hive).ListSubkeyValues(key, subkeys);
  if (status.code() == platform::StatusCode::kNotFound) subkeys->clear();
  return status.ok() || status.code() == platform::StatusCode::kNotFound;
}

}  // namespace

WStringEx PushScheduleKey(const WStringEx& product_key, const WStringEx& message_id) {
  // An empty result tells IsPushMessageScheduled that there is no schedule to ask.
  if (!NamesOneKey(message_id)) return WStringEx();
  return product_key + kMsgSubkey + message_id;
}

PushSchedules::PushSchedules(const WStringEx& product_key) : product_key_(product_key) {
  // The key of the schedules, as PushScheduleKey names each one's.
  WStringEx msg_key = product_key + kMsgSubkey;
  // PushScheduleKey appends the id right after kMsgSubkey, so kMsgSubkey ends in a separator;
  // dropping the last character leaves the msg key itself.
  msg_key = msg_key.Left(msg_key.size() - 1);
  std::vector<platform::RegSubkeyValues> user;
  std::vector<platform::RegSubkeyValues> machine;
  // If either hive fails to read, read_ stays false and Of returns null, so each schedule asks the
  // registry itself instead of working from a partial picture.
  if (!ReadSubkeyValues(platform::Hive::kCurrentUser, msg_key, &user) ||
      !ReadSubkeyValues(platform::Hive::kLocalMachine, msg_key, &machine)) {
    return;
  }
  read_ = true;
  // A message stored in both hives gets one entry that holds both vectors. The values are moved
  // because the lists are not used again.
  for (platform::RegSubkeyValues& key : user) by_id_[Folded(key.name)].user = std::move(key.values);
  for (platform::RegSubkeyValues& key : machine) {
    by_id_[Folded(key.name)].machine = std::move(key.values);
  }
}

StoredScheduleValues* PushSchedules::Of(const WStringEx& message_id) {
  // operator[] below creates the entry on demand, so repeated calls for one id return the same
  // entry.
  if (!read_) return nullptr;
  // A message without stored values gets an empty entry: its schedule is installed
  // into it.
  return &by_id_[Folded(message_id)];
}

ScheduleBlob PushDefaultSchedule(XmlNode message) {
  // Any other type, including a missing attribute, selects the launch-count rule.
  const bool days = Attribute(message, kPushScheduleTypeAttribute).EqualsNoCase(kDaysScheduleType);
  const auto interval =
      static_cast<int16_t>(ReadDecimalInt64(Attribute(message, kPushScheduleIntervalAttribute)));
  // Event 1 is the same event that IsPushMessageScheduled asks IsDue about.
  return MakeScheduleRecord(1, days ? kEveryNDaysAtStartup : kEveryNLaunchesAtStartup, interval,
                            kLimitUnitCount, kNoLimit);
}

bool IsPushMessageScheduled(XmlNode message, const PushScheduleContext& context, bool commit,
                            ScheduleDecision* decision, PushSchedules* schedules) {
  // The reset comes first, so a refused id leaves a not-due default in the caller's decision.
  if (decision != nullptr) *decision = ScheduleDecision();
  const WStringEx id = message.GetAttribute(kIdAttribute);
  const WStringEx key = PushScheduleKey(context.product_key, id);
  if (key.empty()) {
    // The log shows at most kLoggedIdLength characters of the id but reports its full length.
    CTAVLogger::Log(WStringEx::Format(kUnkeyableIdLog, id.Left(kLoggedIdLength), id.size()), 0);
    return false;
  }
  WTAVScheduleDataIter schedule(context.clock);
  schedule.SetLookOnly(context.look_only);
  // Of returns null when the read-ahead failed, and the schedule then asks the registry.
  if (schedules != nullptr) schedule.UseStoredValues(schedules->Of(id));
  // An empty code makes the schedule, counter and start keys all equal to the message key, which
  // is what lets the read-ahead values stand in for the registry.
  schedule.Open(PushDefaultSchedule(message), key, L"");
  // The question is always about the startup phase, even when a popup is chosen at exit.
  return schedule.IsDue(1, kPhaseStartup, commit, decision);
}

PushChoice SelectPushPopup(const XmlNodeList& candidates, int phase, bool commit,
                           const PushScheduleContext& context, PushSchedules* read_ahead) {
  PushChoice choice;
  std::optional<PushSchedules> own;
  // The caller's read-ahead is used when given. Otherwise a local one is built here and lasts
  // until this call returns.
  PushSchedules& schedules = read_ahead != nullptr ? *read_ahead : own.emplace(context.product_key);
  for (XmlNode candidate : candidates) {
    const WStringEx trigger = Attribute(candidate, kPushPopupTriggerAttribute);
    // For any other phase value, no candidate is eligible.
    const bool eligible = (phase == kPhaseStartup && trigger.EqualsNoCase(kLaunchTrigger)) ||
                          (phase == kPhaseExit && trigger.EqualsNoCase(kExitTrigger));
    if (!eligible) {
      PushCandidateVerdict skipped;
      skipped.id = candidate.GetAttribute(kIdAttribute);
      skipped.trigger_matches = false;
      choice.walked.push_back(std::move(skipped));
      continue;
    }
    choice.walked.push_back(AskSchedule(candidate, commit, context, schedules));
    // Later candidates are neither asked nor committed once one is due.
    if (choice.walked.back().schedule.due) {
      choice.chosen = candidate;
      break;
    }
  }
  return choice;
}

PushChoice SelectPushBubble(const XmlNodeList& candidates, bool commit,
                            const PushScheduleContext& context, PushSchedules* read_ahead) {
  PushChoice choice;
  std::optional<PushSchedules> own;
  PushSchedules& schedules = read_ahead != nullptr ? *read_ahead : own.emplace(context.product_key);
  for (XmlNode candidate : candidates) {
    // Bubbles have no trigger filter, so every candidate is asked until one is due.
    choice.walked.push_back(AskSchedule(candidate, commit, context, schedules));
    if (choice.walked.back().schedule.due) {
      choice.chosen = candidate;
      break;
    }
  }
  return choice;
}

}  // namespace MRTTAV
