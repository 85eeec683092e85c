// The counting of a shift report: units, first attempts, interrupted runs, hours, stations
// and sockets, causes, serial numbers, images and sessions (the rule: docs/records.md).

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "cli/records_reader_state.h"
#include "cli/records_report.h"

namespace {

bool EndedByItself(const ReportRun& run) {
    return run.result == "ok" || run.result == "failed";
}

std::int64_t HourOf(std::int64_t instant) {
    std::int64_t hour = instant / kMicrosecondsPerHour;
    if (instant % kMicrosecondsPerHour < 0)
        --hour;
    return hour * kMicrosecondsPerHour;
}

void Count(FirstPass* firstPass, const ReportRun& first) {
    ++firstPass->units;
    firstPass->passed += first.result == "ok" ? 1 : 0;
}

// What the report counts of one unit (a serial number, or the plug of a record without one).
struct Unit {
    std::vector<const ReportRun*> runs;  // in the order they started
    const ReportRun* firstAttempt = nullptr;
    const ReportRun* firstOk = nullptr;
};

std::vector<CauseGroup> CauseGroups(const std::vector<const ReportRun*>& runs) {
    std::map<std::tuple<std::string, std::string, std::string>, CauseGroup> groups;
    for (const ReportRun* run : runs) {
        CauseGroup& group = groups[{run->result, run->stage, run->cause}];
        if (group.runs++ == 0) {
            group.result = run->result;
            group.stage = run->stage;
            group.cause = run->cause;
            group.example = run->message;
        }
    }
    std::vector<CauseGroup> sorted;
    for (auto& entry : groups)
        sorted.push_back(std::move(entry.second));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CauseGroup& a, const CauseGroup& b) { return a.runs > b.runs; });
    return sorted;
}

std::vector<SessionFigures> Sessions(const std::vector<ReportRun>& sessionRecords,
                                     const std::vector<const ReportRun*>& runs,
                                     const ReportPeriod& period) {
    std::map<std::string, SessionFigures> byId;
    std::set<std::string> inPeriod;
    for (const ReportRun& record : sessionRecords) {
        SessionFigures& session = byId[record.sessionId];
        if (record.sessionEvent == "start") {
            session.sessionId = record.sessionId;
            session.host = record.host;
            session.started = record.start;
            session.operatorName = record.operatorName;
            session.lot = record.lot;
            session.imageSha256 = record.imageSha256;
            session.imagePath = record.imagePath;
            if ((!period.since || record.start >= *period.since) &&
                (!period.until || record.start < *period.until))
                inPeriod.insert(record.sessionId);
        } else if (record.sessionEvent == "stop") {
            session.stopped = record.end;
            session.stopReason = record.stopReason;
        }
    }
    for (const ReportRun* run : runs) {
        const auto found = byId.find(run->sessionId);
        if (found == byId.end())
            continue;
        ++found->second.runs[run->result];
        inPeriod.insert(run->sessionId);
    }
    std::vector<SessionFigures> sessions;
    for (auto& [id, session] : byId) {
        if (!session.sessionId.empty() && inPeriod.count(id) != 0)
            sessions.push_back(std::move(session));
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const SessionFigures& a, const SessionFigures& b) {
                  return a.started != b.started ? a.started < b.started : a.sessionId < b.sessionId;
              });
    return sessions;
}

}  // namespace

RecordsReport RecordsReader::Report(const ReportPeriod& period) const {
    RecordsReport report;
    report.duplicates = state_->duplicates;
    report.notRecords = state_->notRecords;
    report.problems = state_->problems;
    std::vector<const ReportRun*> inPeriod;  // golden samples too: a session's tally counts them
    std::vector<const ReportRun*> counted;
    for (const ReportRun& run : state_->runs) {
        if (period.since && run.start < *period.since) {
            ++report.beforeSince;
        } else if (period.until && run.start >= *period.until) {
            ++report.afterUntil;
        } else {
            inPeriod.push_back(&run);
            if (run.golden)
                ++report.goldenRecords;
            else
                counted.push_back(&run);
        }
    }
    for (const ReportRun& session : state_->sessions) {
        if ((!period.since || session.start >= *period.since) &&
            (!period.until || session.start < *period.until))
            ++report.sessionRecords[session.sessionEvent];
    }
    std::sort(counted.begin(), counted.end(), RunBefore);

    std::map<std::string, Unit> units;
    std::map<std::int64_t, HourFigures> hours;
    std::map<std::string, ImageRuns> byImage;
    std::vector<const ReportRun*> failed;
    std::vector<const ReportRun*> interrupted;
    for (const ReportRun* run : counted) {
        ++report.records;
        ++report.results[run->result];
        HourFigures& hour = hours[HourOf(run->start)];
        ++hour.runs;
        if (run->result == "ok")
            ++hour.ok;
        else if (run->result == "failed")
            failed.push_back(run);
        else
            interrupted.push_back(run);
        hour.failed += run->result == "failed" ? 1 : 0;
        if (!EndedByItself(*run)) {
            ++hour.interrupted;
            ++report.interruptedRuns;
        }
        Unit& unit = units[run->serialNumber.empty() ? "plug\n" + run->recordId
                                                     : "serial\n" + run->serialNumber];
        unit.runs.push_back(run);
        if (unit.firstAttempt == nullptr && EndedByItself(*run))
            unit.firstAttempt = run;
        if (unit.firstOk == nullptr && run->result == "ok")
            unit.firstOk = run;
        ImageRuns& image = byImage[run->imageSha256];
        if (image.runs == 0) {
            image.sha256 = run->imageSha256;
            image.path = run->imagePath;
        }
        ++image.runs;
        image.ok += run->result == "ok" ? 1 : 0;
    }

    std::map<std::pair<std::string, std::int64_t>, FirstPass> stationHours;
    std::map<std::pair<std::string, std::string>, FirstPass> stationSockets;
    for (const auto& [key, unit] : units) {
        if (unit.firstOk != nullptr)
            ++hours[HourOf(unit.firstOk->start)].output;
        if (unit.firstAttempt == nullptr) {
            ++report.unitsWithoutFirstAttempt;
        } else {
            const ReportRun& first = *unit.firstAttempt;
            Count(&report.firstPass, first);
            Count(&hours[HourOf(first.start)].firstPass, first);
            Count(&stationHours[{first.host, HourOf(first.start)}], first);
            Count(&stationSockets[{first.host, first.socket}], first);
        }
        const std::string serial = key.substr(key.find('\n') + 1);
        if (key.rfind("serial\n", 0) == 0 && unit.runs.size() > 1) {
            SerialRuns seen{serial, {}};
            for (const ReportRun* run : unit.runs)
                seen.results.push_back(run->result);
            report.serialsSeenMoreThanOnce.push_back(std::move(seen));
        }
    }
    for (auto& [start, hour] : hours) {
        hour.hour = start;
        report.hours.push_back(hour);
    }
    for (const auto& [key, firstPass] : stationHours)
        report.stationHours.push_back({key.first, key.second, firstPass});
    for (const auto& [key, firstPass] : stationSockets)
        report.stationSockets.push_back({key.first, key.second, firstPass});
    report.failures = CauseGroups(failed);
    report.interrupted = CauseGroups(interrupted);
    for (auto& [sha256, image] : byImage)
        report.images.push_back(image);
    report.sessions = Sessions(state_->sessions, inPeriod, period);
    return report;
}

std::optional<std::uint64_t> YieldTenths(const FirstPass& firstPass) {
    if (firstPass.units == 0)
        return std::nullopt;
    return (2000 * firstPass.passed + firstPass.units) / (2 * firstPass.units);
}
