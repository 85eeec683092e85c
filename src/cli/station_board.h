#pragma once
// What the station shows: on a terminal a board redrawn in place (a header with the image
// and the tally, one line per attached device ordered by port, then path); otherwise one
// line per event. Pure text: the station decides when to draw.

#include <cstdint>
#include <string>
#include <vector>

enum class SlotState {
    kWaiting,    // attached, not started (or held by another program)
    kBurning,    // writing or reading back
    kVerifying,  // the verify pass (or --verify-only's compare)
    kOk,         // done; unplug it
    kFailed,     // done; unplug it
};

// One attached device as the board shows it.
struct StationSlot {
    std::string port;  // empty where the system does not tell
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;  // empty: none
    SlotState state = SlotState::kWaiting;
    int percent = 0;          // burning, verifying
    std::string reason;       // failed: why; waiting: why, if not simply about to start
    bool unrecorded = false;  // finished, but its record could not be written
};

struct BoardHeader {
    std::string imageName;  // the file name without its folder
    bool hasTexts = false;
    std::string revision;
    std::string build;
    std::string sha256;
    std::string note;  // a line under the tally when not empty: a short image
    int ok = 0;
    int failed = 0;
    int running = 0;
};

// The header lines and one line per slot, ordered by port, then path.
std::vector<std::string> BoardLines(const BoardHeader& header, std::vector<StationSlot> slots);

// "waiting", "burning 45 %", "verifying 80 %", "OK - unplug", "FAILED: reason - unplug".
std::string SlotStateText(const StationSlot& slot);

enum class StationEvent { kAttached, kStarted, kWaiting, kFinished, kRemoved };

// One line for a log that is not a terminal: "attached 1-2.3 0a12:0001 SN123 /dev/hidraw3";
// a finished line ends with the slot's state ("OK", "FAILED: reason"); detail, when given,
// follows after a colon.
std::string EventLine(StationEvent event, const StationSlot& slot, const std::string& detail = {});

// "OK 3, failed 1, running 2".
std::string TallyText(int ok, int failed, int running);
