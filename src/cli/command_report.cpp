// report: the figures of one station's records file, as text or as one JSON document.

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "system/fs_path.h"
#include "system/iso_time.h"
#include "cli/records_report.h"
#include "tarvo_version.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "95.0" as the view's round(..., 1) gives it (halves away from zero, in whole numbers so
// that no binary fraction tips it); null without serial numbers.
Json YieldPercent(const RecordsReport& report) {
    if (report.serials == 0)
        return Json();
    const std::uint64_t tenths =
        (2000 * report.passedFirstRun + report.serials) / (2 * report.serials);
    return Json::parse(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
}

std::string Runs(std::size_t runs) {
    return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

Json ReportJson(const RecordsReport& report) {
    Json json;
    json["records"] = report.records;
    json["results"] = Json::object();
    for (const auto& [result, runs] : report.results)
        json["results"][result] = runs;
    json["firstPassYield"] = {{"serialNumbers", report.serials},
                              {"passedFirstRun", report.passedFirstRun},
                              {"percent", YieldPercent(report)}};
    json["failures"] = Json::array();
    for (const auto& [key, runs] : report.failures)
        json["failures"].push_back({{"stage", key.first}, {"reason", key.second}, {"runs", runs}});
    json["serialsSeenMoreThanOnce"] = Json::array();
    for (const SerialRuns& serial : report.serialsSeenMoreThanOnce)
        json["serialsSeenMoreThanOnce"].push_back({{"serialNumber", serial.serialNumber},
                                                   {"runs", serial.results.size()},
                                                   {"results", serial.results}});
    json["images"] = Json::array();
    for (const ImageRuns& image : report.images)
        json["images"].push_back({{"sha256", image.sha256},
                                  {"path", image.path},
                                  {"runs", image.runs},
                                  {"ok", image.ok}});
    json["sessions"] = Json::object();
    for (const auto& [event, records] : report.sessionRecords)
        json["sessions"][event] = records;
    json["duplicates"] = report.duplicates;
    json["beforeSince"] = report.beforeSince;
    Json lines = Json::array();
    for (const ReportLineProblem& problem : report.problems)
        lines.push_back({{"line", problem.line}, {"reason", problem.reason}});
    json["notRecords"] = {{"count", report.notRecords}, {"lines", lines}};
    return json;
}

void PrintText(std::ostream& out, const std::string& file, const std::string& since,
               const RecordsReport& report) {
    out << "Records in " << file << (since.empty() ? "" : " since " + since) << ": "
        << report.records << "\n";
    std::string separator = "  ";
    for (const auto& [result, runs] : report.results) {
        out << separator << result << " " << runs;
        separator = ", ";
    }
    if (!report.results.empty())
        out << "\n";
    out << "First-pass yield: ";
    if (report.serials == 0)
        out << "no serial numbers\n";
    else
        out << Dump(YieldPercent(report)) << "% (" << report.passedFirstRun << " of "
            << report.serials << " serial numbers passed on their first run)\n";
    out << "Failures by stage and reason:" << (report.failures.empty() ? " none" : "") << "\n";
    for (const auto& [key, runs] : report.failures)
        out << "  " << runs << "  " << (key.first.empty() ? "(no stage)" : key.first) << ": "
            << (key.second.empty() ? "(no reason given)" : key.second) << "\n";
    out << "Serial numbers seen more than once: " << report.serialsSeenMoreThanOnce.size() << "\n";
    for (const SerialRuns& serial : report.serialsSeenMoreThanOnce) {
        out << "  " << Dump(serial.serialNumber) << ": " << Runs(serial.results.size()) << " (";
        for (std::size_t i = 0; i < serial.results.size(); ++i)
            out << (i ? ", " : "") << serial.results[i];
        out << ")\n";
    }
    out << "Per image:\n";
    for (const ImageRuns& image : report.images)
        out << "  " << (image.sha256.empty() ? "(no sha256)" : image.sha256) << " "
            << Dump(image.path) << ": " << Runs(image.runs) << ", " << image.ok << " ok\n";
    if (!report.sessionRecords.empty()) {
        out << "Station sessions:";
        separator = " ";
        for (const auto& [event, records] : report.sessionRecords) {
            out << separator << event << " " << records;
            separator = ", ";
        }
        out << "\n";
    }
    if (report.duplicates > 0)
        out << "Records repeated in the file (counted once): " << report.duplicates << "\n";
    if (report.beforeSince > 0)
        out << "Records before " << since << " (left out): " << report.beforeSince << "\n";
    out << "Lines that are not records: " << report.notRecords << "\n";
    for (const ReportLineProblem& problem : report.problems)
        out << "  line " << problem.line << ": " << problem.reason << "\n";
    if (report.notRecords > report.problems.size())
        out << "  and " << report.notRecords - report.problems.size() << " more\n";
}

}  // namespace

int RunReportCommand(const CliOptions& options, CliEnvironment& env) {
    const auto start = std::chrono::system_clock::now();
    const std::string file = WideToUtf8(options.file);
    const std::string since = options.since.value_or("");
    std::optional<std::int64_t> sinceInstant;
    if (options.since) {
        std::int64_t instant = 0;
        ParseInstant(*options.since, &instant);  // checked with the command line
        sinceInstant = instant;
    }
    std::string error;
    std::error_code code;
    std::ifstream in;
    if (std::filesystem::is_directory(FsPath(options.file), code))
        error = "report " + file + " is a folder; give a records file";
    else {
        in.open(FsPath(options.file), std::ios::binary);
        if (!in)
            error = "report: " + file + " cannot be read: " + std::strerror(errno);
    }
    RecordsReport report;
    if (error.empty()) {
        report = ReportRecords(in, sinceInstant);
        if (in.bad())
            error = "report: reading " + file + " failed";
    }
    const int exitCode = error.empty() ? kExitOk : kExitImageRefused;
    if (!error.empty())
        *env.err << "tarvo-cli: error: " << error << "\n";
    if (options.json) {
        Json json;
        json["command"] = "report";
        json["version"] = kTarvoVersion;
        json["startTime"] = IsoUtc(start);
        json["endTime"] = IsoUtc(std::chrono::system_clock::now());
        json["file"] = file;
        json["since"] = options.since ? Json(since) : Json();
        if (error.empty()) {
            const Json figures = ReportJson(report);
            for (const auto& item : figures.items())
                json[item.key()] = item.value();
        } else {
            json["error"] = error;
        }
        json["ok"] = exitCode == kExitOk;
        json["exitCode"] = exitCode;
        *env.out << Dump(json) << "\n";
    } else if (error.empty()) {
        PrintText(*env.out, file, since, report);
    }
    env.out->flush();
    return exitCode;
}
