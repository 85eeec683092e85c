#pragma once
// tarvo-cli's face of the station: the board on a terminal or event lines on stdout,
// messages on stderr, and the exit code the station's end comes to.

#include <mutex>
#include <string>

#include "cli/command_context.h"
#include "cli/station_screen.h"
#include "station/station_loop.h"

class TerminalStationFace : public StationFace {
  public:
    TerminalStationFace(const CommandContext& context, StationScreen& screen)
        : context_(context), screen_(screen) {}

    bool ShowsBoard() const override { return screen_.ShowsBoard(); }
    void Board(const StationBoard& board) override;
    void Started(const BoardHeader& header) override;
    void Event(StationEvent event, const StationSlot& slot, const std::string& detail) override;
    void Sending(const std::string& line) override;
    void Message(const std::string& line) override;
    void Detail(const std::string& line) override;
    void StopSeen() override;
    void RecordLost(const std::string& error, bool first, const std::string& line) override;
    void Ended(const std::string& line) override;
    std::string StopText(StopReason reason) const override;
    int EndCode(const StationEnd& end) const override;

  private:
    const CommandContext& context_;
    StationScreen& screen_;
    std::mutex mutex_;
    std::string unwrittenPlace_;  // the file the last unwritten record went to
};

// Runs the station with tarvo-cli's face. Returns the exit code: 0 when every finished
// device succeeded, 1 when any failed, 130 (or the signal's code) after Ctrl+C, 5 when a
// record could not be written. *leftProbes: probes the station left waiting on devices.
int RunStationOnTerminal(CommandContext& context, DeviceSource& devices, const StationSetup& setup,
                         StationScreen& screen, std::shared_ptr<LeftProbes>* leftProbes);
