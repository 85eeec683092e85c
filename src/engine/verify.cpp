#include "engine/verify.h"

#include "engine/compare_chunks.h"

int Verify(const RunContext& run) {
    run.flags->m_bBusy = true;
    run.Post(kProgressVerifying, 0);

    const CompareOutcome outcome = CompareChunks(run, 0);
    run.flags->m_bBusy = false;
    switch (outcome) {
        case CompareOutcome::kFailed:
            run.Post(kProgressVerifyingFailed, 0);
            return 0;
        case CompareOutcome::kStopped:
            return 0;
        case CompareOutcome::kMatched:
            break;
    }
    run.Post(kProgressComparedOk, 0);
    return 1;
}
