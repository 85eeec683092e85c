#include "station/station_board.h"

#include <chrono>
#include <cstdio>

#include "station/sending_view.h"
#include "system/fs_path.h"
#include "text/utf8.h"

namespace {

std::string IdsText(const DeviceIds& ids) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", ids.vendorId, ids.productId);
    return text;
}

}  // namespace

SlotState StateOf(RunPhase phase) {
    switch (phase) {
        case RunPhase::kCompare:
            return SlotState::kComparing;
        case RunPhase::kWrite:
            return SlotState::kBurning;
        case RunPhase::kReadBack:
            return SlotState::kChecking;
        default:
            return SlotState::kVerifying;
    }
}

void ShowProgress(StationSlot* slot, RunPhase phase, int percent) {
    slot->state = StateOf(phase);
    slot->percent = percent;
    slot->reason.clear();
}

void ShowEnd(StationSlot* slot, RecordResult outcome, const std::string& message, bool recorded) {
    slot->unrecorded = !recorded;
    slot->percent = 0;
    switch (outcome) {
        case RecordResult::kOk:
            slot->state = SlotState::kOk;
            slot->reason.clear();
            break;
        case RecordResult::kStopped:
            slot->state = SlotState::kStopped;
            slot->reason = message;
            break;
        case RecordResult::kFailed:
            slot->state = SlotState::kFailed;
            slot->reason = message;
            break;
        case RecordResult::kUnplugged:
            slot->state = SlotState::kFailed;
            slot->reason = "unplugged during the run (" + message + ")";
            break;
    }
}

std::string SocketOf(const StationSlot& slot) {
    return slot.port.empty() ? "path\n" + slot.path : "port\n" + slot.port;
}

StationHeader::StationHeader(const StationSetup& setup)
    : setup_(setup),
      imagePath_(PathText(WholePath(setup.image.path))),
      recordsPath_(PathText(WholePath(setup.logPath))) {}

BoardHeader StationHeader::Of(const StationCounts& counts, int running,
                              int unwrittenRecords) const {
    BoardHeader header;
    const CheckedImage& image = setup_.image.image;
    header.imagePath = imagePath_;
    header.imageSize = image.Size();
    header.hasTexts = image.hasHeader;
    header.revision = WideToUtf8(image.revision);
    header.build = WideToUtf8(image.build);
    header.sha256 = image.sha256;
    if (setup_.ids)
        header.product = IdsText(*setup_.ids);
    header.ports = setup_.ports;
    if (setup_.log != nullptr)
        header.recordsPath = recordsPath_;
    header.note = setup_.startNote;
    header.ok = counts.Ok();
    header.failed = counts.Failed();
    header.stopped = counts.Stopped();
    header.running = running;
    header.unwrittenRecords = unwrittenRecords;
    if (setup_.sender != nullptr) {
        const SendingView sending =
            SendingViewOf(setup_.sender->Status(), setup_.files, std::chrono::system_clock::now());
        header.sending = sending.text;
        header.sendingRoute = setup_.sender->Route();
        header.sendingLate = sending.late;
    }
    header.firstPassUnits = counts.FirstPass().Units();
    header.firstPassOk = counts.FirstPass().Ok();
    return header;
}

void KeptEnds::Keep(const StationSlot& slot) {
    StationSlot kept = slot;
    kept.unplugged = true;
    ends_[SocketOf(kept)] = kept;
}

void KeptEnds::AddTo(std::vector<StationSlot>* slots, const std::set<std::string>& taken) const {
    for (const auto& [socket, slot] : ends_) {
        if (taken.count(socket) == 0)
            slots->push_back(slot);
    }
}

std::vector<StationSlot> BoardSlots(std::map<int, StationUnit>& units, StationRuns& runs,
                                    const KeptEnds& kept, bool ended, const std::string& notRun) {
    std::vector<StationSlot> slots;
    std::set<std::string> taken;
    for (auto& entry : units) {
        StationUnit& unit = entry.second;
        if (!unit.shown)
            continue;
        RunPhase phase = RunPhase::kWrite;
        int percent = 0;
        if (unit.stage == UnitStage::kRunning && runs.Progress(unit.run, &phase, &percent))
            ShowProgress(&unit.slot, phase, percent);
        const bool waits = unit.stage == UnitStage::kProbing || unit.stage == UnitStage::kReady ||
                           unit.stage == UnitStage::kLooking;
        if (ended && waits) {
            unit.slot.state = SlotState::kNotRun;
            unit.slot.reason = notRun;
        }
        slots.push_back(unit.slot);
        taken.insert(SocketOf(unit.slot));
    }
    kept.AddTo(&slots, taken);
    return slots;
}
