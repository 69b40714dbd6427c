/*
 * Builds read-only reports of the message engine: each message's filter verdicts with their rule
 * traces, the push popup and bubble choice, one condition's evaluation, and the state of pending
 * download jobs. Every entry point reaches the CMessageData behind the messaging system through
 * DataOf. It returns an empty or default result when there is no data or no main core. Document
 * work runs inside the message cache's WithHandler under GuardedCall, so a failure yields the
 * fallback. OpenInspectedCache points the handler at a folder and loads its document.
 * InspectMessages and InspectMessage then read whatever document the handler holds, and give their
 * empty result when it holds none.
 */
#include "tav/message_inspector.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "framework/conditions/message_contexts.h"
#include "framework/context/core_constants.h"
#include "framework/context/tav_core_base.h"
#include "framework/jobs/dlx_params.h"
#include "framework/jobs/job_names.h"
#include "framework/messaging/message_inspector_source.h"
#include "framework/messaging/messaging_system.h"
#include "framework/names/response_xpaths.h"
#include "framework/base/guarded_call.h"
#include "framework/retrieval/message_data.h"
#include "tav/download_jobs.h"
#include "tav/platform/clock.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

// These names label the two rules that Inspect appends after the filter's own rule traces.
constexpr wchar_t kDoNotDisplayRule[] = L"do-not-display";
constexpr wchar_t kContextsRule[] = L"contexts";

// The display types by the name the cache queries select them by.
int PushDisplayType(XmlNode message) {
  const std::wstring name = message.GetAttribute(kPushDisplayTypeAttribute);
  static constexpr const wchar_t* kNames[] = {L"None", L"Bubble", L"Popup", L"Custom"};
  for (int type = 0; type < static_cast<int>(std::size(kNames)); ++type) {
    if (name == kNames[type]) return type;
  }
  return kPushDisplayNone;
}

// The framework's message-data object behind `system`; null for a messaging
// system that is not the framework's, or before Init.
CMessageData* DataOf(IMessagingSystem& system) {
  IMessageInspectorSource* source = system.GetInspectorSource();
  return source != nullptr ? source->GetInspectedData() : nullptr;
}

// Any value not listed, including kProductManifest, falls through to "ProductManifest".
const wchar_t* DocumentName(ConditionDocument document) {
  switch (document) {
    case ConditionDocument::kRegistry:
      return L"registry";
    case ConditionDocument::kSystemInfo:
      return L"systeminfo";
    case ConditionDocument::kUserInfo:
      return L"userinfo";
    case ConditionDocument::kFileInfoManifest:
      return L"fileinfomanifest";
    case ConditionDocument::kProductManifest:
      break;
  }
  return L"ProductManifest";
}

// Converts the traces in order, one inspected atom per traced atom.
std::vector<InspectedAtom> Atoms(const std::vector<ConditionAtomTrace>& traced) {
  std::vector<InspectedAtom> atoms;
  atoms.reserve(traced.size());
  for (const ConditionAtomTrace& atom : traced) {
    atoms.push_back({atom.atom, DocumentName(atom.document), atom.value, atom.read});
  }
  return atoms;
}

// `asked` is always set here. deciding_record is filled only when record_index lies within the
// records. next_launch and next_time are filled only when the decision names a deciding record.
// The counters are copied in every case.
InspectedSchedule Schedule(const ScheduleDecision& decision, const WStringEx& key) {
  InspectedSchedule schedule;
  schedule.asked = true;
  schedule.due = decision.due;
  schedule.reason = ScheduleReasonText(decision.reason);
  schedule.key = key;
  for (const ScheduleRecord& record : decision.records) {
    schedule.records.push_back(
        {record.event, record.kind, record.interval, record.limit, record.limit_unit});
  }
  if (decision.record) {
    if (decision.record_index < decision.records.size()) {
      schedule.deciding_record = decision.record_index;
    }
    const ScheduleNextDue next = NextDueOf(*decision.record, decision.counters, decision.reason);
    schedule.next_launch = next.launch_count;
    schedule.next_time = next.time;
  }
  schedule.launch_count = decision.counters.launch_count;
  schedule.last_launch_time = decision.counters.last_launch_time;
  schedule.start_date = decision.counters.start_date;
  return schedule;
}

// What every message of one inspection shares.
struct Inspection {
  CMsgFilter& filter;
  const DoNotDisplayMarks& marks;
  WStringList wanted;
  WStringEx product_key;
  int64_t now;
  // The product's push schedules read ahead, for an inspection of many messages.
  PushSchedules* schedules = nullptr;
};

