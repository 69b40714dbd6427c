/*
 * Turns the inspection results for each command into text or into JSON. Each report kind has a
 * ReportText and a ReportJson overload, built from shared pieces for the cache, schedule, atoms
 * and push choice, each with a text and a JSON form. Text trims and shortens what atoms read and
 * writes absent values as "-"; JSON keeps every value in full and writes absent ones as null.
 * PhaseName, TriggerName and DisplayTypeName map codes to the words both forms use.
 */
#include "tools/tavmsg/reports.h"

#include <algorithm>

#include "tav/download_jobs.h"
#include "tav/platform/clock.h"
#include "tav/platform/text.h"

namespace MRTTAV::tavmsg {
namespace {

// How much of what an atom read the text shows; JSON carries all of it.
constexpr size_t kShownReadLength = 200;

std::string Utf8(std::wstring_view text) { return platform::WideToUtf8(text); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// An empty value is shown as "-", as elsewhere in the text output.
std::string Optional(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

// The separator goes only between items, so one item gives just that item and an empty list an
// empty string.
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

// Checked in order: not asked gives "-", due gives "now", then a next launch count (5 gives
// "launch count 5") before a next time, and neither gives "never".
std::string NextText(const InspectedSchedule& schedule) {
  if (!schedule.asked) return "-";
  if (schedule.due) return "now";
  if (schedule.next_launch) return "launch count " + std::to_string(*schedule.next_launch);
  if (schedule.next_time) return "from " + std::to_string(*schedule.next_time);
  return "never";
}

// --- JSON pieces -------------------------------------------------------------------------

using tools::Json;
using tools::JsonOptional;
using tools::JsonString;
using tools::JsonStrings;

// The signed member is present only when signed_by is not empty.
Json CacheJson(const InspectedCache& cache) {
  Json json = {{"folder", JsonString(cache.folder)}, {"loaded", cache.loaded}, {"now", cache.now}};
  if (!cache.signed_by.empty()) {
    json["signed"] = {{"key", JsonString(cache.signed_by)}, {"time", cache.signed_at}};
  }
  return json;
}

// Unlike AtomsText, this keeps each read text whole.
Json AtomsJson(const std::vector<InspectedAtom>& atoms) {
  Json array = Json::array();
  for (const InspectedAtom& atom : atoms) {
    array.push_back({{"atom", JsonString(atom.atom)},
                     {"document", JsonString(atom.document)},
                     {"value", atom.value},
                     {"read", JsonString(atom.read)}});
  }
  return array;
}

// A message without a push schedule gets null rather than an object.
Json ScheduleJson(const InspectedSchedule& schedule) {
  if (!schedule.asked) return nullptr;
  Json records = Json::array();
  for (const InspectedScheduleRecord& record : schedule.records) {
    records.push_back({{"event", record.event},
                       {"kind", record.kind},
                       {"interval", record.interval},
                       {"limit", record.limit},
                       {"limit_unit", record.limit_unit}});
  }
  Json deciding = nullptr;
  // An absent deciding record stays null.
  if (schedule.deciding_record) deciding = static_cast<int64_t>(*schedule.deciding_record);
  return {{"due", schedule.due},
          {"reason", JsonString(schedule.reason)},
          {"key", JsonString(schedule.key)},
          {"records", records},
          {"deciding_record", deciding},
          {"launch_count", schedule.launch_count},
          {"last_launch_time", JsonOptional(schedule.last_launch_time)},
          {"start_date", JsonOptional(schedule.start_date)},
          {"next_launch", JsonOptional(schedule.next_launch)},
          {"next_time", JsonOptional(schedule.next_time)}};
}

// Rules are added only when rules is true: the list report leaves them out, the why report keeps
// them.
Json MessageJson(const InspectedMessage& message, bool rules) {
  Json json = {{"id", JsonString(message.id)},
               {"type", JsonString(message.type)},
               {"priority", message.priority},
               {"push_display_type", JsonString(DisplayTypeName(message.push_display_type))},
               {"trigger", JsonString(message.trigger)},
               {"valid", message.valid},
               {"visible", message.visible},
               {"do_not_display", message.do_not_display},
               {"contexts", JsonStrings(message.contexts)},
               {"matches_contexts", message.matches_contexts},
               {"schedule", ScheduleJson(message.schedule)}};
  if (rules) {
    Json array = Json::array();
    for (const InspectedRule& rule : message.rules) {
      array.push_back({{"rule", JsonString(rule.rule)},
                       {"passed", rule.passed},
                       {"detail", JsonString(rule.detail)},
                       {"atoms", AtomsJson(rule.atoms)}});
    }
    json["rules"] = std::move(array);
  }
  return json;
}

// An empty id becomes null, where the text form says "none".
Json OptionalIdJson(const WStringEx& id) { return id.empty() ? Json(nullptr) : JsonString(id); }

// The push choice's members, into `json`.
void AddPushJson(const InspectedPush& push, Json& json) {
  json["phase"] = JsonString(PhaseName(push.phase));
  json["popups_held_back"] = push.popups_held_back;
  json["asked_popups"] = push.asked_popups;
  json["asked_bubbles"] = push.asked_bubbles;
  json["popup"] = OptionalIdJson(push.popup);
  json["bubble"] = OptionalIdJson(push.bubble);
  Json walked = Json::array();
  for (const InspectedPushCandidate& candidate : push.walked) {
    walked.push_back({{"id", JsonString(candidate.id)},
                      {"display_type", JsonString(DisplayTypeName(candidate.display_type))},
                      {"trigger_matches", candidate.trigger_matches},
                      {"schedule", ScheduleJson(candidate.schedule)}});
  }
  json["walked"] = std::move(walked);
  Json excluded = Json::array();
  for (const InspectedPushExclusion& exclusion : push.excluded) {
    excluded.push_back({{"id", JsonString(exclusion.id)},
                        {"display_type", JsonString(DisplayTypeName(exclusion.display_type))},
                        {"why", JsonString(exclusion.why)}});
  }
  json["excluded"] = std::move(excluded);
}

// --- Text pieces -------------------------------------------------------------------------

std::string ScheduleText(const InspectedSchedule& schedule, const std::string& indent) {
  // Records are numbered from 0 and the one equal to deciding_record is marked; an empty
  // deciding_record marks none.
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
  // Absent counters print as "-" through Optional.
  text += indent + "  counters: LastLaunchCount " + std::to_string(schedule.launch_count) +
          ", LastLaunchTime " + Optional(schedule.last_launch_time) + ", StartDate " +
          Optional(schedule.start_date) + "\n";
  text += indent + "  " + DueText(schedule) + ": " + Utf8(schedule.reason) + "; next: " +
          NextText(schedule) + "\n";
  return text;
}

// Read text is flattened to one line: line feeds become spaces, trailing spaces go, and more than
// kShownReadLength characters are cut, so a 250-character read shows its first 200 and "...".
// Atoms are indented six spaces to sit under the rule lines of the why report.
std::string AtomsText(const std::vector<InspectedAtom>& atoms) {
  std::string text;
  for (const InspectedAtom& atom : atoms) {
    std::wstring read = atom.read;
    std::replace(read.begin(), read.end(), L'\n', L' ');
    while (!read.empty() && read.back() == L' ') read.pop_back();
    if (read.size() > kShownReadLength) read = read.substr(0, kShownReadLength) + L"...";
    text += "      atom " + Utf8(atom.atom) + " [" + Utf8(atom.document) + "]: " +
            (atom.value ? "true" : "false");
    // An atom that read nothing shows only its value.
    if (!read.empty()) text += "; read " + Utf8(read);
    text += "\n";
  }
  return text;
}

std::string PushBodyText(const InspectedPush& push) {
  std::string text;
  if (push.popups_held_back) text += "Popups are held back by the product's UI state.\n";
  // The popup and bubble lines appear only for the kinds that were asked for.
  if (push.asked_popups) {
    text += "Popup: " + (push.popup.empty() ? std::string("none") : Utf8(push.popup)) + "\n";
  }
  if (push.asked_bubbles) {
    text += "Bubble: " + (push.bubble.empty() ? std::string("none") : Utf8(push.bubble)) + "\n";
  }
  for (const InspectedPushCandidate& candidate : push.walked) {
    text += "  " + Utf8(DisplayTypeName(candidate.display_type)) + " " + Utf8(candidate.id) +
            ": ";
    // A candidate whose trigger is another phase shows that instead of its schedule state.
    if (!candidate.trigger_matches) {
      text += "its trigger is not this phase\n";
    } else {
      text += DueText(candidate.schedule) + " (" + Utf8(candidate.schedule.reason) + ")\n";
    }
  }
  // Candidates left out are listed after the walked ones, each with its reason.
  for (const InspectedPushExclusion& excluded : push.excluded) {
    text += "  " + Utf8(DisplayTypeName(excluded.display_type)) + " " + Utf8(excluded.id) +
            ": left out, " + Utf8(excluded.why) + "\n";
  }
  return text;
}

std::string CacheText(const InspectedCache& cache) {
  std::string text = "Cache: " + Utf8(cache.folder) + " (now " + std::to_string(cache.now) + ")\n";
  // The signing time is shown both formatted in UTC and as the raw number.
  if (!cache.signed_by.empty()) {
    text += "Signed answer: key " + Utf8(cache.signed_by) + ", signed " +
            Utf8(platform::FormatUtcTime(cache.signed_at, "%Y-%m-%d %H:%M:%S")) + " UTC (" +
            std::to_string(cache.signed_at) + ")\n";
  }
  return text;
}

}  // namespace

// Any phase other than 0 and 1 is "other".
const wchar_t* PhaseName(int phase) {
  if (phase == 0) return L"launch";
  if (phase == 1) return L"exit";
  return L"other";
}

// Any code other than the launch and exit triggers is named "logon".
const wchar_t* TriggerName(int trigger) {
  if (trigger == kTriggerAppLaunch) return L"launch";
  if (trigger == kTriggerAppExit) return L"exit";
  return L"logon";
}

// Codes outside 1 to 3 are named "none".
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

// Every cell is built first so column widths are known before any line is written; the heading row
// counts too, so a column is never narrower than its heading.
std::string ReportText(const ListReport& report, bool table) {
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
  // Widths are byte counts of the UTF-8 cells; for example an ID column holding "ID" and "welcome"
  // is 7 wide, so "ID" gets 5 spaces of padding.
  std::vector<size_t> widths(heading.size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // As a table, columns are joined by two spaces and padded to their width, except the last so
      // lines have no trailing spaces; otherwise they are joined by one tab with no padding.
      if (i > 0) line += table ? "  " : "\t";
      line += row[i];
      if (table && i + 1 < row.size()) line.append(widths[i] - row[i].size(), ' ');
    }
    text += line + "\n";
  }
  return text;
}

// Messages go without their rules, matching the list text.
Json ReportJson(const ListReport& report) {
  Json messages = Json::array();
  for (const InspectedMessage& message : report.messages) {
    messages.push_back(MessageJson(message, false));
  }
  return {{"cache", CacheJson(report.cache)}, {"messages", messages}};
}

// Lists each rule with its atoms, then contexts, schedule and push choice, and ends with one
// verdict line.
std::string ReportText(const WhyReport& report) {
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
    // Only the first failing rule is kept for the verdict.
    if (!rule.passed && failed.empty()) failed = Utf8(rule.rule);
  }
  text += "  contexts of the message: " +
          (m.contexts.empty() ? std::string("none (matches every filter)")
                              : Joined(m.contexts, ", ")) +
          "\n";
  if (m.schedule.asked) text += ScheduleText(m.schedule, "  ");
  if (report.push) {
    // A popup message is compared with the chosen popup, any other push type with the chosen
    // bubble: empty means nothing is shown, its own id means this one, any other id means another
    // message wins.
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
  // The verdict takes a failing rule first, then a schedule that was asked and is not due, and
  // only then says every rule passes.
  if (!failed.empty()) {
    text += "Not shown: " + failed + " fails.\n";
  } else if (m.schedule.asked && !m.schedule.due) {
    text += "Not shown now: its schedule is not due.\n";
  } else {
    text += "Passes every rule.\n";
  }
  return text;
}

Json ReportJson(const WhyReport& report) {
  // push stays null when the report has no push choice.
  Json push = nullptr;
  if (report.push) {
    push = Json::object();
    AddPushJson(*report.push, push);
  }
  return {{"cache", CacheJson(report.cache)},
          {"message", MessageJson(report.message, true)},
          {"push", push}};
}

std::string ReportText(const PushReport& report) {
  return CacheText(report.cache) + "Push at " + Utf8(PhaseName(report.push.phase)) + ":\n" +
         PushBodyText(report.push);
}

Json ReportJson(const PushReport& report) {
  Json json = {{"cache", CacheJson(report.cache)}};
  AddPushJson(report.push, json);
  return json;
}

// The expression's value, then each atom it read, in the same form as the why report.
std::string ReportText(const EvalReport& report) {
  return Utf8(report.expression) + ": " + (report.condition.value ? "true" : "false") + "\n" +
         AtomsText(report.condition.atoms);
}

Json ReportJson(const EvalReport& report) {
  return {{"expression", JsonString(report.expression)},
          {"value", report.condition.value},
          {"atoms", AtomsJson(report.condition.atoms)}};
}

std::string ReportText(const JobsReport& report) {
  std::string text;
  // The processing line appears only when a trigger was run; its number is
  // ProcessPendingDownloadJobs' answer, printed as is.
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
    // A negative days_left means the job has no schedule.
    text += job.days_left < 0 ? std::string("none")
                              : std::to_string(job.days_left) + " days left";
    text += job.schedule_due ? " (due)\n" : " (not due)\n";
    text += "  parameter file " + Utf8(job.parameter_file);
    if (!job.parameter_file_read) text += " cannot be read: " + Utf8(job.parameter_file_problem);
    text += "\n";
    // Install triggers and decisions are shown only when the parameter file could be read.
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

// trigger is null for a plain listing; every job member is written whether or not the parameter
// file was read.
Json ReportJson(const JobsReport& report) {
  Json jobs = Json::array();
  for (const InspectedJob& job : report.jobs) {
    jobs.push_back({{"id", JsonString(job.id)},
                    {"title", JsonString(job.title)},
                    {"state", job.state},
                    {"unreadable_state", job.unreadable_state},
                    {"days_left", job.days_left},
                    {"schedule_due", job.schedule_due},
                    {"canceled", job.canceled},
                    {"parameter_file", JsonString(job.parameter_file)},
                    {"parameter_file_read", job.parameter_file_read},
                    {"parameter_file_problem", JsonString(job.parameter_file_problem)},
                    {"install_triggers", JsonStrings(job.install_triggers)},
                    {"install_decisions", JsonStrings(job.install_decisions)}});
  }
  return {{"trigger", report.trigger ? JsonString(TriggerName(*report.trigger)) : Json(nullptr)},
          {"result", report.result},
          {"jobs", jobs}};
}

}  // namespace MRTTAV::tavmsg
