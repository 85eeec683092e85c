#pragma once
// What a station is started with: the job every device gets, the image, which devices and
// ports it takes, when it stops by itself, and where its records go.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/file_system.h"
#include "station/device_job.h"
#include "station/image_check.h"
#include "station/record_sender.h"
#include "station/records_log.h"
#include "station/selection.h"

struct StationSetup {
    JobSpec jobSpec;
    ImageSummary image;
    std::optional<DeviceIds> ids;
    std::vector<std::string> ports;        // empty: every port
    std::optional<int> count;              // stop after this many finished devices
    std::optional<int> stopAfterFailures;  // no new runs after this many failures in a row
    RecordsLog* log = nullptr;             // null: no records kept
    std::filesystem::path logPath;         // the records file as given
    StationSession session;                // its start and stop records go to the log
    std::string startNote;        // said when a device's run starts and in the board's header
    FileSystem* files = nullptr;  // the image file is looked at for changes through it
    // How the faces name the stop after a count: "--count 3 reached".
    std::string countName = "--count";
    const RecordSender* sender = nullptr;  // null: the records are not sent from here
};

// The job every device gets from setup->image: a burn (with its verify pass unless
// verifyAfterBurn is false) or a verify, and the notes of what a short image leaves of the
// device memory. REQUIRES: setup->image is loaded.
void SetStationJob(bool burns, bool verifyAfterBurn, StationSetup* setup);
