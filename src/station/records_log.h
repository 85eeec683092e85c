#pragma once
// The station's --log: one JSON object per finished device, appended to a file that may
// hold records of earlier stations (or anything else: it is never rewritten).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/append_file.h"
#include "station/device_identity.h"
#include "station/device_job.h"
#include "station/image_check.h"
#include "station/record_tag.h"

// Revision and build as read from a device; unknown when the device did not answer.
struct RecordTexts {
    bool known = false;
    std::wstring revision;
    std::wstring build;
};

// What a station was started with, as its start record names it.
struct SessionSettings {
    const char* operation = "burn";  // or "verify"
    std::string device;              // "0a12:0001"
    std::vector<std::string> ports;  // empty: every port
    std::optional<int> count;
    std::optional<int> stopAfterFailures;
    bool verifyAfterBurn = true;
    bool raw = false;
    std::optional<std::string> expectSha256;
    std::filesystem::path log;  // the records file, its whole path in the record
    bool simulated = false;     // --sim: a rehearsal, not the line
};

// One run of a station from start to stop: every record it writes names it by id, so that
// a shift can be traced and a gap in the records seen.
struct StationSession {
    std::string id;  // a UUID
    std::chrono::system_clock::time_point started;
    std::string host;
    std::string program = "tarvo-cli";  // the face that runs the station: its records say so
    RecordTags tags;
    SessionSettings settings;
    const ImageSummary* image = nullptr;
    // The station file's sockets as (port, name): a record names the socket of its port.
    std::vector<std::pair<std::string, std::string>> sockets;
};

// A session starting now on this computer: a new id, the host name, the program (the face
// that runs it) and the image its records name; settings and tags are the face's to fill in.
StationSession NewStationSession(const std::string& program, const ImageSummary* image);

// Why a station stopped.
enum class StopReason {
    kCount,           // --count devices finished
    kInterrupted,     // Ctrl+C (or the console closed)
    kTerminated,      // SIGTERM
    kHangUp,          // SIGHUP
    kRecordFailure,   // a record could not be written
    kFailuresInARow,  // --stop-after-failures
    kSessionEnd,      // Windows logging off or shutting down
};

struct SessionTally {
    int ok = 0;
    int failed = 0;
    int unplugged = 0;
    int stopped = 0;
    int unrecorded = 0;  // records that could not be written
};

struct SessionStop {
    std::chrono::system_clock::time_point stopped;
    StopReason reason = StopReason::kInterrupted;
    std::string message;  // the reason in words
    int exitCode = 0;
    SessionTally tally;
};

// The record a station writes first: its settings, host, program, image and tags.
std::string SessionStartLine(const StationSession& session);
// The record a station writes last: why it stopped, its exit code and tally.
std::string SessionStopLine(const StationSession& session, const SessionStop& stop);

// How a device's run ended, as the record names it.
enum class RecordResult { kOk, kFailed, kStopped, kUnplugged };

struct StationRecord {
    DeviceIdentity device;
    JobResult result;
    RecordResult outcome = RecordResult::kFailed;
    const char* operation = "burn";  // or "verify"
    // The station's view of the run (its hold and the texts before included): the record's
    // times when the run never got to the device.
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point finished;
    std::string host;
    const ImageSummary* image = nullptr;
    RecordTexts before;
    RecordTexts after;
    const StationSession* session = nullptr;  // its id and tags go into the record
};

// The record on one line (no '\n'): the fields of a --json device entry under a new
// recordId, and what only the station knows (result, operation, host, version, image,
// texts before the run, the session and its tags).
std::string StationRecordLine(const StationRecord& record);

class RecordsLog {
  public:
    // Opens path for appending before any device is touched. False with a one-line *error
    // when its folder is missing, or it is a folder, a device, a FIFO or anything else but a
    // regular file, or the image file itself (imagePath), or it cannot be written.
    bool Open(const std::filesystem::path& path, const std::filesystem::path& imagePath,
              std::string* error);
    // Appends the line (a StationRecordLine) and flushes it to the disk. False with *error
    // when it could not be written whole.
    bool Append(const std::string& line, std::string* error);

  private:
    AppendFile file_;
    std::string name_;
};
