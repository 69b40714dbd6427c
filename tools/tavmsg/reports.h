// What tavmsg answers: each command's report is made once as data, then printed
// as text (a table for list on a terminal, tab-separated otherwise) or as one
// JSON document (docs/tavmsg.md has its shape).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tav/message_inspector.h"
#include "tools/common/json.h"

namespace MRTTAV::tavmsg {

struct ListReport {
  InspectedCache cache;
  std::vector<InspectedMessage> messages;
};

struct WhyReport {
  InspectedCache cache;
  InspectedMessage message;
  // The push choice the message takes part in, when it is a push message.
  std::optional<InspectedPush> push;
};

struct PushReport {
  InspectedCache cache;
  InspectedPush push;
};

struct EvalReport {
  std::wstring expression;
  InspectedCondition condition;
};

struct JobsReport {
  std::optional<int> trigger;  // jobs trigger: the trigger run
  int result = 0;              // and what ProcessPendingDownloadJobs answered
  std::vector<InspectedJob> jobs;
};

std::string ReportText(const ListReport& report, bool table);
std::string ReportText(const WhyReport& report);
std::string ReportText(const PushReport& report);
std::string ReportText(const EvalReport& report);
std::string ReportText(const JobsReport& report);

tools::Json ReportJson(const ListReport& report);
tools::Json ReportJson(const WhyReport& report);
tools::Json ReportJson(const PushReport& report);
tools::Json ReportJson(const EvalReport& report);
tools::Json ReportJson(const JobsReport& report);

// The words of a phase (0 "launch", 1 "exit", 2 "other"), a trigger code
// ("launch", "exit", "logon") and a push display type ("none", "bubble", ...).
const wchar_t* PhaseName(int phase);
const wchar_t* TriggerName(int trigger);
const wchar_t* DisplayTypeName(int display_type);

}  // namespace MRTTAV::tavmsg
