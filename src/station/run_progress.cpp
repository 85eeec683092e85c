/*
 * Turns a run phase into a fixed word, or into an empty string, not null, for a value outside the
 * enum.
 */
#include "station/run_progress.h"

const char* PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::kCompare:
            return "compare";
        case RunPhase::kWrite:
            return "write";
        case RunPhase::kReadBack:
            return "read-back";
        case RunPhase::kVerify:
            return "verify";
        case RunPhase::kRead:
            return "read";
    }
    return "";
}
