#pragma once
// The station: every matching device that is plugged in gets one run at once, each on a
// worker of its own; a device that stays attached after its run is not run again until it
// has been unplugged. Each finished device gets a record in the log before the board shows
// its result. The station knows no face: it tells a StationFace what happens, and the face
// (the terminal's board, the station window) puts it into its own words.

#include <memory>
#include <string>

#include "station/board_model.h"
#include "station/device_source.h"
#include "station/records_log.h"
#include "station/station_probes.h"
#include "station/station_setup.h"
#include "station/station_stops.h"

// How and why a station ended.
struct StationEnd {
    StopReason reason = StopReason::kInterrupted;
    bool anyFailed = false;
    bool recordLost = false;                 // a record could not be written
    bool stopAsked = false;                  // the face asked it to stop
    std::shared_ptr<LeftProbes> leftProbes;  // null: none was left waiting
};

// The end in the numbers of the records (ResultCode): stopped, a record lost, a device
// failed, or all well, the first that holds.
int EndResultCode(const StationEnd& end);

// What a station tells its face; called on the thread that runs the station.
class StationFace {
  public:
    virtual ~StationFace() = default;
    // Whether Board is wanted at every tick; otherwise only events.
    virtual bool ShowsBoard() const { return false; }
    // Before any device is looked at: what the station burns, where and into which records.
    virtual void Started(const BoardHeader& header) { (void)header; }
    virtual void Board(const StationBoard& board) { (void)board; }
    // A device attached, started, waiting, finished, removed; detail: what the line adds.
    virtual void Event(StationEvent event, const StationSlot& slot, const std::string& detail) = 0;
    // A warning that stays visible (an image changed on disk, failures in a row).
    virtual void Message(const std::string& line) = 0;
    // What a verbose face shows (where devices come from, lock notes).
    virtual void Detail(const std::string& line) { (void)line; }
    // The stop was seen: running devices stop after their current chunk.
    virtual void StopSeen() {}
    // A record could not be written (first: the first one of the session); the line as it is,
    // for the engineer to keep.
    virtual void RecordLost(const std::string& error, bool first, const std::string& line) = 0;
    // The records' sender changed its state: "records: all sent".
    virtual void Sending(const std::string& line) { (void)line; }
    // The last words, after the last board: "station stopped: OK 3, failed 1".
    virtual void Ended(const std::string& line) { (void)line; }
    // The stop record's words for a stop the face asked for (interrupted, terminated, ...).
    virtual std::string StopText(StopReason reason) const = 0;
    // The code the stop record names for this end (tarvo-cli: its exit code).
    virtual int EndCode(const StationEnd& end) const = 0;
};

// Runs until stopped, count finished devices, stopAfterFailures failures in a row, or a
// record that could not be written; the log gets a record when it starts and when it stops.
// It returns once its runs have ended: a probe still waiting for a device that does not
// answer is left behind in StationEnd::leftProbes.
StationEnd RunStation(DeviceSource& devices, const StationSetup& setup, StationFace& face,
                      const StationStop& stop);
