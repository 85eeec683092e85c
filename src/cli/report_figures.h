#pragma once
// The figures of a shift report as one JSON document: what --json prints and what the page
// of --html shows, so that the two cannot differ. Also the counting rules in one line each,
// as the text report and the page give them under their figures.

#include <nlohmann/json.hpp>

#include <string>

#include "cli/records_report.h"

using ReportJson = nlohmann::ordered_json;

ReportJson ReportFiguresJson(const RecordsReport& report);

// "95.0" as the views' round(..., 1) gives it; null without units.
ReportJson YieldPercentJson(const FirstPass& firstPass);

// "2026-12-16T08:00:00.000Z".
std::string InstantText(std::int64_t microseconds);

// One JSON value on one line; invalid UTF-8 replaced.
std::string DumpJson(const ReportJson& json);

extern const char kRuleFirstPass[];
extern const char kRuleOutput[];
extern const char kRuleCauses[];
extern const char kRuleGrid[];
extern const char kRuleUnits[];
extern const char kRuleSessions[];
