// The tracking report as a product team reads it: text (aligned columns), CSV
// (one table, a row per message, version and action, and per feature) or JSON.
#pragma once

#include <string>
#include <string_view>

#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

enum class ReportFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseReportFormat(std::string_view name, ReportFormat* format);

std::string FormatReport(const TrackingReportTables& tables, ReportFormat format);

// The share of `part` in `whole` as a percentage with one decimal ("25.0%");
// "-" when `whole` is 0.
std::string Share(int64_t part, int64_t whole);

}  // namespace MRTTAV::tavserver
