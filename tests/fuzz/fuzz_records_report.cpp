// Any records file: the report never crashes, accounts for every line once and names at
// most its limit of lines that are not records.

#include <cstdint>
#include <sstream>
#include <string>

#include "cli/records_report.h"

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
    if (report.records + report.duplicates + report.beforeSince + report.notRecords != lines ||
        byResult != report.records || report.firstPass.passed > report.firstPass.units ||
        report.problems.size() > kNamedProblemLines || report.problems.size() > report.notRecords) {
        __builtin_trap();
    }
    return 0;
}
