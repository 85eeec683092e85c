#include "engine/compare_chunks.h"

#include <algorithm>
#include <array>
#include <cstring>

CompareOutcome CompareChunks(const RunContext& run, int address) {
    std::array<std::uint8_t, kMaxReadCount> buffer;
    int remaining = run.Length() - address;
    while (remaining > 0) {
        const int count = std::min(remaining, kMaxReadCount);
        if (!run.target.ReadMemory(static_cast<std::uint16_t>(address), count, buffer.data()) ||
            std::memcmp(buffer.data(), run.Image().data() + address, count) != 0) {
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