// Both ExplainValid and ExplainVisible run, even for an invalid message, and they add to one
// trace. The rule list holds the filter's rules, then do-not-display, then contexts. A push
// schedule is worked out only for bubble and popup messages.
InspectedMessage Inspect(XmlNode message, const Inspection& with) {
  InspectedMessage seen;
  seen.id = message.GetAttribute(kIdAttribute);
  seen.type = message.GetAttribute(kTypeAttribute);
  seen.priority = PushPriority(message);
  seen.push_display_type = PushDisplayType(message);
  seen.trigger = message.GetAttribute(kPushPopupTriggerAttribute);

  FilterTrace trace;
  seen.valid = with.filter.ExplainValid(message, with.now, trace);
  seen.visible = with.filter.ExplainVisible(message, with.now, trace);
  for (FilterRuleTrace& rule : trace) {
    seen.rules.push_back({rule.rule, rule.passed, rule.detail, Atoms(rule.atoms)});
  }
  seen.do_not_display = with.marks.IsMarked(seen.id);
  // The do-not-display rule passes when the message is not marked.
  seen.rules.push_back({kDoNotDisplayRule, !seen.do_not_display,
                        seen.do_not_display ? L"DNDFlag = 1" : L"not marked", {}});
  for (XmlNode context : message.SelectNodes(kMessageContextsXPath)) {
    seen.contexts.push_back(context.GetAttribute(kIdAttribute));
  }
  seen.matches_contexts = MessageMatchesContexts(message, with.wanted);
  WStringEx asked;
  // Joins the wanted context ids with commas. For example, {A, B} gives the detail: asked: "A,B".
  for (const WStringEx& id : with.wanted) asked += (asked.empty() ? L"" : L",") + id;
  seen.rules.push_back({kContextsRule, seen.matches_contexts, L"asked: \"" + asked + L"\"", {}});

  if (seen.push_display_type == kPushDisplayBubble || seen.push_display_type == kPushDisplayPopup) {
    const PushScheduleContext context{with.product_key, nullptr, true};
    ScheduleDecision decision;
    // The returned verdict is not used. Only the decision it fills is reported.
    IsPushMessageScheduled(message, context, false, &decision, with.schedules);
    seen.schedule = Schedule(decision, PushScheduleKey(with.product_key, seen.id));
  }
  return seen;
}

// Runs `inspect` on the loaded document with the shared inspection state, as one
// operation of the message cache; `fallback` without a product context or document.
// With `many`, the push schedules are read ahead in one pass.
template <typename Result, typename Inspect>
Result WithDocument(IMessagingSystem& system, const WStringEx& contexts, bool many,
                    Result fallback, Inspect inspect) {
  CMessageData* data = DataOf(system);
  WTAVCoreBase* main = data != nullptr ? data->GetMainCore() : nullptr;
  if (main == nullptr) return fallback;
  // Any failure inside the handler work gives `fallback`.
  return GuardedCall(fallback, [&] {
    return data->GetEngine().GetMessageCache().WithHandler([&](CMsgXMLHandler& handler) {
      XmlDocument* document = handler.GetDocument();
      if (document == nullptr) return fallback;
      const DoNotDisplayMarks marks(main->GetRegistryKey(kMsgTrackRegistryName));
      Inspection with{handler.GetFilter(), marks, ParseContextList(contexts),
                      main->GetProductKey(), platform::NowSeconds()};
      // Both optionals live in this callback's scope, so the schedules pointer and the atom pass
      // stay valid for the whole of `inspect`.
      std::optional<PushSchedules> schedules;
      std::optional<CMsgFilter::AtomPass> pass;
      if (many) {
        with.schedules = &schedules.emplace(with.product_key);
        pass.emplace(handler.GetFilter());
      }
      return inspect(*document, with);
    });
  });
}

// Any exclusion other than not valid or not visible is reported as "do not display".
InspectedPushExclusion Exclusion(const PushFilterReport::Excluded& excluded, int display_type) {
  const wchar_t* why = L"do not display";
  if (excluded.why == PushExclusion::kNotValid) why = L"not valid";
  if (excluded.why == PushExclusion::kNotVisible) why = L"not visible";
  return {excluded.id, display_type, why};
}

