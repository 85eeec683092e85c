// First-pass yield as the station's board and the shift report count it: a unit's first
// attempt is its first run that ended by itself; interrupted runs are no attempt.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "station/shift_tally.h"

namespace {

// Pins down what the shift counters make of a sequence of outcomes. Each case feeds a new
// FirstPassTally in run order, since a later run must not change a unit already counted: kFailed
// then kOk for SN1 stays at 1 unit, 0 ok, while kStopped then kOk gives 1 and 1. The board test
// needs no tally; it adds up interrupted units from a StationBoard's header and slots.
TEST(FirstPassTally, CountsUnitsWhoseFirstRunEndedByItself) {
    using Runs = std::vector<std::pair<std::string, RecordResult>>;
    const struct {
        const char* name;
        Runs runs;
        int units;
        int ok;
    } cases[] = {
        {"ok at once", {{"SN1", RecordResult::kOk}}, 1, 1},
        {"failed, then ok", {{"SN1", RecordResult::kFailed}, {"SN1", RecordResult::kOk}}, 1, 0},
        {"stopped, then ok", {{"SN1", RecordResult::kStopped}, {"SN1", RecordResult::kOk}}, 1, 1},
        {"unplugged, then failed",
         {{"SN1", RecordResult::kUnplugged}, {"SN1", RecordResult::kFailed}},
         1,
         0},
        {"unplugged", {{"SN1", RecordResult::kUnplugged}}, 0, 0},
        {"two units",
         {{"SN1", RecordResult::kOk}, {"SN2", RecordResult::kFailed}, {"SN2", RecordResult::kOk}},
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstPassTally tally;
        for (const auto& [unit, outcome] : c.runs)
            tally.Count(unit, outcome);
        EXPECT_EQ(tally.Units(), c.units);
        EXPECT_EQ(tally.Ok(), c.ok);
    }
}

TEST(InterruptedUnits, AreTheStoppedAndThoseNotRun) {
    StationBoard board;
    // The header already gives 2 stopped, and the two kNotRun slots make 4; the kStopped slot adds
    // nothing, or the sum would be 5.
    board.header.stopped = 2;
    for (SlotState state : {SlotState::kOk, SlotState::kNotRun, SlotState::kStopped,
                            SlotState::kNotRun, SlotState::kFailed}) {
        StationSlot slot;
        slot.state = state;
        board.slots.push_back(slot);
    }
    EXPECT_EQ(InterruptedUnits(board), 4);
}

}  // namespace
