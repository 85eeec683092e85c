#pragma once
// The station's --log: one JSON object per finished device, appended to a file that may
// hold records of earlier stations (or anything else: it is never rewritten).

#include <chrono>
#include <string>

#include "cli/append_file.h"
#include "cli/command_output.h"

// Revision and build as read from a device; unknown when the device did not answer.
struct RecordTexts {
    bool known = false;
    std::wstring revision;
    std::wstring build;
};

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
};

// The record on one line (no '\n'): the fields of a --json device entry under a new
// recordId, and what only the station knows (result, operation, host, version, image,
// texts before the run).
std::string StationRecordLine(const StationRecord& record);

class RecordsLog {
  public:
    // Opens path for appending before any device is touched. False with a one-line *error
    // when its folder is missing, or it is a folder, a device, a FIFO or anything else but a
    // regular file, or the image file itself (imagePath), or it cannot be written.
    bool Open(const std::wstring& path, const std::wstring& imagePath, std::string* error);
    // Appends the line (a StationRecordLine) and flushes it to the disk. False with *error
    // when it could not be written whole.
    bool Append(const std::string& line, std::string* error);

  private:
    AppendFile file_;
    std::string name_;
};
