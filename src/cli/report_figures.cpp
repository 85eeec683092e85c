/*
 * Turns a finished RecordsReport into one ordered JSON document and holds the texts of the
 * counting rules. ReportFiguresJson walks the report and leaves the repeated shapes (first-pass
 * figures, cause groups, sessions) to helpers, with InstantText for times and YieldPercentJson for
 * percentages. Runs and units are not counted again here: the numbers are copied from the report,
 * apart from the length of a serial's result list and the rounded percentage. Key names and list
 * order matter to readers that address a figure by its path, such as hours.0.output.
 */
#include "cli/report_figures.h"

#include <cstdio>

// The included header declares these arrays extern. Without that, a const array is local to its
// source file and the page could not link to it. They hold plain text, which the page escapes
// itself.
const char kRuleFirstPass[] =
    "First-pass yield: units (serial numbers; a device without one counts per plug) whose "
    "first attempt (first run that ended by itself, ok or failed) was ok, of the units with a "
    "first attempt. Runs stopped, unplugged or not run are counted apart as interrupted; "
    "records tagged golden=yes are left out.";
// A unit may appear under two hours: with a failed first attempt at 08:50 and its first ok run at
// 09:10, it is a unit of hour 08 and output of hour 09.
const char kRuleOutput[] =
    "Output: units whose first ok run started in the hour. Hours are UTC, by the run's start.";
const char kRuleCauses[] =
    "Failed runs by cause (a fixed word per record; older records: from stage and message), "
    "most first; the line is the running share of all failed runs. Interrupted runs are not "
    "failures and are listed apart.";
const char kRuleGrid[] =
    "First-pass yield of the units whose first attempt was at that station and socket (the "
    "station file's socket name, else the USB port).";
const char kRuleUnits[] =
    "Units per hour: units whose first attempt started in the hour; interrupted: runs "
    "stopped, unplugged or not run.";
const char kRuleSessions[] =
    "A session is one start of a station (its start record); its runs are the records that "
    "name it, golden samples included. No stop: still running, or ended without a word.";

namespace {

using Json = ReportJson;

// Without units both counts are 0 and percent is null, which keeps "no first attempt" apart from a
// yield of 0.0.
Json FirstPassJson(const FirstPass& firstPass) {
    return {{"units", firstPass.units},
            {"passedFirstAttempt", firstPass.passed},
            {"percent", YieldPercentJson(firstPass)}};
}

// The first-pass figures inline in an object that names what they are of.
void AddFirstPass(const FirstPass& firstPass, Json* json) {
    // items() only refers to the object it is called on, so the figures need a name that lives as
    // long as the loop.
    const Json figures = FirstPassJson(firstPass);
    for (const auto& item : figures.items())
        (*json)[item.key()] = item.value();
}

Json CausesJson(const std::vector<CauseGroup>& groups, bool withResult) {
    Json json = Json::array();
    for (const CauseGroup& group : groups) {
        Json entry;
        // Failures all share the result "failed", so their caller leaves the key out; interrupted
        // groups differ in it and keep it.
        if (withResult)
            entry["result"] = group.result;
        entry["stage"] = group.stage;
        entry["cause"] = group.cause;
        entry["runs"] = group.runs;
        entry["example"] = group.example;
        json.push_back(entry);
    }
    return json;
}

Json TextOrNull(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

Json SessionJson(const SessionFigures& session) {
    Json json;
    json["sessionId"] = session.sessionId;
    json["host"] = session.host;
    json["started"] = InstantText(session.started);
    // Both branches must be Json for the conditional to compile; an empty Json is null, which here
    // means that no stop is known.
    json["stopped"] = session.stopped ? Json(InstantText(*session.stopped)) : Json();
    json["stopReason"] = TextOrNull(session.stopReason);
    json["operator"] = TextOrNull(session.operatorName);
    json["lot"] = TextOrNull(session.lot);
    // Unlike the texts above, an image without a name stays an empty string, not null; the page
    // tests for exactly that.
    json["image"] = {{"sha256", session.imageSha256}, {"path", session.imagePath}};
    json["runs"] = Json::object();
    for (const auto& [result, runs] : session.runs)
        json["runs"][result] = runs;
    return json;
}

}  // namespace

// Computed here rather than through the system clock, whose nanoseconds end in 2262: a
// record may name any year from 0000 to 9999.
std::string InstantText(std::int64_t microseconds) {
    // Plain division rounds toward zero, which is wrong before 1970. Rounding down turns -1
    // microsecond into millisecond -1, second -1 and day -1, so the remainders stay positive:
    // 23:59:59.999 on 1969-12-31. The divisor must be positive.
    const auto floorDiv = [](std::int64_t a, std::int64_t b) {
        return a / b - (a % b < 0 ? 1 : 0);
    };
    const std::int64_t milliseconds = floorDiv(microseconds, 1000);
    const std::int64_t seconds = floorDiv(milliseconds, 1000);
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t daySecond = seconds - days * 86400;
    // Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    const std::int64_t z = days + 719468;
    // The shifted count starts at 0000-03-01, so a leap day is the last day of its year. An era is
    // 400 years, after which the calendar repeats. Day 0 (1970-01-01) gives z 719468, era 4 and
    // dayOfEra 135080.
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Leap days are taken out before dividing by 365: (135080 - 92 + 3 - 0) / 365 is 369, where
    // 135080 / 365 alone would give 370.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as 0. Day 306 of the year gives (1530 + 2) / 153 = 10, which
    // is January, and the next line gives day 306 - 306 + 1 = 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February still belong to the year that began the March before, hence the 1: 369
    // + 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(daySecond / 3600),
                  static_cast<long long>(daySecond / 60 % 60),
                  static_cast<long long>(daySecond % 60),
                  static_cast<long long>(milliseconds - seconds * 1000));
    return text;
}

