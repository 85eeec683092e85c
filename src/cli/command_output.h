#pragma once
// What a command reports, and the two forms it takes on stdout: text lines (one final line
// per device) or one JSON document. Errors and warnings go to stderr in both forms.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "station/device_identity.h"
#include "station/device_job.h"
#include "station/image_check.h"

// A device of `list`.
struct ListEntry {
    DeviceIdentity device;
    bool textsKnown = false;
    std::wstring revision;
    std::wstring build;
    std::optional<bool> committed;  // empty when address 0 could not be read
};

class CommandOutput {
  public:
    virtual ~CommandOutput() = default;
    // image-info: the file itself; burn, verify: the image the runs use (JSON only).
    virtual void Image(const ImageSummary& image, bool isResult) = 0;
    // list. inaccessible: interfaces that could not be opened for lack of permission (the
    // command tells the user the fix on stderr).
    virtual void Listed(const std::vector<ListEntry>& devices,
                        const std::vector<std::wstring>& inaccessible) = 0;
    // Several devices matched where one was wanted (the message says so on stderr).
    virtual void Candidates(const std::vector<DeviceIdentity>& devices) { (void)devices; }
    // The final line of one device, as soon as its run has ended.
    virtual void DeviceDone(const DeviceIdentity& device, const JobResult& result) = 0;
    // The command failed before or apart from the devices: one line on stderr.
    virtual void Error(const std::string& message) = 0;
    // After everything: the JSON document, if any.
    virtual void Finish(int exitCode) = 0;
};

struct OutputStreams {
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// quiet: OK lines are left out; FAILED lines and errors remain.
std::unique_ptr<CommandOutput> CreateTextOutput(OutputStreams streams, bool quiet);
// start: when the command began, for the record.
std::unique_ptr<CommandOutput> CreateJsonOutput(OutputStreams streams, const std::string& command,
                                                std::chrono::system_clock::time_point start);
std::unique_ptr<CommandOutput> CreateJsonLinesOutput(OutputStreams streams,
                                                     const std::string& command,
                                                     std::chrono::system_clock::time_point start);

// "[0] 0a12:0001" and the serial number where there is one.
std::string DeviceLabel(const DeviceIdentity& device);
