#include "engine/verify.h"

#include <algorithm>
#include <array>
#include <cstring>

int Verify(const RunContext& run) {
    run.flags->m_bBusy = true;
    run.Post(kProgressVerifying, 0);

    std::array<std::uint8_t, kMaxReadCount> buffer;
    int address = 0;
    int remaining = run.Length();
    while (remaining > 0) {
        const int count = std::min(remaining, kMaxReadCount);
        if (!run.target.ReadMemory(static_cast<std::uint16_t>(address), count, buffer.data()) ||
            std::memcmp(buffer.data(), run.Image().data() + address, count) != 0) {
            run.flags->m_bBusy = false;
            run.Post(kProgressVerifyingFailed, 0);
            return 0;
        }
        address += count;
        remaining -= count;
        run.Post(kProgressVerifying, address);
        if (run.ShouldStop()) {
            run.flags->m_bBusy = false;
            return 0;
        }
    }
    run.flags->m_bBusy = false;
    run.Post(kProgressComparedOk, 0);
    return 1;
}
