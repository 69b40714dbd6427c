#include "tools/tavmsg/reports.h"

#include <algorithm>

#include "tav/download_jobs.h"
#include "tav/platform/text.h"
#include "tools/tavmsg/json_writer.h"

namespace MRTTAV::tavmsg {
namespace {

// How much of what an atom read the text shows; JSON carries all of it.
constexpr size_t kShownReadLength = 200;

std::string Utf8(std::wstring_view text) { return platform::WideToUtf8(text); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string Optional(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

std::string Joined(const WStringList& texts, const char* separator) {
  std::string joined;
  for (const WStringEx& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += Utf8(text);
  }
  return joined;
}

// "due", "not due", or "-" for a message without a push schedule.
std::string DueText(const InspectedSchedule& schedule) {
  if (!schedule.asked) return "-";
  return schedule.due ? "due" : "not due";
}

std::string NextText(const InspectedSchedule& schedule) {
  if (!schedule.asked) return "-";
  if (schedule.due) return "now";
  if (schedule.next_launch) return "launch count " + std::to_string(*schedule.next_launch);
  if (schedule.next_time) return "from " + std::to_string(*schedule.next_time);
  return "never";
}

// --- JSON pieces -------------------------------------------------------------------------

void CacheJson(JsonWriter& json, const InspectedCache& cache) {
  json.Key("cache").BeginObject();
  json.Key("folder").String(cache.folder);
  json.Key("loaded").Bool(cache.loaded);
  json.Key("now").Int(cache.now);
  json.EndObject();
}

void AtomsJson(JsonWriter& json, const std::vector<InspectedAtom>& atoms) {
  json.Key("atoms").BeginArray();
  for (const InspectedAtom& atom : atoms) {
    json.BeginObject();
    json.Key("atom").String(atom.atom);
    json.Key("document").String(atom.document);
    json.Key("value").Bool(atom.value);
    json.Key("read").String(atom.read);
    json.EndObject();
  }
  json.EndArray();
}

void ScheduleJson(JsonWriter& json, const InspectedSchedule& schedule) {
  json.Key("schedule");
  if (!schedule.asked) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("due").Bool(schedule.due);
  json.Key("reason").String(schedule.reason);
  json.Key("key").String(schedule.key);
  json.Key("records").BeginArray();
  for (const InspectedScheduleRecord& record : schedule.records) {
    json.BeginObject();
    json.Key("event").Int(record.event);
    json.Key("kind").Int(record.kind);
    json.Key("interval").Int(record.interval);
    json.Key("limit").Int(record.limit);
    json.Key("limit_unit").Int(record.limit_unit);
    json.EndObject();
  }
  json.EndArray();
  json.Key("deciding_record");
  if (schedule.deciding_record) {
    json.Int(static_cast<int64_t>(*schedule.deciding_record));
  } else {
    json.Null();
  }
  json.Key("launch_count").Int(schedule.launch_count);
  json.Key("last_launch_time").OptionalInt(schedule.last_launch_time);
  json.Key("start_date").OptionalInt(schedule.start_date);
  json.Key("next_launch").OptionalInt(schedule.next_launch);
  json.Key("next_time").OptionalInt(schedule.next_time);
  json.EndObject();
}

void MessageJson(JsonWriter& json, const InspectedMessage& message, bool rules) {
  json.BeginObject();
  json.Key("id").String(message.id);
  json.Key("type").String(message.type);
  json.Key("priority").Int(message.priority);
  json.Key("push_display_type").String(DisplayTypeName(message.push_display_type));
  json.Key("trigger").String(message.trigger);
  json.Key("valid").Bool(message.valid);
  json.Key("visible").Bool(message.visible);
  json.Key("do_not_display").Bool(message.do_not_display);
  json.Key("contexts").StringArray(message.contexts);
  json.Key("matches_contexts").Bool(message.matches_contexts);
  ScheduleJson(json, message.schedule);
  if (rules) {
    json.Key("rules").BeginArray();
    for (const InspectedRule& rule : message.rules) {
      json.BeginObject();
      json.Key("rule").String(rule.rule);
      json.Key("passed").Bool(rule.passed);
      json.Key("detail").String(rule.detail);
      AtomsJson(json, rule.atoms);
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
}

void OptionalIdJson(JsonWriter& json, const char* key, const WStringEx& id) {
  json.Key(key);
  if (id.empty()) {
    json.Null();
  } else {
    json.String(id);
  }
}

void PushBodyJson(JsonWriter& json, const InspectedPush& push) {
  json.Key("phase").String(PhaseName(push.phase));
  json.Key("popups_held_back").Bool(push.popups_held_back);
  json.Key("asked_popups").Bool(push.asked_popups);
  json.Key("asked_bubbles").Bool(push.asked_bubbles);
  OptionalIdJson(json, "popup", push.popup);
  OptionalIdJson(json, "bubble", push.bubble);
  json.Key("walked").BeginArray();
  for (const InspectedPushCandidate& candidate : push.walked) {
    json.BeginObject();
    json.Key("id").String(candidate.id);
    json.Key("display_type").String(DisplayTypeName(candidate.display_type));
    json.Key("trigger_matches").Bool(candidate.trigger_matches);
    ScheduleJson(json, candidate.schedule);
    json.EndObject();
  }
  json.EndArray();
  json.Key("excluded").BeginArray();
  for (const InspectedPushExclusion& excluded : push.excluded) {
    json.BeginObject();
    json.Key("id").String(excluded.id);
    json.Key("display_type").String(DisplayTypeName(excluded.display_type));
    json.Key("why").String(excluded.why);
    json.EndObject();
  }
  json.EndArray();
}

// --- Text pieces -------------------------------------------------------------------------

std::string ScheduleText(const InspectedSchedule& schedule, const std::string& indent) {
  std::string text = indent + "schedule under " + Utf8(schedule.key) + "\n";
  for (size_t i = 0; i < schedule.records.size(); ++i) {
    const InspectedScheduleRecord& r = schedule.records[i];
    text += indent + "  record " + std::to_string(i) + ": event " + std::to_string(r.event) +
            ", kind " + std::to_string(r.kind) + ", interval " + std::to_string(r.interval) +
            ", limit " + std::to_string(r.limit) + ", limit unit " +
            std::to_string(r.limit_unit);
    if (schedule.deciding_record == i) text += "  <- decides";
    text += "\n";
  }
  text += indent + "  counters: LastLaunchCount " + std::to_string(schedule.launch_count) +
          ", LastLaunchTime " + Optional(schedule.last_launch_time) + ", StartDate " +
          Optional(schedule.start_date) + "\n";
  text += indent + "  " + DueText(schedule) + ": " + Utf8(schedule.reason) + "; next: " +
          NextText(schedule) + "\n";
  return text;
}

std::string AtomsText(const std::vector<InspectedAtom>& atoms) {
  std::string text;
  for (const InspectedAtom& atom : atoms) {
    std::wstring read = atom.read;
    std::replace(read.begin(), read.end(), L'\n', L' ');
    while (!read.empty() && read.back() == L' ') read.pop_back();
    if (read.size() > kShownReadLength) read = read.substr(0, kShownReadLength) + L"...";
    text += "      atom " + Utf8(atom.atom) + " [" + Utf8(atom.document) + "]: " +
            (atom.value ? "true" : "false");
    if (!read.empty()) text += "; read " + Utf8(read);
    text += "\n";
  }
  return text;
}

std::string PushBodyText(const InspectedPush& push) {
  std::string text;
  if (push.popups_held_back) text += "Popups are held back by the product's UI state.\n";
  if (push.asked_popups) {
    text += "Popup: " + (push.popup.empty() ? std::string("none") : Utf8(push.popup)) + "\n";
  }
  if (push.asked_bubbles) {
    text += "Bubble: " + (push.bubble.empty() ? std::string("none") : Utf8(push.bubble)) + "\n";
  }
  for (const InspectedPushCandidate& candidate : push.walked) {
    text += "  " + Utf8(DisplayTypeName(candidate.display_type)) + " " + Utf8(candidate.id) +
            ": ";
    if (!candidate.trigger_matches) {
      text += "its trigger is not this phase\n";
    } else {
      text += DueText(candidate.schedule) + " (" + Utf8(candidate.schedule.reason) + ")\n";
    }
  }
  for (const InspectedPushExclusion& excluded : push.excluded) {
    text += "  " + Utf8(DisplayTypeName(excluded.display_type)) + " " + Utf8(excluded.id) +
            ": left out, " + Utf8(excluded.why) + "\n";
  }
  return text;
}

std::string CacheText(const InspectedCache& cache) {
  return "Cache: " + Utf8(cache.folder) + " (now " + std::to_string(cache.now) + ")\n";
}

}  // namespace

const wchar_t* PhaseName(int phase) {
  if (phase == 0) return L"launch";
  if (phase == 1) return L"exit";
  return L"other";
}

const wchar_t* TriggerName(int trigger) {
  if (trigger == kTriggerAppLaunch) return L"launch";
  if (trigger == kTriggerAppExit) return L"exit";
  return L"logon";
}

const wchar_t* DisplayTypeName(int display_type) {
  switch (display_type) {
    case 1:
      return L"bubble";
    case 2:
      return L"popup";
    case 3:
      return L"custom";
    default:
      return L"none";
  }
}

std::string ListText(const ListReport& report, bool table) {
  const std::vector<std::string> heading = {"ID",  "TYPE", "PRIORITY", "PUSH", "TRIGGER",
                                            "VALID", "VISIBLE", "DND", "CONTEXTS",
                                            "SCHEDULE", "NEXT"};
  std::vector<std::vector<std::string>> rows = {heading};
  for (const InspectedMessage& m : report.messages) {
    rows.push_back({Utf8(m.id), Utf8(m.type), std::to_string(m.priority),
                    Utf8(DisplayTypeName(m.push_display_type)),
                    m.trigger.empty() ? "-" : Utf8(m.trigger), YesNo(m.valid), YesNo(m.visible),
                    YesNo(m.do_not_display),
                    m.contexts.empty() ? "-" : Joined(m.contexts, ","), DueText(m.schedule),
                    NextText(m.schedule)});
  }
  std::vector<size_t> widths(heading.size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += table ? "  " : "\t";
      line += row[i];
      if (table && i + 1 < row.size()) line.append(widths[i] - row[i].size(), ' ');
    }
    text += line + "\n";
  }
  return text;
}

std::string ListJson(const ListReport& report) {
  JsonWriter json;
  json.BeginObject();
  CacheJson(json, report.cache);
  json.Key("messages").BeginArray();
  for (const InspectedMessage& message : report.messages) MessageJson(json, message, false);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

std::string WhyText(const WhyReport& report) {
  const InspectedMessage& m = report.message;
  std::string text = "Message " + Utf8(m.id) + ": type " + Utf8(m.type) + ", priority " +
                     std::to_string(m.priority) + ", push " +
                     Utf8(DisplayTypeName(m.push_display_type));
  if (!m.trigger.empty()) text += ", trigger " + Utf8(m.trigger);
  text += "\n" + CacheText(report.cache);
  std::string failed;
  for (const InspectedRule& rule : m.rules) {
    text += "  " + Utf8(rule.rule) + ": " + (rule.passed ? "passes" : "FAILS") + " (" +
            (rule.detail.empty() ? std::string("none") : Utf8(rule.detail)) + ")\n";
    text += AtomsText(rule.atoms);
    if (!rule.passed && failed.empty()) failed = Utf8(rule.rule);
  }
  text += "  contexts of the message: " +
          (m.contexts.empty() ? std::string("none (matches every filter)")
                              : Joined(m.contexts, ", ")) +
          "\n";
  if (m.schedule.asked) text += ScheduleText(m.schedule, "  ");
  if (report.push) {
    const WStringEx& chosen = m.push_display_type == 2 ? report.push->popup : report.push->bubble;
    text += "  push choice at " + Utf8(PhaseName(report.push->phase)) + ": ";
    if (chosen.empty()) {
      text += "nothing is shown\n";
    } else if (chosen == m.id) {
      text += "this message is shown\n";
    } else {
      text += Utf8(chosen) + " is shown instead\n";
    }
  }
  if (!failed.empty()) {
    text += "Not shown: " + failed + " fails.\n";
  } else if (m.schedule.asked && !m.schedule.due) {
    text += "Not shown now: its schedule is not due.\n";
  } else {
    text += "Passes every rule.\n";
  }
  return text;
}

std::string WhyJson(const WhyReport& report) {
  JsonWriter json;
  json.BeginObject();
  CacheJson(json, report.cache);
  json.Key("message");
  MessageJson(json, report.message, true);
  json.Key("push");
  if (report.push) {
    json.BeginObject();
    PushBodyJson(json, *report.push);
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text();
}

std::string PushText(const InspectedCache& cache, const InspectedPush& push) {
  return CacheText(cache) + "Push at " + Utf8(PhaseName(push.phase)) + ":\n" +
         PushBodyText(push);
}

std::string PushJson(const InspectedCache& cache, const InspectedPush& push) {
  JsonWriter json;
  json.BeginObject();
  CacheJson(json, cache);
  PushBodyJson(json, push);
  json.EndObject();
  return json.Text();
}

std::string EvalText(const std::wstring& expression, const InspectedCondition& condition) {
  return Utf8(expression) + ": " + (condition.value ? "true" : "false") + "\n" +
         AtomsText(condition.atoms);
}

std::string EvalJson(const std::wstring& expression, const InspectedCondition& condition) {
  JsonWriter json;
  json.BeginObject();
  json.Key("expression").String(expression);
  json.Key("value").Bool(condition.value);
  AtomsJson(json, condition.atoms);
  json.EndObject();
  return json.Text();
}

std::string JobsText(const JobsReport& report) {
  std::string text;
  if (report.trigger) {
    text += "Pending jobs processed at " + Utf8(TriggerName(*report.trigger)) + ": " +
            std::to_string(report.result) + "\n";
  }
  if (report.jobs.empty()) text += "No pending download jobs.\n";
  for (const InspectedJob& job : report.jobs) {
    text += "Job " + Utf8(job.id);
    if (!job.title.empty()) text += " (" + Utf8(job.title) + ")";
    text += "\n  state " + std::to_string(job.state);
    if (job.unreadable_state) text += " (stored state is not a number: left alone)";
    text += ", cancelled " + YesNo(job.canceled) + ", schedule ";
    text += job.days_left < 0 ? std::string("none")
                              : std::to_string(job.days_left) + " days left";
    text += job.schedule_due ? " (due)\n" : " (not due)\n";
    text += "  parameter file " + Utf8(job.parameter_file);
    if (!job.parameter_file_read) text += " cannot be read: " + Utf8(job.parameter_file_problem);
    text += "\n";
    if (job.parameter_file_read) {
      text += "  installs at: " +
              (job.install_triggers.empty() ? std::string("none now")
                                            : Joined(job.install_triggers, ", ")) +
              "\n";
      for (const WStringEx& decision : job.install_decisions) {
        text += "    " + Utf8(decision) + "\n";
      }
    }
  }
  return text;
}

std::string JobsJson(const JobsReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("trigger");
  if (report.trigger) {
    json.String(TriggerName(*report.trigger));
  } else {
    json.Null();
  }
  json.Key("result").Int(report.result);
  json.Key("jobs").BeginArray();
  for (const InspectedJob& job : report.jobs) {
    json.BeginObject();
    json.Key("id").String(job.id);
    json.Key("title").String(job.title);
    json.Key("state").Int(job.state);
    json.Key("unreadable_state").Bool(job.unreadable_state);
    json.Key("days_left").Int(job.days_left);
    json.Key("schedule_due").Bool(job.schedule_due);
    json.Key("canceled").Bool(job.canceled);
    json.Key("parameter_file").String(job.parameter_file);
    json.Key("parameter_file_read").Bool(job.parameter_file_read);
    json.Key("parameter_file_problem").String(job.parameter_file_problem);
    json.Key("install_triggers").StringArray(job.install_triggers);
    json.Key("install_decisions").StringArray(job.install_decisions);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace MRTTAV::tavmsg
