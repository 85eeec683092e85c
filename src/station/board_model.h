#pragma once
// What a station shows, face-neutral: the header (image, filters, records file, tally) and
// one slot per attached device with its state. The terminal board and the station window
// each lay it out their own way.

#include <cstdint>
#include <string>
#include <vector>

enum class SlotState {
    kWaiting,     // attached, not started (or held by another program)
    kComparing,   // reading to compare before writing (a device another program held)
    kBurning,     // writing
    kChecking,    // reading back what was written
    kVerifying,   // the verify pass (or a verify-only station's compare)
    kOk,          // done; unplug it
    kFailed,      // done; unplug it
    kStopped,     // stopped by the operator or the end of the session; unplug it
    kNotRun,      // the station ended before this device's turn
    kProbing,     // attached, its first exchange (the probe) under way: "checking"
    kNoAccess,    // attached, but this user may not open it; reason: the fix
    kNotStarted,  // attached while the station is stopped (the station window's board)
};

// One attached device as the board shows it.
struct StationSlot {
    std::string port;  // empty where the system does not tell
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;  // empty: none
    SlotState state = SlotState::kWaiting;
    int percent = 0;          // comparing, burning, checking, verifying
    std::string reason;       // failed, stopped: why; waiting: why, if not simply about to start
    bool unrecorded = false;  // finished, but its record could not be written
    // Taken off before its run ended: the slot keeps that run's end (failed, its reason and
    // serial number) until the next unit arrives at its socket.
    bool unplugged = false;
};

struct BoardHeader {
    std::string imagePath;  // absolute
    std::size_t imageSize = 0;
    bool hasTexts = false;
    std::string revision;
    std::string build;
    std::string sha256;
    std::string product;             // "0a12:0001"
    std::vector<std::string> ports;  // empty: every port
    std::string recordsPath;         // empty: no records kept
    std::string note;                // a line under the tally when not empty: a short image
    int ok = 0;
    int failed = 0;
    int running = 0;
    int stopped = 0;
    int unwrittenRecords = 0;
    std::string unwrittenPlace;  // the file that keeps them; empty: none took them
    std::string sending;         // the records' way to the collector; empty: not sent from here
    std::string sendingRoute;    // "collector.line:20514, plain RELP"
    bool sendingLate = false;    // records waiting for more than a minute
    // First-pass yield: of the units whose first run of this session ended by itself, those
    // whose first run succeeded (see FirstPassTally).
    int firstPassUnits = 0;
    int firstPassOk = 0;
};

// The whole board at one moment.
struct StationBoard {
    BoardHeader header;
    std::vector<StationSlot> slots;  // by port, then path
    bool ended = false;              // the station's last board
};

enum class StationEvent { kAttached, kStarted, kWaiting, kFinished, kRemoved };

// A slot is done (OK, FAILED, stopped, not run): the device waits to be taken off.
inline bool SlotDone(SlotState state) {
    return state == SlotState::kOk || state == SlotState::kFailed || state == SlotState::kStopped ||
           state == SlotState::kNotRun;
}

// "OK 3, failed 1, running 2" (", stopped 1" when any were stopped).
std::string TallyText(int ok, int failed, int running, int stopped = 0);
