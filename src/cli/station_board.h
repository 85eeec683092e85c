#pragma once
// What the station shows: on a terminal a board redrawn in place (a header with the image,
// the filters, the records file and the tally, one line per attached device ordered by
// port, then path); otherwise one line per event. Pure text: the station decides when to
// draw, the screen where.

#include <cstdint>
#include <string>
#include <vector>

enum class SlotState {
    kWaiting,    // attached, not started (or held by another program)
    kComparing,  // reading to compare before writing (a device another program held)
    kBurning,    // writing
    kChecking,   // reading back what was written
    kVerifying,  // the verify pass (or --verify-only's compare)
    kOk,         // done; unplug it
    kFailed,     // done; unplug it
    kStopped,    // stopped by Ctrl+C or the end of the session; unplug it
    kNotRun,     // the station ended before this device's turn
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
};

struct BoardHeader {
    std::string imagePath;  // as shown to the user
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
};

// How a part of a line is shown where the terminal has colour.
enum class Tone { kPlain, kGood, kBad, kWarn };

// The screen the board is laid out for.
struct BoardFit {
    int columns = 80;
    int rows = 24;
    bool colour = false;
};

// The board as screen rows: every row narrower than the terminal (so that none wraps and the
// redraw can count them), no more rows than leave the last one free. The header and tally
// stay; a long state wraps under itself, never cut; devices that do not fit are counted in a
// last "+N more below". Text from devices and files has its control characters escaped;
// colour (SGR) is added only with fit.colour.
std::vector<std::string> BoardRows(const BoardHeader& header, std::vector<StationSlot> slots,
                                   const BoardFit& fit);

// "waiting", "burning 45 %", "checking the write 80 %", "OK - unplug",
// "FAILED: reason - unplug".
std::string SlotStateText(const StationSlot& slot);
Tone SlotTone(const StationSlot& slot);

enum class StationEvent { kAttached, kStarted, kWaiting, kFinished, kRemoved };

// One line for a log that is not a terminal, in columns: "attached 1-2.3 0a12:0001 SN123
// /dev/hidraw3" ("-" for a port or serial number the device does not have; a serial number
// with spaces or quotes in double quotes); a finished line ends with the slot's state
// ("OK", "FAILED: reason"); detail, when given, follows after a colon. The screen puts the
// time in front.
std::string EventLine(StationEvent event, const StationSlot& slot, const std::string& detail = {});

// The first event line: the image, the filters and the records file.
std::string StartEventLine(const BoardHeader& header);

// "OK 3, failed 1, running 2" (", stopped 1" when any were stopped).
std::string TallyText(int ok, int failed, int running, int stopped = 0);

// A field of an event line: as it is, or in double quotes (with \" and \\ inside) when it
// is empty or "-" or holds a space or a double quote, so that the columns stay.
std::string EventField(const std::string& text);
