#pragma once
// What the reading of records files keeps for the counting: each record as the report counts
// it. Shared by the reader (records_report.cpp) and the counting (records_counting.cpp) only.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/records_report.h"

// A record as the report counts it.
struct ReportRun {
    std::string recordId;
    std::int64_t start = 0;
    std::string result;
    std::string serialNumber;
    std::string stage;
    std::string cause;  // as the record gives it, else from its result, stage and message
    std::string message;
    std::string imageSha256;
    std::string imagePath;
    std::string host;
    std::string socket;  // the station file's socket name, else the port
    std::string sessionId;
    bool golden = false;       // tags.golden is "yes"
    std::string sessionEvent;  // a station's session record: "start" or "stop"; not a run
    // A session record's own fields.
    std::optional<std::int64_t> end;
    std::string stopReason;
    std::string operatorName;
    std::string lot;
};

// Earlier start first; the record id orders runs that started together.
inline bool RunBefore(const ReportRun* a, const ReportRun* b) {
    return a->start != b->start ? a->start < b->start : a->recordId < b->recordId;
}

struct RecordsReader::State {
    std::vector<ReportRun> runs;
    std::vector<ReportRun> sessions;
    std::unordered_set<std::string> ids;
    std::uint64_t duplicates = 0;
    std::uint64_t notRecords = 0;
    std::vector<ReportLineProblem> problems;
};