// Called once for popups and once for bubbles into the same `push`, so walked and excluded hold
// both kinds, told apart by display_type. A candidate gets a schedule only when its verdict asked
// for one. `chosen` is left unchanged when nothing was chosen.
void AddChoice(const PushChoice& choice, const PushFilterReport& report, int display_type,
               const WStringEx& product_key, WStringEx& chosen, InspectedPush& push) {
  for (const PushCandidateVerdict& verdict : choice.walked) {
    InspectedPushCandidate candidate;
    candidate.id = verdict.id;
    candidate.display_type = display_type;
    candidate.trigger_matches = verdict.trigger_matches;
    candidate.asked = verdict.asked;
    if (verdict.asked) {
      candidate.schedule = Schedule(verdict.schedule, PushScheduleKey(product_key, verdict.id));
    }
    push.walked.push_back(std::move(candidate));
  }
  for (const PushFilterReport::Excluded& excluded : report.excluded) {
    push.excluded.push_back(Exclusion(excluded, display_type));
  }
  if (choice.chosen) chosen = choice.chosen.GetAttribute(kIdAttribute);
}

}  // namespace

namespace {

// "key=<id>; time=<t>", as a retrieval records the signature its cache came from.
void ReadCacheSignature(const WStringEx& key, InspectedCache& cache) {
  // Leaves `cache` untouched unless the value starts with "key=" and contains "; time=" followed
  // by 1 to 18 decimal digits and nothing else. Eighteen digits always fit in int64_t, so stoll
  // cannot overflow. For example, "key=abc; time=1700" gives signed_by "abc" and signed_at 1700.
  const std::string text = RegReadString(HKEY_CURRENT_USER, key, kCacheSignatureValue).ToUtf8();
  const size_t key_at = text.find("key="), time_at = text.find("; time=");
  if (key_at != 0 || time_at == std::string::npos) return;
  int64_t time = 0;
  const std::string digits = text.substr(time_at + 7);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return;
  }
  time = std::stoll(digits);
  cache.signed_by = WStringEx::FromUtf8(text.substr(4, time_at - 4));
  cache.signed_at = time;
}

}  // namespace

// Resets `cache` and stamps `now` even when it then fails. The handler is left pointing at the
// chosen folder. `loaded` is true only when the messages file exists and its document loads. An
// error inside the handler work gives false.
bool OpenInspectedCache(IMessagingSystem& system, bool preloaded, InspectedCache& cache) {
  cache = InspectedCache();
  cache.now = platform::NowSeconds();
  CMessageData* data = DataOf(system);
  WTAVCoreBase* main = data != nullptr ? data->GetMainCore() : nullptr;
  if (main == nullptr) return false;
  // What StartMessaging prepares for the conditions, without counting a launch or
  // starting a retrieval.
  data->RefreshProductManifest();
  data->RefreshUserInfo();
  data->RefreshFileInfo();
  cache.loaded = GuardedCall(false, [&] {
    return data->GetEngine().GetMessageCache().WithHandler([&](CMsgXMLHandler& handler) {
      const CMessageStorageInfo& storage = main->GetMessageStorage();
      if (preloaded) {
        handler.SetFolder(storage.GetPreloadedMessagesFolder());
      } else {
        // The cache the product reads: the current one, else the preloaded one.
        handler.SetFolder(storage.GetMessagesFolder(true));
        if (!handler.MessagesFileExists()) {
          handler.SetFolder(storage.GetPreloadedMessagesFolder());
        }
      }
      cache.folder = handler.GetFolderPath();
      // Only the current cache carries a retrieval signature; the preloaded one is not read for
      // it.
      if (!preloaded && cache.folder == storage.GetMessagesFolder(true)) {
        ReadCacheSignature(main->GetRegistryKey(kBaseRegistryName), cache);
      }
      return handler.MessagesFileExists() && handler.LoadDocument() != nullptr;
    });
  });
  return cache.loaded;
}

// An empty type takes every message. Otherwise the type attribute must match exactly. Results
// follow the document order of kAllMessagesXPath.
std::vector<InspectedMessage> InspectMessages(IMessagingSystem& system, const WStringEx& type,
                                              const WStringEx& contexts) {
  using Result = std::vector<InspectedMessage>;
  return WithDocument(system, contexts, true, Result(),
                      [&](XmlDocument& document, const Inspection& with) {
                        Result messages;
                        for (XmlNode message : document.SelectNodes(kAllMessagesXPath)) {
                          if (!type.empty() && message.GetAttribute(kTypeAttribute) != type) {
                            continue;
                          }
                          messages.push_back(Inspect(message, with));
                        }
                        return messages;
                      });
}

std::optional<InspectedMessage> InspectMessage(IMessagingSystem& system, const WStringEx& id,
                                               const WStringEx& contexts) {
  using Result = std::optional<InspectedMessage>;
  // A single message gets no read-ahead of push schedules.
  return WithDocument(system, contexts, false, Result(),
                      [&](XmlDocument& document, const Inspection& with) -> Result {
                        // An empty id names no message (GetMessageNode would take
                        // the first).
                        if (id.empty()) return std::nullopt;
                        const XmlNode message = GetMessageNode(document, id);
                        if (!message) return std::nullopt;
                        return Inspect(message, with);
                      });
}

