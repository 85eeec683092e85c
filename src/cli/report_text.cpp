#include "cli/report_text.h"

#include "cli/escaped_text.h"
#include "cli/report_figures.h"

namespace {

std::string Runs(std::size_t runs) {
    return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

std::string Shown(const std::string& text, const char* empty) {
    return text.empty() ? empty : ControlsEscaped(text);
}

// "95.0% (19 of 20)", or "no units".
std::string Yield(const FirstPass& firstPass) {
    if (firstPass.units == 0)
        return "no units";
    return DumpJson(YieldPercentJson(firstPass)) + "% (" + std::to_string(firstPass.passed) +
           " of " + std::to_string(firstPass.units) + ")";
}

// "2026-12-16 08:00" of an hour's start.
std::string HourText(std::int64_t hour) {
    const std::string iso = InstantText(hour);
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

void PrintCauses(std::ostream& out, const std::vector<CauseGroup>& groups, bool withResult) {
    for (const CauseGroup& group : groups) {
        out << "  " << group.runs << "  "
            << (withResult ? Shown(group.result, "(no result)") + "  " : "")
            << Shown(group.stage, "(no stage)") << "  " << Shown(group.cause, "(no cause)")
            << "  e.g. \"" << Shown(group.example, "") << "\"\n";
    }
}

void PrintHours(std::ostream& out, const RecordsReport& report) {
    if (report.hours.empty())
        return;
    out << "Per hour (UTC): runs, ok, failed, interrupted; units first tried, first-pass "
           "yield; output (units first ok)\n";
    for (const HourFigures& hour : report.hours) {
        out << "  " << HourText(hour.hour) << "  " << hour.runs << ", " << hour.ok << ", "
            << hour.failed << ", " << hour.interrupted << "; " << hour.firstPass.units << ", "
            << Yield(hour.firstPass) << "; " << hour.output << "\n";
    }
    out << "  " << kRuleOutput << "\n";
}

void PrintSessions(std::ostream& out, const RecordsReport& report) {
    if (report.sessions.empty())
        return;
    out << "Station sessions: " << report.sessions.size() << "\n";
    for (const SessionFigures& session : report.sessions) {
        out << "  " << InstantText(session.started) << " " << Shown(session.host, "(no host)")
            << " operator " << Shown(session.operatorName, "-") << " lot "
            << Shown(session.lot, "-") << " image "
            << (session.imageSha256.empty() ? "-" : Shown(session.imageSha256.substr(0, 12), ""))
            << ":";
        std::string separator = " ";
        for (const auto& [result, runs] : session.runs) {
            out << separator << Shown(result, "") << " " << runs;
            separator = ", ";
        }
        if (session.runs.empty())
            out << " no runs";
        out << "; "
            << (session.stopped ? "stopped " + InstantText(*session.stopped) + " (" +
                                      Shown(session.stopReason, "no reason") + ")"
                                : std::string("no stop record"))
            << "\n";
    }
}

}  // namespace

void PrintReportText(std::ostream& out, const std::string& files, const std::string& period,
                     const RecordsReport& report) {
    out << "Records in " << ControlsEscaped(files) << (period.empty() ? "" : " " + period) << ": "
        << report.records << "\n";
    std::string separator = "  ";
    for (const auto& [result, runs] : report.results) {
        out << separator << Shown(result, "(no result)") << " " << runs;
        separator = ", ";
    }
    if (!report.results.empty())
        out << "\n";
    out << "First-pass yield: "
        << (report.firstPass.units == 0
                ? std::string("no unit had a first attempt")
                : DumpJson(YieldPercentJson(report.firstPass)) + "% (" +
                      std::to_string(report.firstPass.passed) + " of " +
                      std::to_string(report.firstPass.units) + " units passed their first attempt)")
        << "\n";
    out << "  interrupted runs (not counted): " << report.interruptedRuns
        << "; units with no first attempt: " << report.unitsWithoutFirstAttempt
        << "; golden samples left out: " << report.goldenRecords << "\n";
    out << "  " << kRuleFirstPass << "\n";
    PrintHours(out, report);
    if (!report.stationSockets.empty()) {
        out << "First-pass yield per station and socket:\n";
        for (const StationSocketYield& entry : report.stationSockets)
            out << "  " << Shown(entry.host, "(no host)") << " " << Shown(entry.socket, "-") << ": "
                << Yield(entry.firstPass) << "\n";
    }
    out << "Failures by stage and cause:" << (report.failures.empty() ? " none" : "") << "\n";
    PrintCauses(out, report.failures, false);
    if (!report.interrupted.empty()) {
        out << "Interrupted, not failures:\n";
        PrintCauses(out, report.interrupted, true);
    }
    out << "Serial numbers seen more than once: " << report.serialsSeenMoreThanOnce.size() << "\n";
    for (const SerialRuns& serial : report.serialsSeenMoreThanOnce) {
        out << "  " << ControlsEscaped(DumpJson(serial.serialNumber)) << ": "
            << Runs(serial.results.size()) << " (";
        for (std::size_t i = 0; i < serial.results.size(); ++i)
            out << (i ? ", " : "") << ControlsEscaped(serial.results[i]);
        out << ")\n";
    }
    out << "Per image:\n";
    for (const ImageRuns& image : report.images)
        out << "  " << Shown(image.sha256, "(no sha256)") << " "
            << ControlsEscaped(DumpJson(image.path)) << ": " << Runs(image.runs) << ", " << image.ok
            << " ok\n";
    PrintSessions(out, report);
    if (!report.sessionRecords.empty()) {
        out << "Session records:";
        separator = " ";
        for (const auto& [event, records] : report.sessionRecords) {
            out << separator << ControlsEscaped(event) << " " << records;
            separator = ", ";
        }
        out << "\n";
    }
    if (report.duplicates > 0)
        out << "Records repeated (counted once): " << report.duplicates << "\n";
    if (report.beforeSince > 0)
        out << "Records before --since (left out): " << report.beforeSince << "\n";
    if (report.afterUntil > 0)
        out << "Records from --until on (left out): " << report.afterUntil << "\n";
    out << "Lines that are not records: " << report.notRecords << "\n";
    for (const ReportLineProblem& problem : report.problems)
        out << "  " << (problem.file.empty() ? "" : ControlsEscaped(problem.file) + " ") << "line "
            << problem.line << ": " << problem.reason << "\n";
    if (report.notRecords > report.problems.size())
        out << "  and " << report.notRecords - report.problems.size() << " more\n";
}
