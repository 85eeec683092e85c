#include "station/shift_tally.h"

#include <algorithm>

void FirstPassTally::Count(const std::string& unit, RecordResult outcome) {
    // An interrupted run is no attempt: the unit's first attempt may still come.
    if (!EndedByItself(outcome) || !seen_.insert(unit).second)
        return;
    ++units_;
    if (outcome == RecordResult::kOk)
        ++ok_;
}

int InterruptedUnits(const StationBoard& board) {
    const auto notRun = std::count_if(board.slots.begin(), board.slots.end(), [](const auto& slot) {
        return slot.state == SlotState::kNotRun;
    });
    return board.header.stopped + static_cast<int>(notRun);
}
