#pragma once
// One command's work on one device: the engine's Burn and Verify (and the reads of info,
// dump and a dry run) with their outcome put into words and an exit code. A Ctrl+C stops a
// run after its current chunk through the run's abort flag, as closing the window does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/memory_difference.h"
#include "station/run_progress.h"
#include "engine/run_context.h"

enum class JobKind {
    kInfo,     // revision and build
    kPresent,  // wait: the device is there; revision and build if it answers
    kBurn,     // burn, read back, commit; then verify unless told not to
    kVerify,   // compare the memory with the image
    kDump,     // read the whole memory
    kDryRun,   // what a burn would do, without writing
};

struct JobSpec {
    JobKind kind = JobKind::kInfo;
    SharedImage image;         // burn, verify, dry run
    bool fullCompare = false;  // verify: read everything, count and place every difference
    bool verifyAfterBurn = true;
    bool skipIfSame = false;
    PauseFunction pause = SleepPause;
    // Added to the line of a burn or dry run: what the image leaves of the memory as it was.
    std::string imageNote;
};

// Where and how a run ended, for the records.
struct JobOutcome {
    // "prepare", "write", "read-back", "commit", "serial-number-area", "verify", "compare",
    // "read" or "readouts"; empty when the job has none (info, wait).
    std::string stage;
    // Why the job did not end ok: a word of FailureCauses(); empty when it did.
    std::string cause;
    std::optional<int> address;                    // where it ended (a difference: the first one)
    std::optional<std::uint8_t> expected;          // a difference: the image's byte there
    std::optional<std::uint8_t> actual;            // and the device's
    bool memoryChanged = false;                    // a write was sent to the device
    bool blank = false;                            // the memory read all 0xFF
    std::optional<MemoryDifferences> differences;  // verify --full
};

// How long one stage of a run took.
struct StageTime {
    std::string stage;  // "readouts", "write", "read-back", "commit", "verify", ...
    std::int64_t milliseconds = 0;
};

struct JobResult {
    bool ok = false;
    int code = 0;  // a ResultCode (tarvo-cli's dump may set one of its own exit codes)
    bool interrupted = false;
    std::string message;
    bool textsKnown = false;  // revision and build were read
    std::wstring revision;
    std::wstring build;
    std::optional<bool> committed;  // info, wait: whether address 0 holds its byte
    std::int64_t milliseconds = 0;
    std::chrono::system_clock::time_point startTime;
    std::chrono::system_clock::time_point endTime;
    JobOutcome outcome;
    std::vector<StageTime> stages;     // in the order they ran
    std::vector<std::uint8_t> memory;  // dump: the whole memory
};

// "write 812 ms, read-back 640 ms, ...".
std::string StagesPhrase(const std::vector<StageTime>& stages);

// Runs on the calling thread. slot: the device's place in the progress display.
// REQUIRES: target is valid; the image is present and not empty for burn, verify and dry run.
JobResult RunDeviceJob(const DeviceTarget& target, const JobSpec& jobSpec, ProgressDisplay& display,
                       int slot, const std::atomic<bool>& interrupt);

// A burn holds 0xFF at address 0 until everything else is written and read back, so a
// device whose address 0 holds 0xFF has no complete image, whatever its revision fields say.
// Empty when address 0 cannot be read.
std::optional<bool> ReadCommitted(const DeviceTarget& target);
extern const char kNotCommitted[];

// "revision 3.2, build 517", with words for texts that are empty or unreadable.
std::string DeviceTextsPhrase(const std::wstring& revision, const std::wstring& build);
