#include "engine/compare_chunks.h"

#include <algorithm>
#include <array>

namespace {

void Record(const RunContext& run, bool readFailed, int address) {
    if (run.compareFailure == nullptr)
        return;
    run.compareFailure->readFailed = readFailed;
    run.compareFailure->differs = !readFailed;
    run.compareFailure->address = address;
}

}  // namespace

CompareOutcome CompareChunks(const RunContext& run, int address) {
    std::array<std::uint8_t, kMaxReadCount> buffer;
    int remaining = run.Length() - address;
    while (remaining > 0) {
        const int count = std::min(remaining, kMaxReadCount);
        if (!run.target.ReadMemory(static_cast<std::uint16_t>(address), count, buffer.data())) {
            Record(run, true, address);
            return CompareOutcome::kFailed;
        }
        const auto mismatch =
            std::mismatch(buffer.begin(), buffer.begin() + count, run.Image().begin() + address);
        if (mismatch.first != buffer.begin() + count) {
            Record(run, false, address + static_cast<int>(mismatch.first - buffer.begin()));
            return CompareOutcome::kFailed;
        }
        remaining -= count;
        address += count;
        run.Post(kProgressVerifying, address);
        if (run.ShouldStop())
            return CompareOutcome::kStopped;
    }
    return CompareOutcome::kMatched;
}
