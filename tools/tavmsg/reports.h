// What tavmsg prints: each answer as text (a table for list on a terminal,
// tab-separated otherwise) or as one JSON document (docs/tavmsg.md has its shape).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tav/message_inspector.h"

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

struct JobsReport {
  std::optional<int> trigger;  // jobs trigger: the trigger run
  int result = 0;              // and what ProcessPendingDownloadJobs answered
  std::vector<InspectedJob> jobs;
};

std::string ListText(const ListReport& report, bool table);
std::string ListJson(const ListReport& report);
std::string WhyText(const WhyReport& report);
std::string WhyJson(const WhyReport& report);
std::string PushText(const InspectedCache& cache, const InspectedPush& push);
std::string PushJson(const InspectedCache& cache, const InspectedPush& push);
std::string EvalText(const std::wstring& expression, const InspectedCondition& condition);
std::string EvalJson(const std::wstring& expression, const InspectedCondition& condition);
std::string JobsText(const JobsReport& report);
std::string JobsJson(const JobsReport& report);

// The words of a phase (0 "launch", 1 "exit", 2 "other"), a trigger code
// ("launch", "exit", "logon") and a push display type ("none", "bubble", ...).
const wchar_t* PhaseName(int phase);
const wchar_t* TriggerName(int trigger);
const wchar_t* DisplayTypeName(int display_type);

}  // namespace MRTTAV::tavmsg