// `phase` is recorded even on the early return. A main core implies DataOf found a source, so
// `facade` is non-null inside the call. Both choices are asked without committing and as a look
// only. Popups are asked only when they are not held back.
InspectedPush InspectPushChoice(IMessagingSystem& system, int phase, int which) {
  InspectedPush push;
  push.phase = phase;
  IMessageInspectorSource* facade = system.GetInspectorSource();
  CMessageData* data = DataOf(system);
  WTAVCoreBase* main = data != nullptr ? data->GetMainCore() : nullptr;
  if (main == nullptr) return push;
  // Out of memory: what was gathered so far.
  GuardedCall(false, [&] {
    push.popups_held_back = facade->ArePushPopupsHeldBack(phase);
    push.asked_popups = !push.popups_held_back && AsksPushPopups(which);
    push.asked_bubbles = AsksPushBubbles(phase, which);
    if (push.asked_popups) {
      PushFilterReport report;
      const PushChoice choice = facade->ChoosePushPopup(phase, false, &report, true);
      AddChoice(choice, report, kPushDisplayPopup, main->GetProductKey(), push.popup, push);
    }
    // IsPushMessageDue stops at a due popup; InvokePushMessage shows a bubble too.
    if (push.asked_bubbles) {
      PushFilterReport report;
      const PushChoice choice = facade->ChoosePushBubble(false, &report, true);
      AddChoice(choice, report, kPushDisplayBubble, main->GetProductKey(), push.bubble, push);
    }
    return true;
  });
  return push;
}

// Needs only the message data, not a main core. Any failure gives a default condition.
InspectedCondition InspectCondition(IMessagingSystem& system, const WStringEx& expression) {
  InspectedCondition condition;
  CMessageData* data = DataOf(system);
  if (data == nullptr) return condition;
  return GuardedCall(InspectedCondition(), [&] {
    return data->GetEngine().GetMessageCache().WithHandler([&](CMsgXMLHandler& handler) {
      std::vector<ConditionAtomTrace> atoms;
      condition.value = handler.GetFilter().EvaluateCondition(expression, &atoms);
      condition.atoms = Atoms(atoms);
      return condition;
    });
  });
}

// Returns an empty list without a main core. For each pending job it reads the job's state and
// parameter file. When the file reads, it tries each trigger in kTriggers. install_decisions gets
// one entry per trigger in that order, while install_triggers keeps only the triggers whose
// install decision passes.
std::vector<InspectedJob> InspectDownloadJobs(IMessagingSystem& system) {
  std::vector<InspectedJob> jobs;
  CMessageData* data = DataOf(system);
  WTAVCoreBase* main = data != nullptr ? data->GetMainCore() : nullptr;
  if (main == nullptr) return jobs;
  static constexpr const wchar_t* kTriggers[] = {kTriggerAppLaunchText, kTriggerAppExitText,
                                                 kTriggerLogonText};
  // Out of memory: the jobs read so far.
  GuardedCall(false, [&] {
    const WStringEx key = main->GetProductKey();
    const int64_t now = platform::NowSeconds();
    for (const WStringEx& id : ListPendingDownloadJobs(key)) {
      InspectedJob job;
      job.id = id;
      const CDownloadJobState state(key, id);
      job.state = state.LoadState();
      job.unreadable_state = state.HasUnreadableState();
      job.days_left = state.DaysLeft(now);
      job.schedule_due = state.IsScheduleDue(now);
      job.canceled = state.IsCanceled();
      job.parameter_file = PendingJobParameterFile(main->GetDownloadsFolder(), id);
      DownloadJob record;
      job.parameter_file_read =
          LoadDownloadJob(job.parameter_file, WStringEx(), record, &job.parameter_file_problem);
      if (job.parameter_file_read) {
        job.title = record.title;
        for (const wchar_t* trigger : kTriggers) {
          // `record` is this loop's local copy, so changing its trigger affects only this
          // evaluation.
          record.launch_trigger = TriggerCode(trigger);
          WStringEx decision;
          if (DecideInstall(InstallInputsOf(record, state, now), &decision)) {
            job.install_triggers.push_back(trigger);
          }
          job.install_decisions.push_back(decision);
        }
      }
      jobs.push_back(std::move(job));
    }
    return true;
  });
  return jobs;
}

}  // namespace MRTTAV
