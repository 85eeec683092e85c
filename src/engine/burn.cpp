#include "engine/burn.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/compare_chunks.h"
#include "engine/wait_ready.h"

namespace {

constexpr std::uint8_t kBlank = 0xFF;
constexpr int kPageSize = 256;

// The outcome of one stage: go on, stop quietly, or fail with a posted state.
struct Step {
    enum Kind { kContinue, kStop, kFail } kind = kContinue;
    ProgressState failState = kProgressDownloadingFailed;

    static Step Continue() { return {}; }
    static Step Stop() { return {kStop}; }
    static Step Fail(ProgressState state) { return {kFail, state}; }
};

// The first byte as a separate one-byte write at address 0, sent like every write: up to
// three times, without the lock.
bool WriteFirstByte(const RunContext& run, std::uint8_t value) {
    return run.target.WriteMemory(0, &value, 1);
}

// Writes image bytes [address, address + count) with byte 0 replaced by 0xFF.
bool WriteChunk(const RunContext& run, int address, int count) {
    std::array<std::uint8_t, kMaxWriteCount> chunk;
    std::memcpy(chunk.data(), run.Image().data() + address, count);
    if (address == 0)
        chunk[0] = kBlank;
    return run.target.WriteMemory(static_cast<std::uint16_t>(address), chunk.data(), count);
}

// Chunks of at most 60 bytes; on the paged path a chunk never crosses a page boundary and
// each is followed by a ready wait.
Step WriteImage(const RunContext& run, bool paged) {
    int address = 0;
    int remaining = run.Length();
    while (remaining > 0) {
        int count = std::min(remaining, kMaxWriteCount);
        if (paged)
            count = std::min(count, kPageSize - address % kPageSize);
        if (!WriteChunk(run, address, count))
            return Step::Fail(kProgressDownloadingFailed);
        remaining -= count;
        address += count;
        if (paged && WaitReady(run.target, *run.poster) < 0) {
            return Step::Fail(kProgressDownloadingFailed);
        }
        run.Post(kProgressDownloading, address);
        if (run.ShouldStop())
            return Step::Stop();
    }
    return run.ShouldStop() ? Step::Stop() : Step::Continue();
}

Step PrepareAndWrite(const RunContext& run) {
    bool paged = false;
    if (run.target.QueryPagedMemory(&paged) && paged) {
        if (!run.target.PrepareMemory())
            return Step::Fail(kProgressDownloadingFailed);
        // A device that never reports ready does not stop the burn; a failed poll does.
        if (WaitReady(run.target, *run.poster) < 0)
            return Step::Fail(kProgressDownloadingFailed);
        return WriteImage(run, true);
    }
    if (!WriteFirstByte(run, kBlank))
        return Step::Fail(kProgressDownloadingFailed);
    return WriteImage(run, false);
}

// Reads addresses 1 .. length-1 back; byte 0 is still 0xFF on the device.
Step ReadBack(const RunContext& run) {
    run.Post(kProgressVerifying, 0);
    run.pause(kSettlePause);
    // An empty image has no first byte to commit.
    if (run.Length() == 0)
        return Step::Fail(kProgressVerifyingFailed);
    switch (CompareChunks(run, 1)) {
        case CompareOutcome::kFailed:
            return Step::Fail(kProgressVerifyingFailed);
        case CompareOutcome::kStopped:
            return Step::Stop();
        case CompareOutcome::kMatched:
            break;
    }
    return Step::Continue();
}

Step CommitFirstByte(const RunContext& run) {
    const std::uint8_t first = run.Image()[0];
    if (!WriteFirstByte(run, first))
        return Step::Fail(kProgressDownloadingFailed);
    run.pause(kSettlePause);
    std::uint8_t readBack = 0;
    if (!run.target.ReadMemory(0, 1, &readBack) || readBack != first) {
        return Step::Fail(kProgressDownloadingFailed);
    }
    return Step::Continue();
}

// The first two bytes of the serial-number area are set to 0xFF; one of them reading back
// as 0xFF is enough.
Step ClearSerialNumber(const RunContext& run) {
    const std::uint8_t blank[2] = {kBlank, kBlank};
    if (!run.target.WriteMemory(kSerialNumberAddress, blank, 2)) {
        return Step::Fail(kProgressDownloadingFailed);
    }
    run.pause(kSettlePause);
    std::uint8_t readBack[2] = {0, 0};
    if (!run.target.ReadMemory(kSerialNumberAddress, 2, readBack) ||
        (readBack[0] != kBlank && readBack[1] != kBlank)) {
        return Step::Fail(kProgressDownloadingFailed);
    }
    return Step::Continue();
}

}  // namespace

int Burn(const RunContext& run, SharedDeviceTexts& texts) {
    run.Post(kProgressDownloading, 0);

    Step step = PrepareAndWrite(run);
    if (step.kind == Step::kContinue)
        step = ReadBack(run);
    if (step.kind == Step::kContinue)
        step = CommitFirstByte(run);
    if (step.kind == Step::kContinue)
        step = ClearSerialNumber(run);

    switch (step.kind) {
        case Step::kStop:
            return 0;
        case Step::kFail:
            run.flags->m_bBusy = false;
            run.Post(step.failState, 0);
            return -1;
        case Step::kContinue:
            break;
    }
    texts.Set({ReadDeviceRevision(run.target), ReadDeviceBuild(run.target)});
    run.flags->m_bBusy = false;
    run.Post(kProgressSucceeded, 0);
    return 1;
}
