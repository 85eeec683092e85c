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
    std::string file;        // as given; empty for a single unnamed stream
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

// Units with a first attempt, and how many of them passed it.
struct FirstPass {
    std::uint64_t units = 0;
    std::uint64_t passed = 0;
};

constexpr std::int64_t kMicrosecondsPerHour = 3600LL * 1000000;

struct HourFigures {
    std::int64_t hour = 0;  // its start, microseconds from 1970 UTC
    std::uint64_t runs = 0;
    std::uint64_t ok = 0;
    std::uint64_t failed = 0;
    std::uint64_t interrupted = 0;
    FirstPass firstPass;       // units whose first attempt started in this hour
    std::uint64_t output = 0;  // units whose first ok run started in this hour
};

struct StationHourYield {
    std::string host;
    std::int64_t hour = 0;
    FirstPass firstPass;
};

// A socket is the station file's name for it, else the USB port, else empty.
struct StationSocketYield {
    std::string host;
    std::string socket;
    FirstPass firstPass;
};

// Runs that did not end ok with the same result, stage and cause, and the message of the
// first of them as an example.
struct CauseGroup {
    std::string result;  // "failed", or how an interrupted run ended ("stopped", ...)
    std::string stage;
    std::string cause;
    std::uint64_t runs = 0;
    std::string example;
};

struct SessionFigures {
    std::string sessionId;
    std::string host;
    std::int64_t started = 0;
    std::optional<std::int64_t> stopped;
    std::string stopReason;
    std::string operatorName;  // tags.operator
    std::string lot;           // tags.lot
    std::string imageSha256;
    std::string imagePath;
    std::map<std::string, std::uint64_t> runs;  // by result, golden samples included
};

struct RecordsReport {
    std::uint64_t records = 0;                     // runs counted (golden samples left out)
    std::map<std::string, std::uint64_t> results;  // "ok" -> runs
    FirstPass firstPass;
    // Runs stopped, unplugged or not run: never a first attempt.
    std::uint64_t interruptedRuns = 0;
    // Units that had runs but none that ended by itself.
    std::uint64_t unitsWithoutFirstAttempt = 0;
    std::uint64_t goldenRecords = 0;             // runs tagged golden=yes, left out of every figure
    std::vector<HourFigures> hours;              // by hour, only hours with runs
    std::vector<StationHourYield> stationHours;  // by host, hour
    std::vector<StationSocketYield> stationSockets;   // by host, socket
    std::vector<CauseGroup> failures;                 // result "failed": most runs first
    std::vector<CauseGroup> interrupted;              // the others that did not end ok
    std::vector<SerialRuns> serialsSeenMoreThanOnce;  // by serial
    std::vector<ImageRuns> images;                    // by sha256
    std::vector<SessionFigures> sessions;             // by start
    // A station's start and stop records, by event: not runs. More starts than stops are
    // stations that ended without a word (killed, power lost).
    std::map<std::string, std::uint64_t> sessionRecords;
    std::uint64_t duplicates = 0;   // lines whose recordId came before
    std::uint64_t beforeSince = 0;  // records left out by --since
    std::uint64_t afterUntil = 0;   // records left out by --until
    std::uint64_t notRecords = 0;
    std::vector<ReportLineProblem> problems;  // the first kNamedProblemLines of them
};

// Only records that started in [since, until): microseconds from 1970 UTC.
struct ReportPeriod {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

// Reads records files one after another into one report; a record in two files counts once.
class RecordsReader {
  public:
    RecordsReader();
    ~RecordsReader();
    RecordsReader(const RecordsReader&) = delete;
    RecordsReader& operator=(const RecordsReader&) = delete;

    // Lines are numbered within each file; problems name the file given. Returns how many
    // of its lines were records (repeats of earlier ones included).
    std::uint64_t Read(std::istream& in, const std::string& file);
    RecordsReport Report(const ReportPeriod& period) const;

  private:
    struct State;
    State* state_;
};

// One file, named by nothing: problems give only line numbers.
RecordsReport ReportRecords(std::istream& in, const ReportPeriod& period);

// 100 * passed / units rounded to tenths as SQL's round(..., 1) gives it (halves away from
// zero), in tenths; empty without units.
std::optional<std::uint64_t> YieldTenths(const FirstPass& firstPass);

// "2026-12-16", "2026-12-16T06:00", "2026-12-16T06:00:00.000Z", "...+01:00": microseconds
// from 1970 UTC (no offset: UTC). False for anything else.
bool ParseInstant(const std::string& text, std::int64_t* microseconds);
