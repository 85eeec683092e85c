// Any records file: the report never crashes, accounts for every line once and names at
// most its limit of lines that are not records; its text lets no control character through
// to a terminal and its page no markup of a record's.

#include <cstdint>
#include <sstream>
#include <string>

#include "cli/records_report.h"
#include "cli/report_page.h"
#include "cli/report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int64_t since = 0;
    const bool hasSince = ParseInstant(text.substr(0, 40), &since);
    std::istringstream in(text);
    const RecordsReport report =
        ReportRecords(in, hasSince ? ReportPeriod{since, std::nullopt} : ReportPeriod{});

    std::uint64_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n')
        ++lines;
    std::uint64_t byResult = 0;
    for (const auto& entry : report.results)
        byResult += entry.second;
    std::uint64_t accounted = report.records + report.goldenRecords + report.duplicates +
                              report.beforeSince + report.afterUntil + report.notRecords;
    for (const auto& entry : report.sessionRecords)
        accounted += entry.second;
    // Session records outside the period are counted nowhere.
    if ((hasSince ? accounted > lines : accounted != lines) || byResult != report.records ||
        report.firstPass.passed > report.firstPass.units ||
        report.problems.size() > kNamedProblemLines || report.problems.size() > report.notRecords) {
        __builtin_trap();
    }
    std::ostringstream out;
    PrintReportText(out, "fuzz", "", report);
    for (char c : out.str()) {
        if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f))
            __builtin_trap();
    }
    const std::string page = ReportPage(report, ReportPageHeading{});
    if (page.find("<script") != std::string::npos || page.find("<img") != std::string::npos)
        __builtin_trap();
    return 0;
}