std::string DumpJson(const ReportJson& json) {
    // The replace handler matters because dump() throws on invalid UTF-8 by default, and texts
    // from a records file may hold any bytes.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ReportJson YieldPercentJson(const FirstPass& firstPass) {
    const auto tenths = YieldTenths(firstPass);
    if (!tenths)
        return Json();
    // Going through text keeps the one decimal exact: 667 tenths becomes 66.7, and 950 becomes
    // 95.0, which stays a floating-point number and prints with its ".0".
    return Json::parse(std::to_string(*tenths / 10) + "." + std::to_string(*tenths % 10));
}

ReportJson ReportFiguresJson(const RecordsReport& report) {
    Json json;
    json["records"] = report.records;
    // Set to an empty object first, so that a report without runs gives {} and not a missing key;
    // the lists below start as empty arrays for the same reason.
    json["results"] = Json::object();
    for (const auto& [result, runs] : report.results)
        json["results"][result] = runs;
    Json firstPass = FirstPassJson(report.firstPass);
    firstPass["interruptedRuns"] = report.interruptedRuns;
    firstPass["unitsWithoutFirstAttempt"] = report.unitsWithoutFirstAttempt;
    firstPass["goldenRecords"] = report.goldenRecords;
    json["firstPassYield"] = firstPass;
    json["hours"] = Json::array();
    for (const HourFigures& hour : report.hours) {
        Json entry = {{"hour", InstantText(hour.hour)},
                      {"runs", hour.runs},
                      {"ok", hour.ok},
                      {"failed", hour.failed},
                      {"interrupted", hour.interrupted}};
        // Keys print in the order they are added, so the first-pass figures land between the run
        // counts and output.
        AddFirstPass(hour.firstPass, &entry);
        entry["output"] = hour.output;
        json["hours"].push_back(entry);
    }
    json["stationHours"] = Json::array();
    for (const StationHourYield& entry : report.stationHours) {
        Json row = {{"host", entry.host}, {"hour", InstantText(entry.hour)}};
        AddFirstPass(entry.firstPass, &row);
        json["stationHours"].push_back(row);
    }
    json["stationSockets"] = Json::array();
    for (const StationSocketYield& entry : report.stationSockets) {
        Json row = {{"host", entry.host}, {"socket", entry.socket}};
        AddFirstPass(entry.firstPass, &row);
        json["stationSockets"].push_back(row);
    }
    json["failures"] = CausesJson(report.failures, false);
    json["interrupted"] = CausesJson(report.interrupted, true);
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
    json["sessions"] = Json::array();
    for (const SessionFigures& session : report.sessions)
        json["sessions"].push_back(SessionJson(session));
    json["sessionRecords"] = Json::object();
    for (const auto& [event, records] : report.sessionRecords)
        json["sessionRecords"][event] = records;
    json["duplicates"] = report.duplicates;
    json["beforeSince"] = report.beforeSince;
    json["afterUntil"] = report.afterUntil;
    Json lines = Json::array();
    for (const ReportLineProblem& problem : report.problems) {
        Json line;
        // The key is left out for an unnamed stream, so readers must not count on it.
        if (!problem.file.empty())
            line["file"] = problem.file;
        line["line"] = problem.line;
        line["reason"] = problem.reason;
        lines.push_back(line);
    }
    // The count covers all such lines while the list stops at kNamedProblemLines, so the two may
    // differ: 250 bad lines give count 250 and 100 entries.
    json["notRecords"] = {{"count", report.notRecords}, {"lines", lines}};
    return json;
}
