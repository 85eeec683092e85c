#include "cli/station_face.h"

#include <limits>

#include "cli/exit_codes.h"
#include "cli/station_board.h"
#include "station/unwritten_records.h"
#include "system/fs_path.h"
#include "system/user_state_folder.h"
#include "text/utf8.h"

void TerminalStationFace::Board(const StationBoard& board) {
    BoardHeader header = board.header;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        header.unwrittenPlace = unwrittenPlace_;
    }
    BoardFit fit = screen_.Fit();
    // The last board stays on the screen: every device of the session is on it, however
    // far the terminal has to scroll.
    if (board.ended)
        fit.rows = std::numeric_limits<int>::max();
    screen_.Draw(BoardRows(header, board.slots, fit));
}

void TerminalStationFace::Started(const BoardHeader& header) {
    screen_.Event(StartEventLine(header));
}

void TerminalStationFace::Event(StationEvent event, const StationSlot& slot,
                                const std::string& detail) {
    screen_.Event(EventLine(event, slot, detail));
    // A failure is also said on stderr, where it stays: the board may have no room for it.
    if (event == StationEvent::kFinished && screen_.ShowsBoard() && slot.state != SlotState::kOk)
        screen_.Message(EventLine(event, slot, detail));
}

void TerminalStationFace::Sending(const std::string& line) {
    screen_.Event(line);
}

void TerminalStationFace::Message(const std::string& line) {
    screen_.Message(line);
}

void TerminalStationFace::Detail(const std::string& line) {
    if (context_.options.verbose)
        screen_.Message(line);
}

void TerminalStationFace::StopSeen() {
    screen_.Message(
        "interrupted: each run stops after its current chunk (Ctrl+C again quits at once)");
}

// The record is kept where tarvo-records-reconcile looks for it; only when no place takes it
// does it go whole to stderr, for the engineer to keep.
void TerminalStationFace::RecordLost(const std::string& error, bool first,
                                     const std::string& line) {
    const std::wstring records =
        WideText(context_.options.logFile.value_or(std::filesystem::path()));
    std::wstring kept;
    std::string why;
    const std::string said = "error: " + error + (first ? "; no more runs start" : "");
    if (KeepUnwrittenRecord(UnwrittenRecordPlaces(records, UserStateFolder()), line, &kept, &why)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unwrittenPlace_ = WideToUtf8(kept);
        }
        screen_.Message(said + "; the record is kept in " + WideToUtf8(kept));
        return;
    }
    screen_.Message(said + "; it could not be kept elsewhere either (" + why +
                    "); the record follows on stderr:");
    screen_.UnwrittenRecord(line);
}

void TerminalStationFace::Ended(const std::string& line) {
    screen_.Final(line);
}

std::string TerminalStationFace::StopText(StopReason reason) const {
    switch (reason) {
        case StopReason::kTerminated:
            return "terminated (SIGTERM)";
        case StopReason::kHangUp:
            return "hung up (SIGHUP)";
        case StopReason::kSessionEnd:
            return "Windows is logging off or shutting down";
        default:
            return "interrupted (Ctrl+C)";
    }
}

int TerminalStationFace::EndCode(const StationEnd& end) const {
    // After Ctrl+C the code of the signal that came instead, where one did.
    return end.stopAsked ? context_.env.interruptedExitCode() : EndResultCode(end);
}

namespace {

// Ctrl+C, or a signal handled alike, by the exit code it leaves.
StopReason InterruptReason(const CommandContext& context) {
    if (context.env.sessionEnding())
        return StopReason::kSessionEnd;
    switch (context.env.interruptedExitCode()) {
        case kExitTerminated:
            return StopReason::kTerminated;
        case kExitHangUp:
            return StopReason::kHangUp;
        default:
            return StopReason::kInterrupted;
    }
}

}  // namespace

int RunStationOnTerminal(CommandContext& context, DeviceSource& devices, const StationSetup& setup,
                         StationScreen& screen, std::shared_ptr<LeftProbes>* leftProbes) {
    TerminalStationFace face(context, screen);
    StationStop stop;
    stop.requested = context.env.interrupt;
    stop.reason = [&context] { return InterruptReason(context); };
    const StationEnd end = RunStation(devices, setup, face, stop);
    *leftProbes = end.leftProbes;
    // The stop record may have failed after the face named the code: the process says so.
    if (end.stopAsked)
        return kExitInterrupted;
    return face.EndCode(end);
}
