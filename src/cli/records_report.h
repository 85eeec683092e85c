#pragma once
// A shift report from one station's records file, with no database: the same figures the
// collector's views give (tarvo-records.sql), counted the same way, so that the two agree on
// the same records. The file is read as hostile: a line that is not a record is counted and
// named by its number, whatever it holds.

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/record_line.h"

// How many lines that are not records a report names; it counts them all.
constexpr std::size_t kNamedProblemLines = 100;

struct ReportLineProblem {
    std::uint64_t line = 0;  // from 1
    std::string reason;
};

struct SerialRuns {
    std::string serialNumber;
    std::vector<std::string> results;  // in the order of the runs
};

struct ImageRuns {
    std::string sha256;  // empty: the records name none
    std::string path;    // as the first of its records names it
    std::uint64_t runs = 0;
    std::uint64_t ok = 0;
};

struct RecordsReport {
    std::uint64_t records = 0;
    std::map<std::string, std::uint64_t> results;  // "ok" -> runs
    std::uint64_t serials = 0;                     // serial numbers seen
    std::uint64_t passedFirstRun = 0;
    std::map<std::pair<std::string, std::string>, std::uint64_t> failures;  // stage, reason
    std::vector<SerialRuns> serialsSeenMoreThanOnce;                        // by serial
    std::vector<ImageRuns> images;                                          // by sha256
    // A station's start and stop records, by event: not runs. More starts than stops are
    // stations that ended without a word (killed, power lost).
    std::map<std::string, std::uint64_t> sessionRecords;
    std::uint64_t duplicates = 0;   // lines whose recordId came before
    std::uint64_t beforeSince = 0;  // records left out by --since
    std::uint64_t notRecords = 0;
    std::vector<ReportLineProblem> problems;  // the first kNamedProblemLines of them
};

// since: microseconds from 1970 UTC; records that started before it are left out.
RecordsReport ReportRecords(std::istream& in, std::optional<std::int64_t> since);

// "2026-12-16", "2026-12-16T06:00", "2026-12-16T06:00:00.000Z", "...+01:00": microseconds
// from 1970 UTC (no offset: UTC). False for anything else.
bool ParseInstant(const std::string& text, std::int64_t* microseconds);
