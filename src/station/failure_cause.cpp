/*
 * Maps a failed run to one fixed cause word, by two routes. CauseOfRun works from the engine's
 * typed outcome, while CauseOfOldRecord has only the strings of a stored record and searches the
 * message for known wordings before it falls back to the stage. Both take their words from the
 * constants below, which FailureCauses pairs with their meanings, so a new cause needs a constant
 * and a row in that table.
 */
#include "station/failure_cause.h"

const char kCauseNoAnswer[] = "no-answer";
const char kCauseUnplugged[] = "unplugged";
const char kCauseStopped[] = "stopped";
const char kCauseInUse[] = "in-use";
const char kCauseLockFailed[] = "lock-failed";
const char kCauseOpenFailed[] = "open-failed";
const char kCauseNoThread[] = "no-thread";
const char kCauseVerifyDiffers[] = "verify-differs";
const char kCauseOther[] = "other";

namespace {

const char kCauseWriteFailed[] = "write-failed";
const char kCauseReadBackDiffers[] = "read-back-differs";
const char kCauseCommitFailed[] = "commit-failed";
const char kCauseSerialArea[] = "serial-area";

bool Holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

const std::vector<FailureCause>& FailureCauses() {
    static const std::vector<FailureCause> kCauses = {
        {kCauseNoAnswer, "the device did not answer (its probe, a read, preparing its memory)"},
        {kCauseWriteFailed, "a write of the image was not taken"},
        {kCauseReadBackDiffers, "the read-back found other bytes than were written"},
        {kCauseCommitFailed, "writing or reading back the first byte failed"},
        {kCauseSerialArea, "clearing the serial-number area failed"},
        {kCauseVerifyDiffers, "the memory differs from the image"},
        {kCauseUnplugged, "the device went during the run"},
        {kCauseStopped, "stopped by the operator or the station (Ctrl+C, closing)"},
        {kCauseInUse, "another program holds the device"},
        {kCauseLockFailed, "the device could not be locked against other programs"},
        {kCauseOpenFailed, "the system would not open the device"},
        {kCauseNoThread, "no thread could be started for the run"},
        {kCauseOther, "none of these (a record of an older or another program)"},
    };
    return kCauses;
}

const char* CauseOfRun(const RunOutcome& outcome) {
    // A stop wins over the stage it happened in: a run stopped during kWrite gives "stopped", not
    // "write-failed".
    if (outcome.end == RunEnd::kStopped)
        return kCauseStopped;
    switch (outcome.stage) {
        case RunStage::kPrepare:
            return kCauseNoAnswer;
        case RunStage::kWrite:
            return kCauseWriteFailed;
        case RunStage::kReadBack:
            // This stage can fail in two ways: with differs set the read worked and found other
            // bytes, without it the exchange itself failed.
            return outcome.differs ? kCauseReadBackDiffers : kCauseNoAnswer;
        case RunStage::kCommit:
            return kCauseCommitFailed;
        case RunStage::kSerialNumberArea:
            return kCauseSerialArea;
        case RunStage::kVerify:
            return outcome.differs ? kCauseVerifyDiffers : kCauseNoAnswer;
    }
    return kCauseOther;
}

std::string CauseOfOldRecord(const std::string& result, const std::string& stage,
                             const std::string& message) {
    if (result == "ok")
        return "";
    if (result == "stopped")
        return kCauseStopped;
    if (result == "unplugged")
        return kCauseUnplugged;
    // The message goes before the stage because it is more specific: stage "write" with "the
    // device did not answer" gives "no-answer", and only a message with none of these wordings
    // gets as far as "write-failed".
    if (Holds(message, "in use by another program"))
        return kCauseInUse;
    if (Holds(message, "cannot be locked"))
        return kCauseLockFailed;
    if (Holds(message, "cannot be opened"))
        return kCauseOpenFailed;
    if (Holds(message, "is gone"))
        return kCauseUnplugged;
    if (Holds(message, "no thread"))
        return kCauseNoThread;
    if (Holds(message, "not answer") || Holds(message, "stopped answering"))
        return kCauseNoAnswer;
    if (stage == "write")
        return kCauseWriteFailed;
    if (stage == "read-back")
        return kCauseReadBackDiffers;
    if (stage == "commit")
        return kCauseCommitFailed;
    if (stage == "serial-number-area")
        return kCauseSerialArea;
    // A stage of "verify" or "compare" does not prove a difference by itself, so without "differs"
    // in the message the result is "other".
    if ((stage == "verify" || stage == "compare") && Holds(message, "differs"))
        return kCauseVerifyDiffers;
    return kCauseOther;
}
