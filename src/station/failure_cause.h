#pragma once
// Why a run did not end ok, as one short fixed word beside its stage and message, so that a
// shift's failures group by what went wrong instead of by their wording (which names
// addresses and byte counts). The list is the records schema's `outcome.cause`.

#include <string>
#include <vector>

#include "engine/run_outcome.h"

struct FailureCause {
    const char* word;
    const char* meaning;
};

// Every cause a record can carry, in the order the docs list them.
const std::vector<FailureCause>& FailureCauses();

// The causes the station and the jobs set where no engine outcome says more.
extern const char kCauseNoAnswer[];       // the device did not answer (probe, reads)
extern const char kCauseUnplugged[];      // the device went during the run
extern const char kCauseStopped[];        // Ctrl+C, the window closed, the station stopped
extern const char kCauseInUse[];          // another program holds the device
extern const char kCauseLockFailed[];     // the device could not be locked against others
extern const char kCauseOpenFailed[];     // the system would not open the device
extern const char kCauseNoThread[];       // no thread could be started for the run
extern const char kCauseVerifyDiffers[];  // the memory differs from the image
extern const char kCauseOther[];          // none of the above (records of other programs)

// The cause of an engine outcome that did not succeed: the stage it ended in and whether a
// comparison found other data or an exchange failed.
const char* CauseOfRun(const RunOutcome& outcome);

// The cause of a record written before records carried one, from what it does carry:
// its result, outcome stage and message. Empty for an ok run. tarvo-records.sql's
// tarvo_record_cause() gives the same words for the same fields.
std::string CauseOfOldRecord(const std::string& result, const std::string& stage,
                             const std::string& message);
